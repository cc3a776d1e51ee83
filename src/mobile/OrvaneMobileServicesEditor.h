// The services facade on the desktop: no SDK, so each operation talks to the backend itself
// through BrenmoorServices and hands the hub the text the Android SDK would have sent,
// {"code": 200 | 4000 | r, "data": ...}, after writing it to the console.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/mobile/OrvaneMobileServicesBase.h"

#include <map>
#include <string>

namespace Fenwix {

class FENWIX_API OrvaneMobileServicesEditor : public OrvaneMobileServicesBase {
public:
    // The arguments are not sent: the client asks for the whole configuration.
    static void _configSync(const std::string& appVer, int lastVer);
    static void _channelPayOrder(int channel, const std::string& goodsid);
    static void _channelPayGetAppVersion(int channel);
    static void _dedeemConsume(const std::string& redeemcode);
    static void _userLogin(const std::string& id, int type, const std::string& name, const std::string& icon);
    static void _userSync(const std::string& archive, int archiveVersion);
    static void _userHeartbeat();
    // {"code", "data", "returnAppLink", "orderid"} to the hub's UserOrder.
    static void _userOrder(const std::string& goodsid, const std::string& activityid);
    static void _userResumepurchase();
    static void _userConsume(const std::string& goodsid, const std::string& orderId);
    static void _userQueryOrder(const std::string& goodsid, const std::string& orderId);
    // {"code": 200 or 4000, "data": true or false} to the hub's UserUploadScore.
    static void _userUploadScore(int score, const std::string& info, const std::string& rankingid);
    static void _userGetUserRank(const std::string& rankingid);
    static void _getActivitiesWithChannel(const std::string& channel, const std::string& language);
    static void _getGameAnoncementsWithChannel(const std::string& channel, const std::string& version,
                                               const std::string& language);
    static void _redeemConsume(const std::string& redeemCode, const std::string& channel);
    // The client sends the logged-in user's id; `clientId` is not used here.
    static void _redeemUserConsume(const std::string& redeemCode, const std::string& channel, const std::string& clientId);
    static void _FeedBackSubmit(const std::string& msg, const std::string& connect, const std::string& docInfo);
    // Android only: nothing happens on the desktop.
    static void _PayValidate(const std::string&, const std::string&, const std::string&, const std::string&, int,
                             const std::string&) {}
    static void _GameInfoUpload(const std::map<std::string, std::string>&) {}
    static void _Serverinfo() {}
    static void _PayrecordSubmit() {}

    // The hub's text for a client answer: code 200 for 1, 4000 for 2, else the result itself.
    static std::string AnswerText(int result, const std::string& text);

    // Test support: the next operation runs the start-up (InitManager) again.
    static void ResetForTests();
};

} // namespace Fenwix
