// One POST to the game server: sent as soon as it is made, then kept in
// KWaiSdkManager::postRequests until the manager's per-frame poll sees it done and hands the
// finished web request to `callback`.
//
//   auto req = std::make_shared<HttpPostRequest>(url, body, [](const Engine::WebRequestHandle& r) { ... }, token);
//   KWaiSdkManager::AddPostRequest(req);
//
// Every request ends within Timeout() seconds ("Request timeout"), so a stalled server cannot
// keep it in the list for ever.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/WebRequest.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace Fenwix {

class FENWIX_API HttpPostRequest {
public:
    using Callback = std::function<void(const Engine::WebRequestHandle& webReq)>;

    // Logs "url:" + url and "postData:" + postData (with each of `masked` replaced by kMask),
    // then sends postData as a UTF-8 JSON body. `authorization`, when not empty, is sent as is
    // in the "Authorization" header. Throws std::invalid_argument for an authorization holding
    // CR, LF or NUL.
    HttpPostRequest(const std::string& url, const std::string& postData, Callback callback,
                    const std::string& authorization, const std::vector<std::string>& masked = {});

    // True once the web request has finished, with or without an error.
    bool IsDone() const;
    // Hands the web request to the callback.
    void OnComplete();

    Engine::WebRequestHandle webReq;
    Callback callback;

    // Whole-request limit of every later request, in seconds; at least 1.
    static constexpr int kDefaultTimeout = 15;
    static void SetTimeout(int seconds);
    static int Timeout();

    // What stands in a log line for a login code or a token.
    static constexpr const char* kMask = "***";
    // `text` with every occurrence of each non-empty value (and of its form inside a JSON
    // string) replaced by kMask.
    static std::string MaskValues(std::string text, const std::vector<std::string>& values);
    // `text` with the value of every member named in `names` replaced by kMask, wherever such a
    // member appears ("name": "v", 'name':v ...), so text that is not valid JSON is masked too.
    static std::string MaskMembers(std::string text, std::initializer_list<std::string_view> names);

private:
    static inline int timeout_ = kDefaultTimeout;
};

} // namespace Fenwix
