// Web requests: GET, POST and HEAD over http, https and file URLs, on libcurl's multi interface.
//
// A request is an AsyncOperation: routines wait for it, other code polls IsDone() or registers
// OnCompleted. Nothing here starts a thread; transfers move only inside
// WebRequestManager::Poll() (once per frame) and WebRequestManager::Wait() (the frame loop's
// idle time), both on the main thread, and completion callbacks run there too.
//
//   auto req = Engine::WebRequest::Get("http://127.0.0.1:8080/Packages.manifest.hash");
//   req->SetTimeout(10);
//   req->Send();
//   ... frames pass, the frame loop calls WebRequestManager::Poll() ...
//   if (req->IsDone() && req->Error().empty()) use(req->Text());
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/AsyncOperation.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Engine {

class WebRequestManager;
namespace Detail {
struct WebManagerState;
}

class FENWIX_API WebRequest : public AsyncOperation, public std::enable_shared_from_this<WebRequest> {
public:
    enum class Result {
        InProgress,       // not sent yet, or still running
        Success,          // the transfer finished and the status (if any) is below 400
        ConnectionError,  // no answer: refused, unreachable, time-out, cut off, unreadable file
        ProtocolError,    // the server answered with a status of 400 or more
        DataProcessingError, // the answer came but could not be kept (e.g. the download file)
        Aborted,          // Abort() was called before the transfer ended
    };

    // Case-insensitive header names, as HTTP has them.
    struct NoCase {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using HeaderMap = std::map<std::string, std::string, NoCase>;

    // A request that has not been sent. http, https and file URLs are served; any other scheme
    // completes with "Unsupported protocol".
    static std::shared_ptr<WebRequest> Get(std::string url);
    static std::shared_ptr<WebRequest> Head(std::string url);
    // `body` is sent as is; `contentType` becomes the Content-Type header unless empty.
    static std::shared_ptr<WebRequest> Post(std::string url, std::string body, std::string contentType);

    ~WebRequest() override;
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    // Before Send(). Throws std::invalid_argument for a name that is not an HTTP token or a
    // value holding CR, LF or NUL (they would smuggle extra headers into the request).
    void SetRequestHeader(std::string_view name, std::string_view value);

    // Whole-request limit in seconds, from Send() to the last byte; 0 (the default) means none.
    // Ends the request with "Request timeout".
    void SetTimeout(int seconds);
    int Timeout() const { return timeoutSeconds_; }

    // Stall limit in seconds: the request ends with "Request stalled: no data for N s" once no
    // byte of the answer (headers or body) has arrived for that long, while connecting, waiting
    // for the answer or in the middle of the body. A slow body that keeps coming is never cut off
    // by it, however long it takes. 0 (the default) means none.
    void SetStallTimeout(int seconds);
    int StallTimeout() const { return stallSeconds_; }

    // Before Send(): the body goes straight to `path` instead of memory, so large downloads are
    // never held whole. It is written to `path` + ".part" first and renamed over `path` only
    // when the request succeeded, so `path` holds either its previous content or the complete
    // new body. The folder must exist. The file's write-back to the disk is started while it
    // arrives (never waited for), so a later rename over a live file does not stall on it.
    void SetDownloadPath(std::string path);

    // Before Send(): the most body bytes the request takes, wherever they go (memory, the
    // download file, the observer); 0 means the default, which limits only bodies held in
    // memory (SetDefaultMaxBodyBytes). A response that announces more (Content-Length) or sends
    // more ends with Result::DataProcessingError and "Response body larger than N bytes";
    // nothing past the limit is stored or observed.
    void SetMaxBodyBytes(std::uint64_t bytes);
    std::uint64_t MaxBodyBytes() const { return maxBodyBytes_; }

    // Limit of a body held in memory when the request sets none; default 256 MiB, 0 for none.
    // An endless answer must not take all memory.
    static constexpr std::uint64_t kDefaultMaxBodyBytes = 256ull << 20;
    static void SetDefaultMaxBodyBytes(std::uint64_t bytes) { defaultMaxBodyBytes_ = bytes; }
    static std::uint64_t DefaultMaxBodyBytes() { return defaultMaxBodyBytes_; }

    // Before Send(): called with each chunk of the body as it arrives, before it is stored
    // (in memory or in the download file), so a caller can digest or inspect a download without
    // reading it again. Only the final response's body is seen (not that of a redirect), and the
    // chunks, in order, are exactly the body. An observer that throws ends the request with
    // Result::DataProcessingError. With `keepInMemory` false a body without a download path is
    // only handed to the observer and Data() stays empty (the observer stores it itself).
    using BodyObserver = std::function<void(std::string_view chunk)>;
    void SetBodyObserver(BodyObserver observer, bool keepInMemory = true);

    // Starts the transfer; it runs in the following polls. Throws std::logic_error when the
    // request was sent already.
    void Send();

    // Ends the transfer now: the request completes with Result::Aborted and "Request aborted".
    // Does nothing once the request is done.
    void Abort();

    const std::string& Url() const { return url_; }
    const std::string& Method() const { return method_; }
    Result GetResult() const { return result_; }

    // HTTP status of the final response; 200 for a file URL that was read, 0 when there was no
    // answer at all. While the transfer runs it is the status of the last headers received
    // (0 for a file URL), so a body observer can see which answer its chunks belong to.
    long ResponseCode() const { return status_; }

    // Empty on success. Otherwise one line a caller can log: "Request timeout",
    // "HTTP/1.1 404 Not Found", "Cannot connect to destination host (...)", ...
    const std::string& Error() const { return error_; }

    // Headers of the final response (after redirects). Repeated headers are joined by ", ".
    const HeaderMap& ResponseHeaders() const { return responseHeaders_; }
    std::optional<std::string> GetResponseHeader(std::string_view name) const;

    // The body as received (empty when it went to a download path). Kept after failures, so a
    // server's error page can be logged.
    const std::string& Data() const { return body_; }
    std::vector<std::uint8_t> Bytes() const;

    // The body decoded with the charset named by the response's Content-Type, as UTF-8;
    // undeclared bodies are taken as UTF-8. Unknown charsets give the bytes unchanged.
    std::string Text() const;

    // Bytes received so far, and that over the expected length (0 while the length is unknown;
    // 1 when done).
    std::uint64_t DownloadedBytes() const { return received_; }
    float DownloadProgress() const;

private:
    friend class WebRequestManager;
    friend struct Detail::WebManagerState;
    struct Transfer; // detail/WebTransfer.h

    WebRequest(std::string method, std::string url);
    // Sets the result from how curl ended the transfer (WebTransfer.cpp).
    void Finish(int curlCode, const char* curlError);
    void FinishWith(Result result, std::string error);
    // Complete(), with a callback that throws logged instead of passed on.
    void CompleteGuarded();

    std::string method_;
    std::string url_;
    std::string requestBody_;
    std::vector<std::pair<std::string, std::string>> requestHeaders_;
    int timeoutSeconds_ = 0;
    int stallSeconds_ = 0;
    std::string downloadPath_;
    BodyObserver bodyObserver_;
    bool keepBody_ = true;
    std::uint64_t maxBodyBytes_ = 0;
    static inline std::uint64_t defaultMaxBodyBytes_ = kDefaultMaxBodyBytes;

    bool sent_ = false;
    Result result_ = Result::InProgress;
    long status_ = 0;
    std::string statusLine_;
    std::string error_;
    HeaderMap responseHeaders_;
    std::string body_;
    std::uint64_t received_ = 0;
    std::uint64_t expected_ = 0;

    std::unique_ptr<Transfer> transfer_;
};

using WebRequestHandle = std::shared_ptr<WebRequest>;

// `body` as UTF-8, decoded with the charset `contentType` names (UTF-8 when it names none).
// Only common web charsets are decoded (ISO-8859-x, windows-125x, KOI8, the CJK ones,
// UTF-16/32); the name comes from a server, so it never picks an arbitrary converter. Bytes a
// charset cannot decode become U+FFFD; an unknown charset gives the bytes unchanged.
FENWIX_API std::string DecodeText(std::string_view contentType, std::string_view body);

// The process-wide driver of every sent request.
class FENWIX_API WebRequestManager {
public:
    // Moves every transfer on without blocking, and completes those that ended. Called once per
    // frame. While sockets still have data it keeps going for up to the poll budget, so a
    // download is not capped at one read per frame; past the budget transfers pause until the
    // next poll, so a fast link cannot make one frame long.
    static void Poll();

    // Takes `time`, serving transfers meanwhile (a plain sleep when none is active); the frame
    // loop calls it instead of sleeping to its frame rate, so downloads use the idle time.
    static void Wait(std::chrono::microseconds time);

    // Time one Poll() may spend receiving; default 4 ms. Each transfer still takes at least one
    // chunk per poll, and a file:// read (which cannot pause) always runs to its end.
    static void SetPollBudget(std::chrono::microseconds budget);

    // PEM file of the certificate authorities every later https transfer trusts, in place of the
    // system's; empty restores the default (the build setting FENWIX_CA_BUNDLE, or libcurl's own
    // bundle). Certificate and host name checks are always on. Main thread, like Send().
    static void SetCaFile(std::string path);
    static const std::string& CaFile();

    // Requests sent and not completed.
    static std::size_t ActiveCount();

    // Aborts every active request (they complete as aborted). For shutdown and tests.
    static void AbortAll();

    // Releases every transfer without completing it; the process is ending. Internal.
    static void DropAll(void* multi, std::vector<WebRequestHandle>& active);

private:
    static void Resume();
    static void Perform();
    static void CollectFinished();
};

} // namespace Engine
