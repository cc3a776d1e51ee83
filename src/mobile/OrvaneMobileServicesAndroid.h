// The services facade on Android: every operation is one static call on the SDK's Java class
// "com.brenmoor.api.ApiManager"; the SDK answers later on the hub (OrvaneMobileServicesManger).
// Ints travel as java.lang.Integer, texts as strings. A Java error is logged and ends only that
// call.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/mobile/OrvaneMobileServicesBase.h"

#include "fenwix/engine/java/Bridge.h"

#include <map>
#include <string>

namespace Fenwix {

class FENWIX_API OrvaneMobileServicesAndroid : public OrvaneMobileServicesBase {
public:
    static constexpr const char* kPluginClassName = "com.brenmoor.api.ApiManager";

    // The SDK's class, found on first use (which also makes the hub).
    static const Engine::Java::Class& PluginClass();

    static void _configSync(const std::string& appVer, int lastVer);
    static void _channelPayOrder(int channel, const std::string& goodsid);
    static void _channelPayGetAppVersion(int channel);
    static void _dedeemConsume(const std::string& redeemcode);
    static void _userLogin(const std::string& id, int type, const std::string& name, const std::string& icon);
    static void _userSync(const std::string& archive, int archiveVersion);
    static void _userHeartbeat();
    // Desktop only: does nothing here.
    static void _userOrder(const std::string& goodsid, const std::string& activityid);
    static void _userResumepurchase();
    static void _userConsume(const std::string& goodsid, const std::string& orderId);
    static void _userQueryOrder(const std::string& goodsid, const std::string& orderId);
    static void _userUploadScore(int score, const std::string& info, const std::string& rankingid);
    static void _userGetUserRank(const std::string& rankingid);
    static void _getActivitiesWithChannel(const std::string& channel, const std::string& language);
    static void _getGameAnoncementsWithChannel(const std::string& channel, const std::string& version,
                                               const std::string& language);
    static void _redeemConsume(const std::string& redeemCode, const std::string& channel);
    static void _redeemUserConsume(const std::string& redeemCode, const std::string& channel, const std::string& clientId);
    static void _FeedBackSubmit(const std::string& msg, const std::string& connect, const std::string& docInfo);
    static void _PayValidate(const std::string& payToken, const std::string& gporderId, const std::string& sku,
                             const std::string& price, int skuType, const std::string& actId);
    // The map travels as one compact JSON object (keys in sorted order).
    static void _GameInfoUpload(const std::map<std::string, std::string>& lable);
    static void _Serverinfo();
    // Desktop only: does nothing here.
    static void _PayrecordSubmit() {}

    // Test support: the next use finds the class again (on the bridge's back end of then).
    static void ResetForTests();
};

} // namespace Fenwix
