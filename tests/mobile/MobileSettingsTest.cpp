// The facade's data side: the settings resource, the Android view of it with the advertising
// JSON, the compact JSON writer, the event-name constants and the small records.
#include "MobileTestSupport.h"

#include "support/ConsoleCapture.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/mobile/AdManagerSettings.h"
#include "fenwix/mobile/AppEventsConstants.h"
#include "fenwix/mobile/CompactJson.h"
#include "fenwix/mobile/OrderAndroid.h"
#include "fenwix/mobile/OrderiOS.h"
#include "fenwix/mobile/OrvaneMobileBase.h"
#include "fenwix/mobile/OrvaneMobileContent.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace MobileTest;
using Fenwix::AdManagerSettings;
using Fenwix::OrvaneMobileContent;

namespace {

// Keeps each entry's text in logged order and drops its type, so a comparison with this list pins
// wording, order and number of messages but not their severity.
std::vector<std::string> Lines(const Engine::ConsoleCapture& console) {
    std::vector<std::string> out;
    for (const auto& e : console.Entries()) out.push_back(e.text);
    return out;
}

// Wraps the fields in a resource of one object with one component. The argument is pasted in
// unescaped, so it must be a complete JSON object: "{}" gives a component whose fields are all
// left out, while text without its braces would make the whole resource unreadable.
std::string Resource(const std::string& fields) {
    return R"({"objects": [{"name": "AdManagerSettings", "components": [{"type": "Fenwix.AdManagerSettings", "fields": )" +
           fields + "}]}]}";
}

} // namespace

// The first Instance() call does the loading, and later calls hand back the same object. The
// capture starts after the player is set up, so it holds only what the read itself logs.
TEST(MobileSettings, LoadedOnTheFirstReadThenKept) {
    auto player = PlayerWithSettings();
    Engine::ConsoleCapture console;
    auto settings = AdManagerSettings::Instance();
    ASSERT_TRUE(settings);
    // The third line marks success: a read that finds no resource logs just the first two.
    EXPECT_EQ(Lines(console), (std::vector<std::string>{"LoadAdManagerSetting....", "LoadAdManagerSetting.... finish",
                                                        "AdManagerSettings Loaded"}));
    EXPECT_EQ(settings->RepeatTime, 90);
    EXPECT_EQ(settings->AndroidGameId, "game-1");
    EXPECT_EQ(settings->AndroidBannerID, (std::vector<std::string>{"b1"}));
    // A list without a value and an empty list are different states and must stay so through
    // loading, because the advertising JSON writes the first as null and the second as [].
    EXPECT_FALSE(settings->AndroidInterstitialID.has_value());
    EXPECT_EQ(settings->AndroidOpenID, std::vector<std::string>{});

    // Clearing first makes silence the proof: a second load would log its lines again even if it
    // ended in an equal object.
    console.Clear();
    EXPECT_TRUE(AdManagerSettings::Instance() == settings);
    EXPECT_TRUE(console.Entries().empty());

    // Kept across scene loads, as one object of the process.
    player->WriteFile("scenes/Next.json", R"({"objects": [{"name": "N"}]})");
    Engine::SceneManager::LoadScene("Next");
    // The scene change gets two frames to take effect, so the checks below run after it and not
    // just after the request.
    player->Frames(2);
    EXPECT_TRUE(AdManagerSettings::Instance() == settings);
    EXPECT_TRUE(console.Entries().empty());
}

// A null in the resource counts as a field left out: umengChannel keeps its default text and does
// not become empty. Lists default to no value, not to an empty list.
TEST(MobileSettings, FieldsTheResourceLeavesOutKeepTheirDefaults) {
    Engine::TestPlayer player;
    player.WriteFile("resources/AdManagerSettings.json", Resource(R"({"AndroidGameId": "g", "umengChannel": null})"));
    auto settings = AdManagerSettings::Instance();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->RepeatTime, 120);
    EXPECT_EQ(settings->umengChannel, "GooglePlay");
    EXPECT_EQ(settings->AndroidFacebookDisplayname, "Android");
    EXPECT_EQ(settings->iOSFacebookDisplayname, "ios");
    EXPECT_EQ(settings->AndroidGameSecret, "");
    EXPECT_FALSE(settings->AndroidBannerID.has_value());
    EXPECT_EQ(settings->AndroidGameId, "g");
}

