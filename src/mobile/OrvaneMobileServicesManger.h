// The services hub: one scene component that receives every answer of the game-service SDK
// (called by name on the scene object "OrvaneMobileServices" from Android, directly by the
// desktop implementation) and raises one event per kind of answer, each with the SDK's text.
//
//   auto hub = OrvaneMobileServicesManger::Instance();
//   auto token = hub->UserLoginResponsesEvent.Subscribe([](const std::string& json) { ... });
//   ...
//   hub->UserLoginResponsesEvent.Unsubscribe(token);
#pragma once

#include "fenwix/Export.h"

#include "fenwix/core/Event.h"
#include "fenwix/engine/GameObject.h"

#include <string>

namespace Fenwix {

class FENWIX_API OrvaneMobileServicesManger final : public Engine::MonoBehaviour {
    ENGINE_TYPE(OrvaneMobileServicesManger, Engine::MonoBehaviour, "Fenwix.OrvaneMobileServicesManger")
public:
    using TextEvent = Event<const std::string&>;

    // The first hub made (null before, and once it is destroyed).
    static Engine::Ref<OrvaneMobileServicesManger> Instance();

    TextEvent ServerinfoEvent;
    TextEvent PayValidateEvent;
    TextEvent GetActivitiesWithChannelkEvent;
    TextEvent GameAnoncementsWithChannelEvent;
    TextEvent RedeemConsumeEvent;
    TextEvent MfeedBackSubmitEvent;
    TextEvent PurchaseCallBackEvent;
    TextEvent UserGetUserRankResponsesEvent;
    TextEvent UserUploadScoreResponsesEvent;
    TextEvent UserQueryOrderResponsesEvent;
    TextEvent UserConsumeResponsesEvent;
    TextEvent UserResumepurchaseResponsesEvent;
    TextEvent UserOrderResponsesEvent;
    TextEvent UserHeartbeatResponsesEvent;
    TextEvent UserSyncResponsesEvent;
    TextEvent UserLoginResponsesEvent;
    TextEvent DedeemConsumeResponsesEvent;
    TextEvent ChannelpayGetAppVersionResponsesEvent;
    TextEvent ChannelpayOrderResponsesEvent;
    TextEvent LoginStatusEvent;
    TextEvent ConfigSyncResponsesEvent;
    TextEvent RedeemUserConsumeEvent;
    TextEvent GamekeyinfoUploadEvent;

    // The SDK's callbacks. These write their name to the console first ("userSync" for UserSync).
    void LoginStatus(const std::string& text);
    void ChannelpayOrder(const std::string& text);
    void ChannelpayGetAppVersion(const std::string& text);
    void ConfigSync(const std::string& text);
    void DedeemConsume(const std::string& text);
    void UserLogin(const std::string& text);
    void UserSync(const std::string& text);
    void UserHeartbeat(const std::string& text);
    void UserOrder(const std::string& text);
    void UserResumepurchase(const std::string& text);
    void UserConsume(const std::string& text);
    void UserQueryOrder(const std::string& text);
    void UserUploadScore(const std::string& text);
    void UserGetUserRank(const std::string& text);
    void PurchaseCallBack(const std::string& text);
    // These raise without writing anything.
    void GetActivitiesWithChannel(const std::string& text);
    void GameAnoncementsWithChannel(const std::string& text);
    void RedeemConsume(const std::string& text);
    void RedeemUserConsume(const std::string& text);
    void feedBackSubmitComplected(const std::string& text);
    void GoogleValidate(const std::string& text);
    void OverseaPayAppleValidate(const std::string& text);
    void GamekeyinfoUpload(const std::string& text);
    void Serverinfo(const std::string& text);

protected:
    void Awake() override;
};

} // namespace Fenwix
