// Account and payment on the Kuaishou mini-game platform: the SDK's one-time login code
// exchanged at the publisher's game server for the player's identities and a game-server token,
// orders signed by the game server and paid through the SDK, and the SDK's desktop-shortcut and
// frequently-used entries (docs/MINIGAME.md).
//
//   auto manager = obj->AddComponent<Fenwix::KWaiSdkManager>();
//   Fenwix::KWaiSdkManager::set_instance(manager);
//   manager->Init("tav-app-1", /*isTest*/ true);
//   manager->Login([](int32_t code, const std::optional<Fenwix::LoginInfo>& info, const std::string& msg) {
//       if (code == Fenwix::KWaiSdkManager::kSuccess) ... info->userId ...
//   });
//
// Main thread only. The state is static and shared by every instance; each instance's Update
// polls the game-server requests, so answers are handled only while one is being stepped. Every
// request ends: a transport failure, an error status, a time-out (HttpPostRequest::Timeout), an
// answer that is not JSON or lacks a member reach the callback as -1 with a text. Login codes
// and tokens never appear in a log line.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/platform/kuaishou/KS.h"
#include "fenwix/sdk/HttpPostRequest.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Fenwix {

struct LoginInfo {
    LoginInfo(std::string ksOpenid, std::string ksUnionid, std::string cpToken, std::string userId, bool firstLogin)
        : ksOpenid(std::move(ksOpenid)), ksUnionid(std::move(ksUnionid)), cpToken(std::move(cpToken)),
          userId(std::move(userId)), firstLogin(firstLogin) {}

    std::string ksOpenid;   // server's "bdOpenid"
    std::string ksUnionid;  // "bdUnionid"
    std::string cpToken;
    std::string userId;
    bool firstLogin;
};

struct PayInfo {
    PayInfo(std::string extension, std::string tavOrderId)
        : extension(std::move(extension)), tavOrderId(std::move(tavOrderId)) {}

    std::string extension;
    std::string tavOrderId;  // server's "third_party_trade_no"
};

using OnLoginResult = std::function<void(int32_t code, const std::optional<LoginInfo>& loginInfo, const std::string& message)>;
using OnPayResult = std::function<void(int32_t code, const std::optional<PayInfo>& payInfo, const std::string& message)>;

class FENWIX_API KWaiSdkManager : public Engine::MonoBehaviour {
    ENGINE_TYPE(KWaiSdkManager, Engine::MonoBehaviour, "Fenwix.KWaiSdkManager")
public:
    // The game server's code for an accepted login or order.
    static constexpr int32_t kSuccess = 100000;

    // The registered instance; none (after the error log "请先挂载组件！") when none is
    // registered or it was destroyed.
    static Engine::Ref<KWaiSdkManager> instance();
    static void set_instance(Engine::Ref<KWaiSdkManager> value);

    // Chooses the game server: the test address when isTest, else the release one.
    void Init(const std::string& tavAppId, bool isTest);

    // Gets a login code from the SDK and exchanges it at the game server. The callback (which
    // must be given) runs once: 100000 with the record, the server's refusal code, or -1.
    void Login(OnLoginResult onLoginResult);

    // Needs a login first (else the error log "请先登录sdk" and nothing else). Asks the game
    // server for a signed order of `payMoney` (the server's units) and hands it to the SDK's
    // payment; the callback runs once: 100000 with the record, the server's refusal code, the
    // SDK's error code, or -1.
    void Pay(const std::string& pay_item, int32_t payMoney, const std::string& serverId, const std::string& serverName,
             const std::string& roleId, const std::string& cpParam, const std::string& ip, OnPayResult onPayResult);

    // The SDK's operations, their outcome logged as a warning; both callbacks must be given.
    void AddShortcut(std::function<void(const KS::KSAddShortcutResult&)> onSuccess, KS::ErrorCallback onError);
    void AddCommonUse(std::function<void(const KS::KSAddCommonUseResult&)> onSuccess, KS::ErrorCallback onError);

    static void AddPostRequest(std::shared_ptr<HttpPostRequest> postRequest);

    // Shared state, for the game code to read.
    static inline std::string Url;       // ends with "/"; empty until Init
    static inline std::string tavAppId;
    static inline bool isTest = false;
    static inline std::string tavToken;  // of the last accepted login; never cleared
    // Sent and not yet handled, in the order they were added.
    static inline std::vector<std::shared_ptr<HttpPostRequest>> postRequests;

    // The game server's two base addresses (each should end with "/"), read by Init. The
    // defaults name no real host: a game sets its own before Init.
    static constexpr const char* kDefaultTestUrl = "https://test.game-server.invalid/";
    static constexpr const char* kDefaultReleaseUrl = "https://game-server.invalid/";
    static void SetServerAddresses(std::string testUrl, std::string releaseUrl);

    // Test support: the state and the settings back to the start of the process (requests
    // still in the list are dropped, not aborted).
    static void ResetForTests();

protected:
    void Update() override;

private:
    static inline Engine::Ref<KWaiSdkManager> instance_;
    static inline std::string testUrl_ = kDefaultTestUrl;
    static inline std::string releaseUrl_ = kDefaultReleaseUrl;
};

} // namespace Fenwix
