#include "fenwix/engine/WebRequest.h"

#include "fenwix/engine/Console.h"

#include <curl/curl.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

namespace Engine {

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

bool IsTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= 'A' && c <= 'Z') return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

// One read may hand curl this much at once; large reads mean fewer trips per frame.
constexpr long kReceiveBufferBytes = 512 * 1024;
// A download file's data is handed to the disk in steps of this size while it arrives.
constexpr std::uint64_t kWriteBackStep = 4 * 1024 * 1024;
// Never pre-reserve more than this on the word of a Content-Length header.
constexpr std::uint64_t kMaxReserve = 64ull * 1024 * 1024;

std::string Latin1ToUtf8(std::string_view in) {
    std::string out;
    out.reserve(in.size() + in.size() / 4);
    for (unsigned char c : in) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Converts with iconv; a byte the charset cannot decode becomes U+FFFD. None when iconv does
// not know the charset.
std::optional<std::string> IconvToUtf8(const std::string& charset, std::string_view in) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::string out;
    std::vector<char> input(in.begin(), in.end());
    char* src = input.data();
    size_t srcLeft = input.size();
    char buffer[4096];
    while (srcLeft > 0) {
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, sizeof buffer - dstLeft);
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                continue;
            }
            // EILSEQ or a truncated sequence at the end: replace one byte and go on.
            out.append("\xEF\xBF\xBD");
            ++src;
            --srcLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

bool IsKnownCharset(const std::string& charset) {
    static const char* const kNames[] = {
        "iso-8859-2", "iso-8859-3", "iso-8859-4", "iso-8859-5", "iso-8859-6", "iso-8859-7",
        "iso-8859-8", "iso-8859-9", "iso-8859-10", "iso-8859-13", "iso-8859-14", "iso-8859-15",
        "iso-8859-16", "windows-1250", "windows-1251", "windows-1252", "windows-1253",
        "windows-1254", "windows-1255", "windows-1256", "windows-1257", "windows-1258",
        "cp1250", "cp1251", "cp1252", "koi8-r", "koi8-u", "shift_jis", "euc-jp", "euc-kr",
        "gbk", "gb2312", "gb18030", "big5", "utf-16", "utf-16le", "utf-16be", "utf-32",
        "utf-32le", "utf-32be",
    };
    for (const char* name : kNames) {
        if (charset == name) {
            return true;
        }
    }
    return false;
}

std::string CharsetOf(std::string_view contentType) {
    size_t pos = 0;
    while ((pos = contentType.find(';', pos)) != std::string_view::npos) {
        ++pos;
        std::string_view param = contentType.substr(pos);
        size_t end = param.find(';');
        param = Trim(param.substr(0, end));
        size_t eq = param.find('=');
        if (eq == std::string_view::npos || !EqualsNoCase(Trim(param.substr(0, eq)), "charset")) {
            continue;
        }
        std::string_view value = Trim(param.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        std::string result;
        for (char c : value) {
            result.push_back(AsciiLower(c));
        }
        return result;
    }
    return {};
}

} // namespace

// libcurl's side of one request; exists from Send() until the request completes.
struct WebRequest::Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::FILE* file = nullptr;
    std::string tempPath;
    int fileErrno = 0;
    std::string observerError; // what the body observer threw, when it did
    std::uint64_t written = 0;    // bytes of the download file handed to stdio
    std::uint64_t writtenBack = 0; // bytes whose write-back has been started

    // Starts writing the file's new data to the disk without waiting for it. Without this,
    // the whole file is still dirty when it is renamed over a live package, and ext4 then
    // writes it out inside rename() (its guard for files replaced that way), on the main
    // thread. Best effort: a file system without the call just keeps its usual write-back.
    bool StartWriteBack() {
        if (std::fflush(file) != 0) {
            fileErrno = errno ? errno : EIO;
            return false;
        }
#ifdef __linux__
        ::sync_file_range(::fileno(file), static_cast<off64_t>(writtenBack),
                          static_cast<off64_t>(written - writtenBack), SYNC_FILE_RANGE_WRITE);
#endif
        writtenBack = written;
        return true;
    }
    bool paused = false;
    bool pausable = true;  // curl cannot pause a file:// read; it is local and quick anyway
    bool tookData = false; // in the current poll

    ~Transfer() {
        if (file) {
            std::fclose(file);
            std::remove(tempPath.c_str());
        }
        if (easy) {
            curl_easy_cleanup(easy);
        }
        curl_slist_free_all(headers);
    }
};