// A failed load is not remembered. Each pass has its own capture, so the two lines must come from
// that pass's read, which shows that the second read looked for the resource again.
TEST(MobileSettings, AMissingResourceIsNullAndEveryReadTriesAgain) {
    Engine::TestPlayer player;
    for (int read = 0; read < 2; ++read) {
        Engine::ConsoleCapture console;
        EXPECT_FALSE(AdManagerSettings::Instance());
        EXPECT_EQ(Lines(console), (std::vector<std::string>{"LoadAdManagerSetting....", "LoadAdManagerSetting.... finish"}));
    }
    // Once the game folder has it, the next read finds it.
    player.WriteFile("resources/AdManagerSettings.json", Resource(R"({"RepeatTime": 5})"));
    // This call loads the resource and guards the dereference that follows, which reads the object
    // now kept.
    ASSERT_TRUE(AdManagerSettings::Instance());
    EXPECT_EQ(AdManagerSettings::Instance()->RepeatTime, 5);
}

// The resource exists and names the right object but lacks the component, so the read gives null
// and logs exactly one error.
TEST(MobileSettings, AResourceWithoutTheComponentIsRefused) {
    Engine::TestPlayer player;
    player.WriteFile("resources/AdManagerSettings.json", R"({"objects": [{"name": "AdManagerSettings"}]})");
    Engine::ConsoleCapture console;
    EXPECT_FALSE(AdManagerSettings::Instance());
    EXPECT_EQ(console.Count(Engine::LogType::Error, "has no AdManagerSettings"), 1u);
    player.Frames(1);
    // The refused load must leave no object behind in the scene. The frame before this lets any
    // cleanup deferred to the frame's end happen first.
    EXPECT_FALSE(Engine::GameObject::Find("AdManagerSettings"));
}

// The inner block ends the first player while the process goes on. The next read must load from
// the new player's folder and give 7, not the 90 of the ended one; tests sharing a process rely on
// this to stay independent.
TEST(MobileSettings, ASettingsObjectOfAPlayerThatEndedIsNotKept) {
    {
        auto player = PlayerWithSettings();
        ASSERT_TRUE(AdManagerSettings::Instance());
    }
    Engine::TestPlayer next;
    next.WriteFile("resources/AdManagerSettings.json", Resource(R"({"RepeatTime": 7})"));
    ASSERT_TRUE(AdManagerSettings::Instance());
    EXPECT_EQ(AdManagerSettings::Instance()->RepeatTime, 7);
}

// Null and a missing field already leave the default in the settings, so the empty text is the
// case that tests the property's own fallback.
TEST(MobileContent, TheChannelFallsBackWhenEmpty) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"umengChannel": ""})", "GooglePlay"},
        {R"({"umengChannel": null})", "GooglePlay"},
        {R"({})", "GooglePlay"},
        {R"({"umengChannel": "Amazon"})", "Amazon"},
    };
    for (const auto& [fields, channel] : cases) {
        SCOPED_TRACE(fields);
        // A new player for each case, since settings kept from the case before would otherwise
        // answer for this one.
        Engine::TestPlayer player;
        player.WriteFile("resources/AdManagerSettings.json", Resource(fields));
        EXPECT_EQ(OrvaneMobileContent::umengChannel(), channel);
    }
}

TEST(MobileContent, PropertiesReadTheAndroidFields) {
    auto player = PlayerWithSettings();
    EXPECT_EQ(OrvaneMobileContent::Channel(), "GooglePlay");
    EXPECT_EQ(OrvaneMobileContent::Admob_appid(), "admob-1");
    EXPECT_EQ(OrvaneMobileContent::UmengAppid(), "umeng-1");
    EXPECT_EQ(OrvaneMobileContent::PangleAppID(), "pangle-1");
    EXPECT_EQ(OrvaneMobileContent::FacebookAppid(), "fb-1");
    EXPECT_EQ(OrvaneMobileContent::FacebookDisplayName(), "Game");
    EXPECT_EQ(OrvaneMobileContent::FacebookClientToken(), "");
    EXPECT_EQ(OrvaneMobileContent::GameId(), "game-1");
    EXPECT_EQ(OrvaneMobileContent::GameSecret(), "secret-1");
    EXPECT_EQ(OrvaneMobileContent::baseUrl(), "");
    EXPECT_EQ(OrvaneMobileContent::GameServiceOverTime(), 0);
    // Only the length is checked, because the text is a build setting that SetAppsFlyerDevKey can
    // replace.
    EXPECT_EQ(OrvaneMobileContent::APPSFLYER_DEV_KEY().size(), 22u);
}

// With no resource Instance() is null, and the properties must cope with that: texts come back
// empty, the channel still falls back, and the JSON keeps all five keys with null values.
TEST(MobileContent, WithoutSettingsThePropertiesAreEmpty) {
    Engine::TestPlayer player;
    EXPECT_EQ(OrvaneMobileContent::GameId(), "");
    EXPECT_EQ(OrvaneMobileContent::umengChannel(), "GooglePlay");
    EXPECT_EQ(OrvaneMobileContent::AdJsonString(),
              R"({"bannerIds":null,"interstIds":null,"videoIds":null,"rewardedInterstitiaIds":null,"openIds":null})");
}

