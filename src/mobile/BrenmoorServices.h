// The game-service backend's HTTP client: signed POST requests, answers checked for the
// backend's error codes, encrypted "data" decrypted. The desktop services facade uses it; game
// code may too.
//
//   BrenmoorServices::SetConfiguration({.apiUrl = "http://127.0.0.1:8994"});  // id and key: the settings'
//   BrenmoorServices::SetConfiguration({.apiUrl = "http://127.0.0.1:8994", .gameId = "g1", .gameKey = secret});
//   BrenmoorServices::Login("device-1", 0, "Ann", "", [](int r, const std::string& userid) { ... });
//
// Every operation answers its callback once, on the main thread, with (1, text) on success or
// (2, message) on failure. Requests run as routines on the client's own scene object
// "BrenmoorServices", made on first use (it needs a running player) and kept across scene loads.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Engine {
class WebRequest;
}

namespace Fenwix {

class FENWIX_API BrenmoorServices final : public Engine::MonoBehaviour {
    ENGINE_TYPE(BrenmoorServices, Engine::MonoBehaviour, "Fenwix.BrenmoorServices")
public:
    using Callback = std::function<void(int result, const std::string& text)>;
    // (result, "data", "returnAppLink", "orderid").
    using OrderCallback = std::function<void(int, const std::string&, const std::string&, const std::string&)>;
    using YesNoCallback = std::function<void(bool)>;

    // The backend's paths, below apiUrl.
    static constexpr const char* ChannelpayOrder = "/api/Channelpay/Order";
    static constexpr const char* ChannelpayGetAppVersion = "/api/Channelpay/GetAppVersion";
    static constexpr const char* ConfigSync = "/api/Config/Sync";
    static constexpr const char* DedeemConsume = "/api/Dedeem/Consume";
    static constexpr const char* UserLogin = "/api/User/Login";
    static constexpr const char* UserSync = "/api/User/Sync";
    static constexpr const char* UserSyncStream = "/api/User/SyncStream";
    static constexpr const char* UserHeartbeat = "/api/User/Heartbeat";
    static constexpr const char* UserOrder = "/api/User/Order";
    static constexpr const char* UserResumepurchase = "/api/User/Resumepurchase";
    static constexpr const char* UserConsume = "/api/User/Consume";
    static constexpr const char* UserQueryOrder = "/api/User/QueryOrder";
    static constexpr const char* UserLeaderboard = "/api/User/Leaderboard";
    static constexpr const char* UserUploadScore = "/api/User/UploadScore";
    static constexpr const char* UserGetUserRank = "/api/User/GetUserRank";
    static constexpr const char* feedback = "/api/Feedback/Submit";
    static constexpr const char* getActivitiesWithChannel = "/api/Activity/GetActivitiesWithChannel";
    static constexpr const char* gameAnoncementsWithChannel = "/api/Anoncement/GameAnoncementsWithChannel";
    static constexpr const char* RedeemConsume = "/api/Redeem/Consume";
    static constexpr const char* RedeemUserConsume = "/api/Redeem/UserConsume";
    static constexpr const char* PayrecordSubmit = "/api/Payrecord/Submit";

    // The build's configuration. Read once, when the client starts (its first use); set it before.
    struct Configuration {
        std::string apiUrl;   // base address of the backend, no trailing slash
        std::string urlRoot;  // base address of the regional site (only the leaderboard page uses it)
        std::string gameId;   // empty: the settings resource's (OrvaneMobileContent::GameId)
        std::string gameKey;  // empty: OrvaneMobileContent::GameSecret; never sent, never logged
        std::string iv = DefaultIv();  // the answers' 8-byte DES initialisation vector
    };
    static void SetConfiguration(Configuration configuration);
    // The 8 bytes of ServicesCrypto::kDefaultIvHex.
    static std::string DefaultIv();

    // Starts the client when it has not started, taking an unset gameId and gameKey from the
    // settings resource: with apiUrl, gameId or gameKey still empty it writes
    // "没有配置BrenmoorService配置" as an error and makes no client (every request is then
    // refused with an error line and its callback is not called). Null then.
    static Engine::Ref<BrenmoorServices> instance();

    // State of the last login; empty (0) before.
    static const std::string& tokenid();
    static const std::string& userid();
    static std::int32_t GameServerArchiveversion();

    static void ServerConfig(Callback callback);
    static void RedemptionCode(std::string code, Callback callback);
    static void _redeemConsume(std::string code, std::string channel, Callback callback);
    static void _redeemUserConsume(std::string code, std::string channel, Callback callback);
    static void GameServerVersion(int channel, Callback callback);
    static void ActivityBy(std::string channel, std::string language, Callback callback);
    static void AnnouncementBy(std::string channel, std::string version, std::string language, Callback callback);
    // Keeps the answer's token and user id for the requests that follow; answers the user id.
    static void Login(std::string id, int type, std::string name, std::string icon, Callback callback);
    // Answers the server's archive and keeps its version in GameServerArchiveversion.
    static void CommitArchive(std::string archiveStr, int archiveVersion, Callback callback);
    static void RequestOrder(std::string goodsid, std::string activityid, OrderCallback callback);
    static void _channelPayOrder(int channel, std::string goodsid, Callback callback);
    static void _userQueryOrder(std::string goodsid, std::string orderId, Callback callback);
    static void _userHeartbeat(Callback callback);
    // Succeeds (with `orderid`) only when the server says the order is paid (status 2).
    static void ConsumeOrder(std::string goodsid, std::string orderid, Callback callback);
    static void ResumeOrder(Callback callback);
    static void Feedback(std::string imsg, std::string contact, std::string savedata, std::string appVer,
                         std::string deviceid, std::string countrycode, Callback callback);
    // Yes when the request succeeded.
    static void UploadScore(std::string rankingid, int score, std::string info, YesNoCallback callback);
    static void _userGetUserRank(std::string rankingid, Callback callback);
    static std::string GetLeaderboardLink(const std::string& rankId);

    // The message for a finished request: empty on success, else the request's error, "其他" or
    // the text for the backend's code (and the "CheckErrcode" error line is written).
    static std::string CheckError(const Engine::WebRequest& request);

    // Test support: forgets the configuration, the login and the client object, so the next use
    // starts again.
    static void ResetForTests();
};

} // namespace Fenwix