namespace {

struct ManagerState {
    CURLM* multi = nullptr;
    std::vector<WebRequestHandle> active;
    // Requests that ended before reaching curl; they complete in the next poll, never inside
    // Send(), so a caller can always register its callbacks after sending.
    std::vector<WebRequestHandle> endedEarly;
    std::chrono::microseconds budget{4000};
    // Transfers stop taking data at this moment (they are paused and resumed by the next poll),
    // so a fast link cannot stretch one poll over several frames.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

    ManagerState() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi = curl_multi_init();
    }
    // At exit nothing is completed any more: callbacks could reach objects already destroyed.
    ~ManagerState() {
        WebRequestManager::DropAll(multi, active);
        curl_multi_cleanup(multi);
    }
};

ManagerState& State() {
    static ManagerState state;
    return state;
}

void CompleteSafely(const WebRequestHandle& request, void (*complete)(WebRequest&)) {
    // A completion callback that throws must not take the frame loop with it.
    InvokeSafely([&] { complete(*request); }, "WebRequest " + request->Url() + ": completion callback");
}

void EraseActive(WebRequest* request) {
    auto& active = State().active;
    active.erase(std::remove_if(active.begin(), active.end(),
                                [request](const WebRequestHandle& h) { return h.get() == request; }),
                 active.end());
}

} // namespace

bool WebRequest::NoCase::operator()(const std::string& a, const std::string& b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char x = AsciiLower(a[i]);
        char y = AsciiLower(b[i]);
        if (x != y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        }
    }
    return a.size() < b.size();
}

WebRequest::WebRequest(std::string method, std::string url) : method_(std::move(method)), url_(std::move(url)) {}

WebRequest::~WebRequest() = default;

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
    return std::shared_ptr<WebRequest>(new WebRequest("GET", std::move(url)));
}

std::shared_ptr<WebRequest> WebRequest::Head(std::string url) {
    return std::shared_ptr<WebRequest>(new WebRequest("HEAD", std::move(url)));
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::string body, std::string contentType) {
    auto request = std::shared_ptr<WebRequest>(new WebRequest("POST", std::move(url)));
    request->requestBody_ = std::move(body);
    if (!contentType.empty()) {
        request->SetRequestHeader("Content-Type", contentType);
    }
    return request;
}

void WebRequest::SetRequestHeader(std::string_view name, std::string_view value) {
    if (sent_) {
        throw std::logic_error("WebRequest: headers cannot change after Send()");
    }
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); })) {
        throw std::invalid_argument("WebRequest: invalid header name \"" + std::string(name) + "\"");
    }
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        throw std::invalid_argument("WebRequest: header \"" + std::string(name) + "\" has a line break or NUL in its value");
    }
    for (auto& [n, v] : requestHeaders_) {
        if (EqualsNoCase(n, name)) {
            v = std::string(value);
            return;
        }
    }
    requestHeaders_.emplace_back(std::string(name), std::string(value));
}

void WebRequest::SetTimeout(int seconds) { timeoutSeconds_ = std::max(0, seconds); }

void WebRequest::SetDownloadPath(std::string path) {
    if (sent_) {
        throw std::logic_error("WebRequest: the download path cannot change after Send()");
    }
    downloadPath_ = std::move(path);
}

void WebRequest::SetBodyObserver(BodyObserver observer, bool keepInMemory) {
    if (sent_) {
        throw std::logic_error("WebRequest: the body observer cannot change after Send()");
    }
    bodyObserver_ = std::move(observer);
    keepBody_ = keepInMemory || !bodyObserver_;
}

