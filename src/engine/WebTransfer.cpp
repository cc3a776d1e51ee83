// The transfer: curl's easy handle for one request, the callbacks that receive its answer, and
// the result it leaves.
#include "fenwix/engine/detail/WebTransfer.h"

#include "fenwix/engine/detail/WebErrors.h"
#include "fenwix/engine/detail/WebManager.h"

#include "fenwix/base/Guard.h"
#include "fenwix/base/Text.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <system_error>

namespace Engine {

namespace {

// One read may hand curl this much at once. Poll reads on while sockets are ready, so a larger
// buffer gains no speed (512 KB measured the same on 16 downloads at once) and only costs
// memory: each transfer holds one.
constexpr long kReceiveBufferBytes = 128 * 1024;
// Never pre-reserve more than this on the word of a Content-Length header.
constexpr std::uint64_t kMaxReserve = 64ull * 1024 * 1024;

// True when a Content-Length header names more than `limit` bytes (or more than any count).
bool AnnouncesMore(const std::optional<std::string>& length, std::uint64_t limit) {
    if (!length) {
        return false;
    }
    std::uint64_t announced = 0;
    const char* end = length->data() + length->size();
    const auto [at, ec] = std::from_chars(length->data(), end, announced);
    return ec == std::errc::result_out_of_range || (ec == std::errc() && at == end && announced > limit);
}

} // namespace

WebRequest::Transfer::~Transfer() {
    if (easy) {
        curl_easy_cleanup(easy);
    }
    curl_slist_free_all(headers);
}

bool WebRequest::Transfer::Setup(WebRequest& request) {
    // Redirects never lead to file:, so the scheme of the URL decides.
    pausable = !Base::StartsWithNoCase(request.url_, "file:");
    easy = curl_easy_init();
    CURL* e = easy;
    if (!e) {
        return false;
    }
    curl_easy_setopt(e, CURLOPT_URL, request.url_.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &request);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Only these schemes, and a server may redirect only to web URLs: a redirect to file://
    // would hand it local files.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const std::string& ca = Detail::WebState().caFile; !ca.empty()) {
        // The given bundle replaces the system's trust, folder included: a game that ships its
        // own authorities trusts only those.
        curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutSeconds_) * 1000L);
    started = lastData = std::chrono::steady_clock::now();
    if (request.stallSeconds_ > 0) {
        // OnProgress ends a stall on time; curl's own low-speed check (which averages over a few
        // seconds, so it fires late) stays as the backstop, and its timer wakes the transfer
        // every second, so OnProgress runs even while nothing arrives.
        const long stallMs = static_cast<long>(request.stallSeconds_) * 1000L;
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stallSeconds_));
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, stallMs);
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &request);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &request);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &request);
    // A body held in memory is limited even when the caller set nothing.
    if (request.maxBodyBytes_ != 0) {
        bodyLimit = request.maxBodyBytes_;
    } else if (request.downloadPath_.empty() && request.keepBody_) {
        bodyLimit = WebRequest::defaultMaxBodyBytes_;
    }

    if (request.method_ == "POST") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.requestBody_.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.requestBody_.size()));
    } else if (request.method_ == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    }

    // No "Expect: 100-continue" round trip before a POST body: servers that ignore it cost a second.
    headers = curl_slist_append(headers, "Expect:");
    for (const auto& [name, value] : request.requestHeaders_) {
        // "Name;" is curl's way of sending a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        headers = curl_slist_append(headers, line.c_str());
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    return true;
}

std::size_t WebRequest::Transfer::OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* request = static_cast<WebRequest*>(user);
    std::size_t n = size * count;
    Transfer& t = *request->transfer_;
    // Every transfer gets at least one chunk per poll, whatever the budget.
    if (t.pausable && t.tookData && std::chrono::steady_clock::now() >= Detail::WebState().deadline) {
        t.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    t.tookData = true;
    t.lastData = std::chrono::steady_clock::now();
    if (t.bodyLimit > 0 && n > t.bodyLimit - std::min(request->received_, t.bodyLimit)) {
        t.tooLarge = true;
        return 0; // curl ends the transfer with a write error
    }
    if (request->bodyObserver_) {
        // An exception must not cross libcurl's C frames: it ends this transfer instead.
        t.observerFailed = !Base::CallGuarded([&] { request->bodyObserver_(std::string_view(data, n)); },
                                              [&t](std::exception_ptr error) {
                                                  t.observerError = Base::ErrorText(error, "unknown exception");
                                              });
        if (t.observerFailed) {
            return 0;
        }
    }
    if (t.file.IsOpen()) {
        if (!t.file.Append(std::string_view(data, n))) {
            return 0; // curl ends the transfer with a write error
        }
    } else if (request->keepBody_) {
        // An exception must not cross libcurl's C frames: running out of memory ends this
        // transfer, not the frame loop.
        try {
            if (request->body_.empty() && request->expected_ > 0) {
                request->body_.reserve(static_cast<std::size_t>(std::min(request->expected_, kMaxReserve)));
            }
            request->body_.append(data, n);
        } catch (const std::exception& e) {
            t.storeError = "Cannot keep the response body (" + std::to_string(request->received_) +
                           " bytes received): " + e.what();
            return 0;
        }
    }
    request->received_ += n;
    return n;
}

