/*
 * The constructor logs and sends a JSON POST and keeps its handle, so that an owner can poll
 * IsDone and then call OnComplete. The static timeout is read during construction, so changing it
 * leaves requests already sent alone. The masking helpers prepare text for logs: MaskValues looks
 * for known values, MaskMembers for member names.
 */
#include "fenwix/sdk/HttpPostRequest.h"

#include "fenwix/base/JsonString.h"
#include "fenwix/core/Log.h"

#include <algorithm>

namespace Fenwix {

namespace {

// A value as it appears inside a JSON string: as the JSON tree writes it (quote and backslash
// escaped) and as the request bodies are written (control characters as escapes too).
std::string JsonEscaped(std::string_view value, bool controls) {
    std::string out;
    if (controls) {
        Base::AppendJsonEscaped(out, value);
        return out;
    }
    for (char c : value) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
    // An empty search text matches at every position, so the loop would insert masks without end.
    if (what.empty()) return;
    // The search resumes after the inserted text; otherwise masking a value such as "*" would keep
    // finding it inside the mask.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

HttpPostRequest::HttpPostRequest(const std::string& url, const std::string& postData, Callback callback,
                                 const std::string& authorization, const std::vector<std::string>& masked)
    : callback(std::move(callback)) {
    Log::Info("url:" + url);
    // Only the logged copy is masked; the body sent below is postData unchanged.
    Log::Info("postData:" + MaskValues(postData, masked));
    auto request = Engine::WebRequest::Post(url, postData, "application/json;charset=utf-8");
    if (!authorization.empty()) {
        request->SetRequestHeader("Authorization", authorization);
    }
    request->SetTimeout(timeout_);
    request->Send();
    webReq = std::move(request);
}

bool HttpPostRequest::IsDone() const { return webReq && webReq->IsDone(); }

void HttpPostRequest::OnComplete() { callback(webReq); }

void HttpPostRequest::SetTimeout(int seconds) { timeout_ = std::max(1, seconds); }

int HttpPostRequest::Timeout() { return timeout_; }

std::string HttpPostRequest::MaskValues(std::string text, const std::vector<std::string>& values) {
    for (const auto& value : values) {
        ReplaceAll(text, value, kMask);
        for (bool controls : {false, true}) {
            const std::string escaped = JsonEscaped(value, controls);
            // A value that needs no escaping was already replaced by the plain pass above.
            if (escaped != value) ReplaceAll(text, escaped, kMask);
        }
    }
    return text;
}

std::string HttpPostRequest::MaskMembers(std::string text, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
        for (char quote : {'"', '\''}) {
            const std::string key = quote + std::string(name) + quote;
            // Resuming at at + 1 stays valid after a replacement, because the text changes only
            // behind the key.
            for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
                size_t i = at + key.size();
                while (i < text.size() && IsBlank(text[i])) ++i;
                // Without a colon the quoted name is itself a value, as in {"type":"token"}, so
                // the search moves on.
                if (i >= text.size() || text[i] != ':') continue;
                ++i;
                while (i < text.size() && IsBlank(text[i])) ++i;
                if (i >= text.size()) break;
                size_t begin = i;
                size_t end = i;
                if (text[i] == '"' || text[i] == '\'') {
                    const char close = text[i];
                    // The quotes stay outside the replaced range. A backslash skips the character
                    // after it, so the value a\"b is masked whole.
                    begin = i + 1;
                    end = begin;
                    while (end < text.size() && text[end] != close) end += text[end] == '\\' ? 2 : 1;
                    // A backslash as the last character takes end one past the text; an unclosed
                    // string is masked to the end.
                    end = std::min(end, text.size());
                } else {
                    // Unquoted values stop at a blank, comma or closing bracket: "id":42, becomes
                    // "id":***, with the comma kept.
                    while (end < text.size() && !IsBlank(text[end]) && text[end] != ',' && text[end] != '}' &&
                           text[end] != ']') {
                        ++end;
                    }
                }
                text.replace(begin, end - begin, kMask);
            }
        }
    }
    return text;
}

} // namespace Fenwix
