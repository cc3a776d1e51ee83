// The request object: what a caller sets before Send() and reads once it is done.
#include "fenwix/engine/WebRequest.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/detail/WebManager.h"
#include "fenwix/engine/detail/WebTransfer.h"

#include "fenwix/base/Text.h"
#include "fenwix/base/Url.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Engine {

namespace {

// The ranges are spelled out so that the locale cannot widen them. strchr also finds the NUL that
// ends its string, so a NUL character has to be ruled out separately.
bool IsTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= 'A' && c <= 'Z') return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

} // namespace

// Orders by lower-cased bytes, then by length, so "ETag" and "etag" are one map key and "Content"
// sorts before "Content-Type". Bytes compare as unsigned to keep the order the same whether char
// is signed or not.
bool WebRequest::NoCase::operator()(const std::string& a, const std::string& b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char x = Base::AsciiLower(a[i]);
        char y = Base::AsciiLower(b[i]);
        if (x != y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        }
    }
    return a.size() < b.size();
}

WebRequest::WebRequest(std::string method, std::string url) : method_(std::move(method)), url_(std::move(url)) {}

WebRequest::~WebRequest() = default;

// The constructor is private, so make_shared cannot be used. The request must be owned by a
// shared_ptr because Send() and Abort() call shared_from_this().
std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
    return std::shared_ptr<WebRequest>(new WebRequest("GET", std::move(url)));
}

std::shared_ptr<WebRequest> WebRequest::Head(std::string url) {
    return std::shared_ptr<WebRequest>(new WebRequest("HEAD", std::move(url)));
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::string body, std::string contentType) {
    auto request = std::shared_ptr<WebRequest>(new WebRequest("POST", std::move(url)));
    request->requestBody_ = std::move(body);
    // The type passes the same checks as any other header, so a line break in it makes Post()
    // throw std::invalid_argument.
    if (!contentType.empty()) {
        request->SetRequestHeader("Content-Type", contentType);
    }
    return request;
}

void WebRequest::SetRequestHeader(std::string_view name, std::string_view value) {
    if (sent_) {
        throw std::logic_error("WebRequest: headers cannot change after Send()");
    }
    // all_of is true for an empty range, hence the separate test for an empty name.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); })) {
        throw std::invalid_argument("WebRequest: invalid header name \"" + std::string(name) + "\"");
    }
    // The explicit length 3 keeps the NUL in the search set; without it the view would end before
    // that character.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        throw std::invalid_argument("WebRequest: header \"" + std::string(name) + "\" has a line break or NUL in its value");
    }
    // A header set twice is replaced, not repeated. Setting "accept" after "Accept" keeps the
    // first spelling and position with the new value.
    for (auto& [n, v] : requestHeaders_) {
        if (Base::EqualsNoCase(n, name)) {
            v = std::string(value);
            return;
        }
    }
    requestHeaders_.emplace_back(std::string(name), std::string(value));
}

// Negative values become 0, which means no limit.
void WebRequest::SetTimeout(int seconds) { timeoutSeconds_ = std::max(0, seconds); }

void WebRequest::SetStallTimeout(int seconds) { stallSeconds_ = std::max(0, seconds); }
void WebRequest::SetMaxBodyBytes(std::uint64_t bytes) {
    if (sent_) {
        throw std::logic_error("WebRequest: the body limit cannot change after Send()");
    }
    maxBodyBytes_ = bytes;
}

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
    // Tests the member because `observer` has just been moved from. Without an observer the body
    // is kept whatever the caller asked, since nothing else would receive it.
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

// The share of the announced length: 50 of 200 bytes gives 0.25. An unknown length gives 0 instead
// of a division by zero, and receiving more than announced is capped at 1.
float WebRequest::DownloadProgress() const {
    if (IsDone()) {
        return 1.0f;
    }
    if (expected_ == 0) {
        return 0.0f;
    }
    return static_cast<float>(std::min<double>(1.0, static_cast<double>(received_) / static_cast<double>(expected_)));
}

// Throws only for a second call; a start that fails is reported through GetResult() and Error().
// The file is opened before the transfer is set up, and the manager gets the request last, once
// both are ready.
void WebRequest::Send() {
    if (sent_) {
        throw std::logic_error("WebRequest: " + Base::MaskUrlCredentials(url_) + " was sent already");
    }
    // Set before anything can fail, so a request that could not start cannot be sent again either.
    sent_ = true;
    auto& state = Detail::WebState();
    auto self = shared_from_this();
    transfer_ = std::make_unique<Transfer>();
    // Frees the transfer, records the outcome and queues the request in endedEarly.
    // CompleteGuarded() is not called here, so the caller can still register a callback after
    // Send() returns.
    auto endEarly = [&](Result result, std::string error) {
        transfer_.reset();
        FinishWith(result, std::move(error));
        state.endedEarly.push_back(self);
    };

    if (!downloadPath_.empty()) {
        if (std::string error = transfer_->file.Open(downloadPath_, state.FreePartPath(downloadPath_)); !error.empty()) {
            return endEarly(Result::DataProcessingError, std::move(error));
        }
    }
    if (!transfer_->Setup(*this)) {
        return endEarly(Result::ConnectionError, "Cannot start the request (out of memory)");
    }
    if (!state.Start(self)) {
        return endEarly(Result::ConnectionError, "Cannot start the request");
    }
}

void WebRequest::Abort() {
    // The result is tested as well as IsDone(): a request that failed to start has its result
    // before it is completed, and an abort in between must not overwrite that error.
    if (!sent_ || IsDone() || result_ != Result::InProgress) {
        return;
    }
    // Keeps the object alive to the end of this function, even if the manager or a completion
    // callback drops the last other reference.
    auto self = shared_from_this();
    // Stop() runs while transfer_ still exists; the transfer is freed next, and callbacks run
    // last, when the result and error are final.
    Detail::WebState().Stop(*this);
    transfer_.reset();
    FinishWith(Result::Aborted, "Request aborted");
    CompleteGuarded();
}

// Records the outcome without completing the request, so each caller decides when callbacks run.
void WebRequest::FinishWith(Result result, std::string error) {
    result_ = result;
    error_ = std::move(error);
    SetProgress(1.0f);
}

void WebRequest::CompleteGuarded() {
    // A completion callback that throws must not take the frame loop with it.
    InvokeSafely([this] { Complete(); }, "WebRequest " + Base::MaskUrlCredentials(url_) + ": completion callback");
}

} // namespace Engine