std::optional<std::string> WebRequest::GetResponseHeader(std::string_view name) const {
    auto it = responseHeaders_.find(std::string(name));
    if (it == responseHeaders_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::vector<std::uint8_t> WebRequest::Bytes() const { return {body_.begin(), body_.end()}; }

std::string WebRequest::Text() const {
    auto type = GetResponseHeader("Content-Type");
    return DecodeText(type ? *type : std::string(), body_);
}

std::string DecodeText(std::string_view contentType, std::string_view body) {
    std::string charset = CharsetOf(contentType);
    if (charset.empty() || charset == "utf-8" || charset == "utf8" || charset == "us-ascii") {
        return std::string(body);
    }
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "iso8859-1" || charset == "l1") {
        return Latin1ToUtf8(body);
    }
    if (IsKnownCharset(charset)) {
        if (auto converted = IconvToUtf8(charset, body)) {
            return *converted;
        }
    }
    return std::string(body);
}

float WebRequest::DownloadProgress() const {
    if (IsDone()) {
        return 1.0f;
    }
    if (expected_ == 0) {
        return 0.0f;
    }
    return static_cast<float>(std::min<double>(1.0, static_cast<double>(received_) / static_cast<double>(expected_)));
}

void WebRequest::Send() {
    if (sent_) {
        throw std::logic_error("WebRequest: " + url_ + " was sent already");
    }
    sent_ = true;
    auto& state = State();
    auto self = shared_from_this();
    transfer_ = std::make_unique<Transfer>();
    Transfer& t = *transfer_;

    if (!downloadPath_.empty()) {
        // A fixed name beside the target, so the leftover of a killed process is overwritten by
        // the next download of the same file instead of piling up; a counter only when another
        // request of ours is writing that name right now.
        t.tempPath = downloadPath_ + ".part";
        for (int n = 1; std::any_of(state.active.begin(), state.active.end(), [&](const WebRequestHandle& r) {
                 return r->transfer_ && r->transfer_->tempPath == t.tempPath;
             }); ++n) {
            t.tempPath = downloadPath_ + ".part" + std::to_string(n);
        }
        t.file = std::fopen(t.tempPath.c_str(), "wb");
        if (!t.file) {
            int err = errno;
            transfer_.reset();
            FinishWith(Result::DataProcessingError, "Cannot write download file " + downloadPath_ + " (" + std::strerror(err) + ")");
            state.endedEarly.push_back(self);
            return;
        }
        // Few large writes rather than one per received chunk.
        std::setvbuf(t.file, nullptr, _IOFBF, 256 * 1024);
    }

    // Redirects never lead to file:, so the scheme of the URL decides.
    t.pausable = !(url_.size() >= 5 && EqualsNoCase(std::string_view(url_).substr(0, 5), "file:"));
    t.easy = curl_easy_init();
    CURL* e = t.easy;
    if (!e) {
        transfer_.reset();
        FinishWith(Result::ConnectionError, "Cannot start the request (out of memory)");
        state.endedEarly.push_back(self);
        return;
    }
    curl_easy_setopt(e, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, this);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Only these schemes, and a server may redirect only to web URLs: a redirect to file://
    // would hand it local files.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutSeconds_) * 1000L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);

    if (method_ == "POST") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, requestBody_.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requestBody_.size()));
    } else if (method_ == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    }

    // No "Expect: 100-continue" round trip before a POST body: servers that ignore it cost a second.
    t.headers = curl_slist_append(t.headers, "Expect:");
    for (const auto& [name, value] : requestHeaders_) {
        // "Name;" is curl's way of sending a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        t.headers = curl_slist_append(t.headers, line.c_str());
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);

    if (curl_multi_add_handle(state.multi, e) != CURLM_OK) {
        transfer_.reset();
        FinishWith(Result::ConnectionError, "Cannot start the request");
        state.endedEarly.push_back(self);
        return;
    }
    state.active.push_back(self);
}

void WebRequest::Abort() {
    if (!sent_ || IsDone() || result_ != Result::InProgress) {
        return;
    }
    auto self = shared_from_this();
    if (transfer_ && transfer_->easy) {
        curl_multi_remove_handle(State().multi, transfer_->easy);
    }
    transfer_.reset();
    EraseActive(this);
    FinishWith(Result::Aborted, "Request aborted");
    CompleteSafely(self, [](WebRequest& r) { r.Complete(); });
}

void WebRequest::FinishWith(Result result, std::string error) {
    result_ = result;
    error_ = std::move(error);
    SetProgress(1.0f);
}