TEST(MobileContent, TheAdvertisingJsonIsBuiltAndLoggedOnEveryRead) {
    Engine::TestPlayer player;
    player.WriteFile("resources/AdManagerSettings.json",
                     Resource(R"({"AndroidBannerID": ["b1"], "AndroidVideoID": ["v1"], "AndroidOpenID": [],
                                  "AndroidRewardedInterstitialID": []})"));
    // The key order is the property's own: the resource above lists the open ids before the
    // rewarded interstitial ones, yet they come last here. The interstitial list is left out and
    // gives null, while the two empty lists give [].
    const std::string json = R"({"bannerIds":["b1"],"interstIds":null,"videoIds":["v1"],"rewardedInterstitiaIds":[],"openIds":[]})";
    (void)AdManagerSettings::Instance();
    Fenwix::OrvaneMobileBase::isDebug = true;
    // The settings were loaded before this point, so the capture holds no loading messages and the
    // two reads account for every line.
    Engine::ConsoleCapture console;
    EXPECT_EQ(OrvaneMobileContent::AdJsonString(), json);
    EXPECT_EQ(OrvaneMobileContent::AdJsonString(), json);
    // The flag is shared by the whole process, so it goes back off before the comparison; the next
    // read then shows that nothing is logged without it.
    Fenwix::OrvaneMobileBase::isDebug = false;
    EXPECT_EQ(Lines(console), (std::vector<std::string>{"Orvane->json字符串的值" + json, "Orvane->json字符串的值" + json}));
    console.Clear();
    (void)OrvaneMobileContent::AdJsonString();
    EXPECT_TRUE(console.Entries().empty());
}

// The key outlives the test, so the earlier one is put back. The check is an EXPECT, which lets a
// failing run still reach that line.
TEST(MobileContent, TheDevKeyIsASettingOfTheBuild) {
    const std::string before = OrvaneMobileContent::APPSFLYER_DEV_KEY();
    OrvaneMobileContent::SetAppsFlyerDevKey("AbCdEfGhIjKlMnOpQrStUv");
    EXPECT_EQ(OrvaneMobileContent::APPSFLYER_DEV_KEY(), "AbCdEfGhIjKlMnOpQrStUv");
    OrvaneMobileContent::SetAppsFlyerDevKey(before);
}

TEST(MobileCompactJson, QuotesEveryTextAsPrintableAscii) {
    // Code points above U+FFFF become a surrogate pair: F0 9F 98 80 is U+1F600, less 0x10000 is
    // 0xF600, whose upper ten bits give d83d and lower ten de00. An overlong form (C0 AF) and an
    // encoded surrogate (ED A0 80) count as broken, one replacement per byte. The text with a NUL
    // needs its explicit length, or it would end at "nul". "\xFF" and "a" are separate literals
    // because the hex escape would otherwise take in the a.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", R"("plain")"},
        {"", R"("")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"/<>'", R"("/<>'")"},
        {"Zoë", R"("Zo\u00eb")"},
        {"字符串", R"("\u5b57\u7b26\u4e32")"},
        {"\xF0\x9F\x98\x80", R"("\ud83d\ude00")"},
        // Broken UTF-8 still gives JSON: each bad byte is U+FFFD.
        {"\xC3", R"("\ufffd")"},
        {"\xE5\xAD", R"("\ufffd\ufffd")"},
        {"\xC0\xAF", R"("\ufffd\ufffd")"},
        {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"\xFF" "a", R"("\ufffda")"},
    };
    for (const auto& [text, quoted] : cases) {
        SCOPED_TRACE(quoted);
        EXPECT_EQ(Fenwix::CompactJson::Quote(text), quoted);
        // What it writes is JSON that reads back (the broken bytes as U+FFFD).
        EXPECT_TRUE(nlohmann::json::accept(quoted));
    }
}

TEST(MobileCompactJson, ArraysAndObjectsKeepTheirOrder) {
    EXPECT_EQ(Fenwix::CompactJson::Array(std::nullopt), "null");
    EXPECT_EQ(Fenwix::CompactJson::Array(std::vector<std::string>{}), "[]");
    EXPECT_EQ(Fenwix::CompactJson::Array(std::vector<std::string>{"z", "a", "\n"}), R"(["z","a","\n"])");
    EXPECT_EQ(Fenwix::CompactJson::Object({}), "{}");
    // Values go in as finished JSON, so "1" becomes a bare number and a text value must be quoted
    // by the caller first. Only keys are quoted here, and a repeated key is written twice, not
    // merged.
    EXPECT_EQ(Fenwix::CompactJson::Object({{"z", "1"}, {"a", "2"}, {"z", "3"}}), R"({"z":"1","a":"2","z":"3"})");
}

