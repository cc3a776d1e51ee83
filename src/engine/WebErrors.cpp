/*
 * Builds the one-line error texts of failed web requests. A curl code gets a fixed text from a
 * table, or curl's own when the table lacks it, and a detail can follow in parentheses. Stalls and
 * oversized headers have texts of their own. The functions keep no state between calls.
 */
#include "fenwix/engine/detail/WebErrors.h"

#include <curl/curl.h>

namespace Engine::Detail {

namespace {

struct CurlText {
    CURLcode code;
    const char* text;
};

// Callers log these and tests match them; curl's own texts change between its versions.
constexpr CurlText kCurlTexts[] = {
    {CURLE_OPERATION_TIMEDOUT, "Request timeout"},
    {CURLE_COULDNT_CONNECT, "Cannot connect to destination host"},
    {CURLE_COULDNT_RESOLVE_HOST, "Cannot resolve destination host"},
    {CURLE_COULDNT_RESOLVE_PROXY, "Cannot resolve destination host"},
    {CURLE_FILE_COULDNT_READ_FILE, "Cannot read file"},
    {CURLE_PARTIAL_FILE, "Connection closed before the response was complete"},
    {CURLE_RECV_ERROR, "Connection closed before the response was complete"},
    {CURLE_GOT_NOTHING, "Connection closed before the response was complete"},
    {CURLE_SEND_ERROR, "Connection closed before the response was complete"},
    {CURLE_UNSUPPORTED_PROTOCOL, "Unsupported protocol"},
    {CURLE_URL_MALFORMAT, "Malformed URL"},
    {CURLE_TOO_MANY_REDIRECTS, "Redirect limit exceeded"},
    {CURLE_PEER_FAILED_VERIFICATION, "Certificate verification failed"},
    {CURLE_SSL_CONNECT_ERROR, "Unable to complete SSL connection"},
};

// An empty detail adds no parentheses: "Malformed URL" stays as it is, while the detail "bad port"
// gives "Malformed URL (bad port)".
std::string WithDetail(std::string text, std::string_view detail) {
    return detail.empty() ? text : text + " (" + std::string(detail) + ")";
}

} // namespace

std::string CurlErrorText(int curlCode, std::string_view detail) {
    const auto code = static_cast<CURLcode>(curlCode);
    // Curl's text is only the fallback, replaced below when the table has the code.
    // curl_easy_strerror returns a string for unknown codes too, so this never builds from null.
    std::string text = curl_easy_strerror(code);
    for (const auto& entry : kCurlTexts) {
        if (entry.code == code) {
            text = entry.text;
            break;
        }
    }
    return WithDetail(std::move(text), detail);
}

std::string StalledText(int stallSeconds) {
    return "Request stalled: no data for " + std::to_string(stallSeconds) + " s";
}

std::string HeadersTooLargeText(std::string_view detail) { return WithDetail("Response headers too large", detail); }

} // namespace Engine::Detail