void WebRequest::Finish(int code, const char* curlError) {
    Transfer& t = *transfer_;
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    const char* scheme = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_SCHEME, &scheme);
    bool isFile = scheme && EqualsNoCase(scheme, "file");
    std::string detail(curlError ? Trim(curlError) : std::string_view{});

    Result result = Result::Success;
    std::string error;
    auto withDetail = [&](std::string text) {
        return detail.empty() ? text : text + " (" + detail + ")";
    };
    switch (static_cast<CURLcode>(code)) {
    case CURLE_OK:
        if (isFile) {
            status = 200;
        }
        if (status >= 400) {
            result = Result::ProtocolError;
            error = !statusLine_.empty() ? statusLine_ : "HTTP " + std::to_string(status);
        }
        break;
    case CURLE_OPERATION_TIMEDOUT:
        result = Result::ConnectionError;
        error = withDetail("Request timeout");
        break;
    case CURLE_COULDNT_CONNECT:
        result = Result::ConnectionError;
        error = withDetail("Cannot connect to destination host");
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        result = Result::ConnectionError;
        error = withDetail("Cannot resolve destination host");
        break;
    case CURLE_FILE_COULDNT_READ_FILE:
        result = Result::ConnectionError;
        error = withDetail("Cannot read file");
        break;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
        result = Result::ConnectionError;
        error = withDetail("Connection closed before the response was complete");
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
        result = Result::ConnectionError;
        error = withDetail("Unsupported protocol");
        break;
    case CURLE_URL_MALFORMAT:
        result = Result::ConnectionError;
        error = withDetail("Malformed URL");
        break;
    case CURLE_TOO_MANY_REDIRECTS:
        result = Result::ConnectionError;
        error = withDetail("Redirect limit exceeded");
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        result = Result::ConnectionError;
        error = withDetail("Certificate verification failed");
        break;
    case CURLE_SSL_CONNECT_ERROR:
        result = Result::ConnectionError;
        error = withDetail("Unable to complete SSL connection");
        break;
    case CURLE_WRITE_ERROR:
        if (!t.observerError.empty()) {
            result = Result::DataProcessingError;
            error = "Body observer failed: " + t.observerError;
            break;
        }
        if (t.fileErrno != 0) {
            result = Result::DataProcessingError;
            error = "Cannot write download file " + downloadPath_ + " (" + std::strerror(t.fileErrno) + ")";
            break;
        }
        [[fallthrough]];
    default:
        result = Result::ConnectionError;
        error = withDetail(curl_easy_strerror(static_cast<CURLcode>(code)));
        break;
    }
    status_ = status;

    if (t.file) {
        // No fsync here: it would stall the frame for as long as the disk takes. The rename
        // alone already means a killed process never leaves a partial body at the path.
        bool ok = result != Result::Success || t.StartWriteBack();
        int err = t.fileErrno;
        std::fclose(t.file);
        t.file = nullptr;
        if (result == Result::Success) {
            if (!ok || std::rename(t.tempPath.c_str(), downloadPath_.c_str()) != 0) {
                if (ok) {
                    err = errno;
                }
                result = Result::DataProcessingError;
                error = "Cannot write download file " + downloadPath_ + " (" + std::strerror(err) + ")";
            }
        }
        if (result != Result::Success) {
            std::remove(t.tempPath.c_str());
        }
    }
    FinishWith(result, std::move(error));
}

size_t WebRequest::OnBody(char* data, size_t size, size_t count, void* user) {
    auto* request = static_cast<WebRequest*>(user);
    size_t n = size * count;
    Transfer& t = *request->transfer_;
    // Every transfer gets at least one chunk per poll, whatever the budget.
    if (t.pausable && t.tookData && std::chrono::steady_clock::now() >= State().deadline) {
        t.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    t.tookData = true;
    if (request->bodyObserver_) {
        // An exception must not cross libcurl's C frames: it ends this transfer instead.
        try {
            request->bodyObserver_(std::string_view(data, n));
        } catch (const std::exception& e) {
            t.observerError = e.what();
        } catch (...) {
            t.observerError = "unknown exception";
        }
        if (!t.observerError.empty()) {
            return 0;
        }
    }
    if (t.file) {
        if (std::fwrite(data, 1, n, t.file) != n) {
            t.fileErrno = errno ? errno : EIO;
            return 0; // curl ends the transfer with a write error
        }
        t.written += n;
        if (t.written - t.writtenBack >= kWriteBackStep && !t.StartWriteBack()) {
            return 0;
        }
    } else if (request->keepBody_) {
        if (request->body_.empty() && request->expected_ > 0) {
            request->body_.reserve(static_cast<size_t>(std::min(request->expected_, kMaxReserve)));
        }
        request->body_.append(data, n);
    }
    request->received_ += n;
    return n;
}

size_t WebRequest::OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* request = static_cast<WebRequest*>(user);
    size_t n = size * count;
    std::string_view line = Trim(std::string_view(data, n));
    if (line.substr(0, 5) == "HTTP/") {
        // A new response starts (after a redirect or a 100 Continue): only the last one counts.
        request->statusLine_ = std::string(line);
        request->responseHeaders_.clear();
        return n;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return n;
    }
    std::string name(Trim(line.substr(0, colon)));
    std::string value(Trim(line.substr(colon + 1)));
    auto [it, inserted] = request->responseHeaders_.emplace(name, value);
    if (!inserted) {
        it->second += ", " + value;
    }
    return n;
}