std::size_t WebRequest::Transfer::OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* request = static_cast<WebRequest*>(user);
    std::size_t n = size * count;
    request->transfer_->lastData = std::chrono::steady_clock::now();
    try {
        return request->transfer_->KeepHeader(*request, std::string_view(data, n)) ? n : 0;
    } catch (const std::exception& e) {
        // Not across libcurl's C frames: the transfer ends instead.
        request->transfer_->storeError = std::string("Cannot keep a response header: ") + e.what();
        return 0;
    }
}

bool WebRequest::Transfer::KeepHeader(WebRequest& request, std::string_view raw) {
    std::string_view line = Base::Trim(raw);
    if (line.empty()) {
        // The headers of one response are complete. A body announced larger than the limit is
        // refused before it arrives; redirects and interim answers bring no body of ours.
        headersDone = true;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        // Known from here on, so a body observer can tell what kind of answer it is fed.
        request.status_ = status;
        const bool bodyFollows = request.method_ != "HEAD" && status >= 200 && (status < 300 || status >= 400);
        if (bodyLimit > 0 && bodyFollows && AnnouncesMore(request.GetResponseHeader("Content-Length"), bodyLimit)) {
            tooLarge = true;
            return false;
        }
        return true;
    }
    if (line.substr(0, 5) == "HTTP/") {
        // A new response starts (after a redirect or a 100 Continue): only the last one counts.
        request.statusLine_ = std::string(line);
        request.responseHeaders_.clear();
        headersDone = false;
        return true;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return true;
    }
    std::string name(Base::Trim(line.substr(0, colon)));
    std::string value(Base::Trim(line.substr(colon + 1)));
    auto [it, inserted] = request.responseHeaders_.emplace(name, value);
    if (!inserted) {
        it->second += ", " + value;
    }
    return true;
}

int WebRequest::Transfer::OnProgress(void* user, std::int64_t total, std::int64_t, std::int64_t, std::int64_t) {
    auto* request = static_cast<WebRequest*>(user);
    if (total > 0) {
        request->expected_ = static_cast<std::uint64_t>(total);
    }
    // Bytes are counted where they are stored, not from curl's count.
    request->SetProgress(request->DownloadProgress());
    Transfer& t = *request->transfer_;
    // A transfer we paused for the poll budget is not stalled: its data waits for the next poll.
    if (request->stallSeconds_ > 0 && !t.paused &&
        std::chrono::steady_clock::now() - t.lastData >= std::chrono::seconds(request->stallSeconds_)) {
        t.stalled = true;
        return 1; // curl ends the transfer as aborted by the callback
    }
    return 0;
}

void WebRequest::Finish(int code, const char* curlError) {
    Transfer& t = *transfer_;
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    const char* scheme = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_SCHEME, &scheme);
    const bool isFile = scheme && Base::EqualsNoCase(scheme, "file");

    Result result = Result::Success;
    std::string error;
    if (code == CURLE_OK) {
        if (isFile) {
            status = 200;
        }
        if (status >= 400) {
            result = Result::ProtocolError;
            error = !statusLine_.empty() ? statusLine_ : "HTTP " + std::to_string(status);
        }
    } else if (code == CURLE_WRITE_ERROR && t.tooLarge) {
        result = Result::DataProcessingError;
        error = "Response body larger than " + std::to_string(t.bodyLimit) + " bytes";
    } else if (code == CURLE_WRITE_ERROR && !t.storeError.empty()) {
        result = Result::DataProcessingError;
        error = t.storeError;
    } else if (code == CURLE_WRITE_ERROR && t.observerFailed) {
        result = Result::DataProcessingError;
        error = "Body observer failed: " + t.observerError;
    } else if (code == CURLE_WRITE_ERROR && !t.file.Error().empty()) {
        result = Result::DataProcessingError;
        error = t.file.Error();
    } else {
        result = Result::ConnectionError;
        const std::string_view detail = curlError ? Base::Trim(curlError) : std::string_view{};
        // Which limit curl hit: the stall ones (low speed, connect) are set from the stall limit,
        // so below it only the whole-request one can fire; above it, the elapsed time tells
        // (curl's clock may run a millisecond ahead of ours).
        const auto elapsed = std::chrono::steady_clock::now() - t.started;
        const bool overall = timeoutSeconds_ > 0 &&
                             (timeoutSeconds_ <= stallSeconds_ ||
                              elapsed + std::chrono::milliseconds(100) >= std::chrono::seconds(timeoutSeconds_));
        if (code == CURLE_ABORTED_BY_CALLBACK && t.stalled) {
            error = Detail::StalledText(stallSeconds_);
        } else if (code == CURLE_OPERATION_TIMEDOUT && stallSeconds_ > 0 && !overall) {
            // curl's low-speed check or its connect limit, both set from the stall limit; its
            // own words say the same in bytes per second.
            error = Detail::StalledText(stallSeconds_);
        } else if (code == CURLE_OUT_OF_MEMORY && !t.headersDone) {
            // curl reports its cap on a header line or the header block as out of memory.
            error = Detail::HeadersTooLargeText(detail);
        } else {
            error = Detail::CurlErrorText(code, detail);
        }
    }
    status_ = status;

    if (t.file.IsOpen()) {
        if (result == Result::Success) {
            // No fsync: it would stall the frame for as long as the disk takes. The rename
            // alone already means a killed process never leaves a partial body at the path.
            if (std::string why = t.file.Commit(); !why.empty()) {
                result = Result::DataProcessingError;
                error = std::move(why);
            }
        } else {
            t.file.Abandon();
        }
    }
    FinishWith(result, std::move(error));
}

} // namespace Engine
