// The mobile SDK facade on a device: each operation is one call into the maker's Android SDK
// through the engine's Java bridge (docs/MOBILE.md lists them); the answers come back later on
// the event hub OrvaneMobileManger. Main thread. An error of a Java call (a class or method the
// SDK lacks, a Java exception) reaches the caller as the bridge's exception.
//
// The first operation prepares the class handles (again after Bridge::Use switched back ends)
// and starts the event hubs.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/mobile/OrvaneMobileBase.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Fenwix {

class FENWIX_API OrvaneMobileAndroid : public OrvaneMobileBase {
public:
    // A text map, sent as a compact JSON object with its members in this order.
    using Lable = std::vector<std::pair<std::string, std::string>>;

    static void InitializeSdk();
    // jsonAds, the social app id, the attribution app id (not sent), the analytics app id and
    // channel, pk and the ad network's app id.
    static void InitializeSdk(const std::string& jsonAds, const std::string& facebookid, const std::string& app_flyers_id,
                              const std::string& umengId, const std::string& umengChannel, const std::string& pk,
                              const std::string& pangleAppID);
    static void withLogDebug(bool isDebug);
    static void autoLoadAd();
    static void onPause();
    static void onResume();
    static void _consentInformationReset();
    static void _GetADID();
    static void _LoadInterstitialAd();
    static void _ShowInterstitialAd();
    static void _LoadRewardedVideoAd();
    static void _ShowRewardedVideoAd();
    static void _ShowRewardedVideoAd(const std::string& adid);
    static bool _HasRewardedVideo();
    static bool _HasRewardedVideo(const std::string& adId);
    static void _LoadRewardedInterstitialAd();
    static void _ShowRewardedInterstitialAd();
    static void _LoadAppOpenAd();
    static void _ShowAppOpenAd();
    static void _LoadAndShowBannerAd(AdPosition adPostion, AdSize adSize);
    static void _LoadAndShowBannerAd(AdPosition adPostion);
    static void _HideBannerAd();
    static void _InternalPay(const std::string& productId, const std::string& actId, const std::string& accountId, const std::string& profileId);
    static void Subscription(const std::string& productId, const std::string& actId);
    static void CheckPurchases(const std::string& skuType);
    static void _Restore();
    static void _querySkuDetail(const std::vector<std::string>& skus);
    static void QueryPurchases(const std::string& skuType);
    static void QueryHistoryPurchases(const std::string& skuType);
    static void _ValidateAndTrackInAppPurchase(const std::string& signature, const std::string& purchaseData, const std::string& price, const std::string& currency);
    static void _InitApplePaySharedSecretKey(const std::string& sharedSecret);
    static void _Pay(double cash, int source, double coin);
    static void _PayItem(double cash, int source, const std::string& itemName, int amount, double price);
    static void _buyProductEvent(double price, const std::string& productId);
    static void _Buy(const std::string& itemName, int amount, double price);
    static void _Use(const std::string& itemName, int amount, double price);
    static void _Bonus(double coin, int source);
    static void _BonusItem(const std::string& itemName, int amount, double price, int source);
    static void _StartLevel(const std::string& levelName);
    static void _FinishLevel(const std::string& levelName);
    static void _FailLevel(const std::string& levelName);
    static void _CustomEvent(const std::string& key, const Lable& lable);
    static void _CustomEventFacebook(const std::string& key, const Lable& lable);
    static void _CustomLogEventFacebook(const std::string& key, double valueToSum, const Lable& lable);
    static void _CustomEventFirebase(const std::string& key, const Lable& lable);
    static void _CustomEventAppsflyer(const std::string& key, const Lable& lable);
    static void _CustomEventUmeng(const std::string& key, const Lable& lable);
    static void _BrenmoorGameInfo(const Lable& lable);
    static void _LoginUseGoogle();
    static void _LoginUseGoogleInClient(const std::string& clientId);
    static void _LogOutGoogle();
    static void _LoginUseFacebook();
    static void _LogOutFacebook();
    static void _ShareImgByFacebook(const std::string& path);
    static void _openFriendFinderDeepLink();
    static void _uploadPhoto(const std::string& path);
    static void _uploadVideo(const std::string& path);
    static void _ShareText(const std::string& extraText);
    static void _GameLogin();
    static void _LoadGame();
    static void _LoadGame(const std::string& name);
    static void _SavedGame(const std::string& data);
    static void _SavedGame(const std::string& name, const std::string& data);
    static void _DeleteGame(const std::string& name);
    static void _LoadAllGame();
    static void _ResolveConflictGame(const std::string& name, const std::string& data);
    static void _ShowLeaderBoard();
    static void _ShowLeaderBoard(const std::string& id, TimeSpan timeSpan);
    static void _LoadLeaderBoard(const std::string& id, TimeSpan timeSpan);
    static void _SubmitLeaderBoardScore(const std::string& id, std::int64_t score);
    static void launchReview();
    static void _SetLocalNotification(int id, const std::string& title, const std::string& content, int delayTime);
    static void _CancelLocalNotification(int id);
    static void _CancelAllLocalNotification();
    static void _ShowWebView(const std::string& url);
    static void _showFeedBackHtml(const Lable& lable);
    static void _Showbbs(const std::string& bbsId, const std::string& userId);
    static void _ShowBBSWithEmail(const std::string& bbsId, const std::string& email);
    static void _ShowGameRecommendView();
    static void _FeedBackSubmit(const std::string& msg, const std::string& connect, const std::string& docInfo);
    static void _hideLoading();
    // The platform's answer, unchanged (0 when the services are there).
    static int _isGooglePlayServicesAvailable();

    // The engine's Java player class, whose static field "currentActivity" is the running
    // activity; read anew for every call that sends it.
    static void SetPlayerClass(std::string className);
    static std::string PlayerClass();
};

} // namespace Fenwix