int WebRequest::OnProgress(void* user, std::int64_t total, std::int64_t now, std::int64_t, std::int64_t) {
    auto* request = static_cast<WebRequest*>(user);
    if (total > 0) {
        request->expected_ = static_cast<std::uint64_t>(total);
    }
    (void)now; // bytes are counted where they are stored
    request->SetProgress(request->DownloadProgress());
    return 0;
}

// ---- the manager ----

void WebRequestManager::Resume() {
    for (auto& request : State().active) {
        WebRequest::Transfer* t = request->transfer_.get();
        if (!t) {
            continue;
        }
        t->tookData = false;
        if (t->paused) {
            t->paused = false;
            curl_easy_pause(t->easy, CURLPAUSE_CONT);
        }
    }
}

void WebRequestManager::Perform() {
    int running = 0;
    curl_multi_perform(State().multi, &running);
    CollectFinished();
}

void WebRequestManager::CollectFinished() {
    auto& state = State();
    for (;;) {
        int left = 0;
        CURLMsg* msg = curl_multi_info_read(state.multi, &left);
        if (!msg) {
            break;
        }
        if (msg->msg != CURLMSG_DONE) {
            continue;
        }
        CURL* easy = msg->easy_handle;
        CURLcode code = msg->data.result;
        char* priv = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &priv);
        auto* target = reinterpret_cast<WebRequest*>(priv);
        auto it = std::find_if(state.active.begin(), state.active.end(),
                               [target](const WebRequestHandle& h) { return h.get() == target; });
        curl_multi_remove_handle(state.multi, easy);
        if (it == state.active.end()) {
            continue;
        }
        WebRequestHandle request = *it;
        state.active.erase(it);
        request->Finish(code, request->transfer_->errorBuffer);
        request->transfer_.reset();
        CompleteSafely(request, [](WebRequest& r) { r.Complete(); });
    }
    if (!state.endedEarly.empty()) {
        auto early = std::move(state.endedEarly);
        state.endedEarly.clear();
        for (auto& request : early) {
            CompleteSafely(request, [](WebRequest& r) { r.Complete(); });
        }
    }
}

void WebRequestManager::Poll() {
    auto& state = State();
    state.deadline = std::chrono::steady_clock::now() + state.budget;
    Resume();
    Perform();
    // Keep reading while sockets are ready, within the budget: one read per frame would cap a
    // download at (buffer size x frame rate).
    while (!state.active.empty() && std::chrono::steady_clock::now() < state.deadline) {
        int ready = 0;
        if (curl_multi_wait(state.multi, nullptr, 0, 0, &ready) != CURLM_OK || ready == 0) {
            break;
        }
        Perform();
    }
}

void WebRequestManager::Wait(std::chrono::microseconds time) {
    auto& state = State();
    auto deadline = std::chrono::steady_clock::now() + time;
    state.deadline = deadline;
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (state.active.empty() && state.endedEarly.empty()) {
            std::this_thread::sleep_until(deadline);
            break;
        }
        int ready = 0;
        // curl's own timers (time-outs, connect retries) shorten the wait when they are due.
        long curlTimeout = -1;
        curl_multi_timeout(state.multi, &curlTimeout);
        long wait = static_cast<long>(std::max<std::int64_t>(left.count(), 1));
        if (curlTimeout >= 0) {
            wait = std::min(wait, curlTimeout);
        }
        // Paused transfers are not watched by curl: resume them before waiting on their sockets.
        Resume();
        curl_multi_poll(state.multi, nullptr, 0, static_cast<int>(wait), &ready);
        Perform();
    }
}

void WebRequestManager::DropAll(void* multi, std::vector<WebRequestHandle>& active) {
    for (auto& request : active) {
        if (request->transfer_ && request->transfer_->easy) {
            curl_multi_remove_handle(static_cast<CURLM*>(multi), request->transfer_->easy);
        }
        request->transfer_.reset();
    }
    active.clear();
}

void WebRequestManager::SetPollBudget(std::chrono::microseconds budget) {
    State().budget = std::max(std::chrono::microseconds(0), budget);
}

std::size_t WebRequestManager::ActiveCount() { return State().active.size() + State().endedEarly.size(); }

void WebRequestManager::AbortAll() {
    auto active = State().active;
    for (auto& request : active) {
        request->Abort();
    }
}

} // namespace Engine