// The strings can't be derived from the constants' names: some carry an fb_ prefix, others such as
// "Contact" have none, and word order may differ. A mistyped one would still compile, so the texts
// are pinned here.
TEST(MobileConstants, EventNamesAndParameters) {
    using C = Fenwix::AppEventsConstants;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {C::EVENT_NAME_ACTIVATED_APP, "fb_mobile_activate_app"},
        {C::EVENT_NAME_SESSION_INTERRUPTIONS, "fb_mobile_app_interruptions"},
        {C::EVENT_NAME_VIEWED_CONTENT, "fb_mobile_content_view"},
        {C::EVENT_NAME_PUSH_TOKEN_OBTAINED, "fb_mobile_obtain_push_token"},
        {C::EVENT_NAME_ACHIEVED_LEVEL, "fb_mobile_level_achieved"},
        {C::EVENT_NAME_SPENT_CREDITS, "fb_mobile_spent_credits"},
        {C::EVENT_NAME_CONTACT, "Contact"},
        {C::EVENT_NAME_CUSTOMIZE_PRODUCT, "CustomizeProduct"},
        {C::EVENT_NAME_AD_CLICK, "AdClick"},
        {C::EVENT_NAME_LIVE_STREAMING_START, "fb_sdk_live_streaming_start"},
        {C::EVENT_NAME_LIVE_STREAMING_UPDATE_STATUS, "fb_sdk_live_streaming_update_status"},
        {C::EVENT_NAME_PRODUCT_CATALOG_UPDATE, "fb_mobile_catalog_update"},
        {C::EVENT_PARAM_LIVE_STREAMING_PREV_STATUS, "live_streaming_prev_status"},
        {C::EVENT_PARAM_CURRENCY, "fb_currency"},
        {C::EVENT_PARAM_SEARCH_string, "fb_search_string"},
        {C::EVENT_PARAM_SOURCE_APPLICATION, "fb_mobile_launch_source"},
        {C::EVENT_PARAM_PACKAGE_FP, "fb_mobile_pckg_fp"},
        {C::EVENT_PARAM_APP_CERT_HASH, "fb_mobile_app_cert_hash"},
        {C::EVENT_PARAM_VALUE_YES, "1"},
        {C::EVENT_PARAM_VALUE_NO, "0"},
        {C::EVENT_PARAM_AD_TYPE, "ad_type"},
        {C::EVENT_PARAM_ORDER_ID, "fb_order_id"},
        {C::EVENT_PARAM_VALUE_TO_SUM, "_valueToSum"},
        {C::EVENT_PARAM_PRODUCT_CUSTOM_LABEL_0, "fb_product_custom_label_0"},
        {C::EVENT_PARAM_PRODUCT_APPLINK_IPHONE_APP_STORE_ID, "fb_product_applink_iphone_app_store_id"},
        {C::EVENT_PARAM_PRODUCT_APPLINK_WINDOWS_PHONE_APP_NAME, "fb_product_applink_windows_phone_app_name"},
    };
    for (const auto& [value, want] : cases) EXPECT_EQ(value, want);
}

TEST(MobileConstants, VersionsRecordsAndTheSceneComponent) {
    EXPECT_EQ(Fenwix::OrvaneMobVersion::Ad_Version, "2.8.0.0");
    EXPECT_EQ(Fenwix::OrvaneMobServicesVersion::Ad_Version, "1.6.0");
    // Declared without braces on purpose of the check: platform is 0 only if the record
    // initializes it itself.
    Fenwix::UserGraph graph;
    EXPECT_EQ(graph.platform, 0);
    EXPECT_EQ(Fenwix::OrvaneMobileBase::PositionName(Fenwix::OrvaneMobileBase::AdPosition::Centered), "Centered");
    // The enumerator's number is the size itself, so code may cast it directly.
    EXPECT_EQ(static_cast<int>(Fenwix::OrvaneMobileBase::AdSize::H_280), 280);

    Engine::TestPlayer player;
    // Game code adds it as any component, and scenes name it.
    auto added = Engine::GameObject::Create("Counter")->AddComponent<Fenwix::OrderAndroid>();
    player.Frames(1);
    // Checked after a frame has run, so the component must have survived its first update and not
    // merely been created.
    EXPECT_TRUE(added);
    player.WriteFile("scenes/Shop.json", R"({"objects": [{"name": "Shop", "components": [{"type": "Fenwix.OrderAndroid"}]}]})");
    Engine::SceneManager::LoadScene("Shop");
    player.Frames(2);
    auto shop = Engine::GameObject::Find("Shop");
    ASSERT_TRUE(shop);
    // The scene gives the component only as text, so this passes only if the type can be found
    // under the name "Fenwix.OrderAndroid".
    EXPECT_TRUE(shop->GetComponent<Fenwix::OrderAndroid>());
}
