// Every operation of the services facade on Android and the one static call on the SDK's API
// class it must make, each argument as Java receives it ("Integer 7", "String abc"). The
// recording back end's test and the JVM's test share it.
#pragma once

#include "fenwix/mobile/OrvaneMobileServicesAndroid.h"

#include <functional>
#include <string>
#include <vector>

namespace ServicesTest {

// Both the recording test and the JVM test loop over these rows. An operation added here also
// needs its method scripted in the recording fixture's list and an entry in the JVM test's event
// map, whose at() throws for a method it lacks.
struct AndroidCase {
    // The Java method name, compared exactly. It need not follow the facade's name: _PayValidate
    // must arrive as googleValidate, and _FeedBackSubmit as feedbackSubmit.
    const char* method;
    std::function<void()> call;
    // Type word, one space, then the value. The JVM test turns the first space into a colon, so
    // each entry needs one; later spaces, as in "String lvl 3", belong to the value.
    std::vector<std::string> args;
};

inline std::vector<AndroidCase> ServicesOperationCases() {
    using Android = Fenwix::OrvaneMobileServicesAndroid;
    // The gameInfoUpload row hands over server before role yet expects role first, so it pins the
    // JSON text to sorted names with the Chinese characters left unescaped. The userSync row
    // expects its JSON to pass through unchanged.
    return {
        {"configSync", [] { Android::_configSync("1.2.0", 7); }, {"String 1.2.0", "Integer 7"}},
        {"channelPayOrder", [] { Android::_channelPayOrder(3, "gem.100"); }, {"Integer 3", "String gem.100"}},
        // The channel goes as decimal text here, unlike everywhere else.
        {"channelPayGetAppVersion", [] { Android::_channelPayGetAppVersion(-12); }, {"String -12"}},
        {"dedeemConsume", [] { Android::_dedeemConsume("CODE-1"); }, {"String CODE-1"}},
        {"userLogin", [] { Android::_userLogin("dev-1", 2, "Ann", "http://i/a.png"); },
         {"String dev-1", "Integer 2", "String Ann", "String http://i/a.png"}},
        {"userSync", [] { Android::_userSync("{\"lv\":3}", 4); }, {"String {\"lv\":3}", "Integer 4"}},
        {"userHeartbeat", [] { Android::_userHeartbeat(); }, {}},
        {"userResumepurchase", [] { Android::_userResumepurchase(); }, {}},
        {"userConsume", [] { Android::_userConsume("gem.100", "FX1"); }, {"String gem.100", "String FX1"}},
        {"userQueryOrder", [] { Android::_userQueryOrder("gem.100", "FX2"); }, {"String gem.100", "String FX2"}},
        {"userUploadScore", [] { Android::_userUploadScore(9000, "lvl 3", "weekly"); },
         {"Integer 9000", "String lvl 3", "String weekly"}},
        {"userGetUserRank", [] { Android::_userGetUserRank("weekly"); }, {"String weekly"}},
        {"getActivitiesWithChannel", [] { Android::_getActivitiesWithChannel("gp", "zh"); }, {"String gp", "String zh"}},
        {"gameAnoncementsWithChannel", [] { Android::_getGameAnoncementsWithChannel("gp", "1.0", "en"); },
         {"String gp", "String 1.0", "String en"}},
        {"redeemConsume", [] { Android::_redeemConsume("R1", "gp"); }, {"String R1", "String gp"}},
        {"redeemUserConsume", [] { Android::_redeemUserConsume("R2", "gp", "c9"); }, {"String R2", "String gp", "String c9"}},
        {"feedbackSubmit", [] { Android::_FeedBackSubmit("bug", "a@b", "doc"); }, {"String bug", "String a@b", "String doc"}},
        {"googleValidate", [] { Android::_PayValidate("tok", "GPA.1", "sku1", "0.99", 1, "act"); },
         {"String tok", "String GPA.1", "String sku1", "String 0.99", "Integer 1", "String act"}},
        {"gameInfoUpload", [] { Android::_GameInfoUpload({{"server", "s1"}, {"role", "名字"}}); },
         {R"(String {"role":"名字","server":"s1"})"}},
        {"Serverinfo", [] { Android::_Serverinfo(); }, {}},
    };
}

} // namespace ServicesTest
