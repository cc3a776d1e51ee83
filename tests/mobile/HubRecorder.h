// Subscribes to every event of the mobile SDK's hub and notes each raise as one line,
// "EventName|first|second|...", in order, with the thread it came on. Unsubscribes when it goes.
#pragma once

#include "fenwix/mobile/OrvaneMobileManger.h"

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace MobileTest {

// Turns the hub's raises into text that tests can compare with ==. The constructor passes the
// hub's events to Watch, which subscribes a lambda that formats the arguments through the Text
// overloads and appends to raised. Tests then read Lines() and call Clear() between steps. The
// lambdas capture this, so the object must stay where it is while subscribed, and the destructor
// undoes the subscriptions if the hub is still there.
class HubRecorder {
public:
    explicit HubRecorder(Fenwix::OrvaneMobileManger& hub) : hub_(&hub) {
        auto& h = hub;
// The member's spelling becomes the first field of the line, so expected texts must use the hub's
// own names, such as MGetADIDEvent. An event that is not listed here leaves no trace in the
// record.
#define MOBILE_WATCH(name) Watch(h.name, #name)
        MOBILE_WATCH(MOnAdLoadedEvent); MOBILE_WATCH(MOnAdFailedEvent); MOBILE_WATCH(MOnAdClickedEvent);
        MOBILE_WATCH(MOnInterstitialLoadedEvent); MOBILE_WATCH(MOnInterstitialFailedEvent);
        MOBILE_WATCH(MOnInterstitialDismissedEvent); MOBILE_WATCH(MOnInterstitialShownEvent);
        MOBILE_WATCH(MOnInterstitialClickedEvent); MOBILE_WATCH(MOnRewardedVideoLoadedEvent);
        MOBILE_WATCH(MOnRewardedVideoLoadedCacheEvent); MOBILE_WATCH(MOnRewardedVideoFailedEvent);
        MOBILE_WATCH(MOnRewardedVideoShownEvent); MOBILE_WATCH(MOnRewardedVideoClickedEvent);
        MOBILE_WATCH(MOnRewardedVideoExpiredEvent); MOBILE_WATCH(MOnRewardedVideoFailedToPlayEvent);
        MOBILE_WATCH(MOnRewardedVideoReceivedRewardEvent); MOBILE_WATCH(MOnRewardedVideoClosedEvent);
        MOBILE_WATCH(MOnRewardedInterstitialLoadedEvent); MOBILE_WATCH(MOnRewardedInterstitialLoadedCacheEvent);
        MOBILE_WATCH(MOnRewardedInterstitialFailedEvent); MOBILE_WATCH(MOnRewardedInterstitialShownEvent);
        MOBILE_WATCH(MOnRewardedInterstitialFailedToPlayEvent); MOBILE_WATCH(MOnRewardedInterstitialReceivedRewardEvent);
        MOBILE_WATCH(MOnRewardedInterstitialClosedEvent); MOBILE_WATCH(MOnAppOpenAdLoadedEvent);
        MOBILE_WATCH(MOnAppOpenAdFailedEvent); MOBILE_WATCH(MOnAppOpenAdShownEvent); MOBILE_WATCH(MOnAppOpenAdClosedEvent);
        MOBILE_WATCH(MFacebookLoginDeleteResultEvent); MOBILE_WATCH(MGetADIDEvent); MOBILE_WATCH(MFacebookFriendFinderResultEvent);
        MOBILE_WATCH(MFacebookUploadCompleteEvent); MOBILE_WATCH(MShareCompleteEvent); MOBILE_WATCH(MValidateEvent);
        MOBILE_WATCH(MacknowledgePurchaseEvent); MOBILE_WATCH(MPlayerLeaderboardScoreEvent); MOBILE_WATCH(MsaveGameEvent);
        MOBILE_WATCH(MloadGameEvent); MOBILE_WATCH(MdeleteGameEvent); MOBILE_WATCH(MloadAllGameEvent);
        MOBILE_WATCH(MresolveConflictGameEvent); MOBILE_WATCH(MloginGameEvent); MOBILE_WATCH(MWebviewOpenEvent);
        MOBILE_WATCH(MWebviewCloseEvent); MOBILE_WATCH(MfeedBackSubmitEvent); MOBILE_WATCH(MloginUseFacebookEvent);
        MOBILE_WATCH(MloginUseGoogleEvent); MOBILE_WATCH(MOnConversionDataEvent); MOBILE_WATCH(MOnImpressionDataEvent);
        MOBILE_WATCH(MOnSkuDetailEvent); MOBILE_WATCH(MloginDidCompleteEvent); MOBILE_WATCH(MhasRewardedVideoEvent);
        MOBILE_WATCH(RestoreResultEvent); MOBILE_WATCH(MOnPurchaseEvent); MOBILE_WATCH(MOnPHistoryPurchaseEvent);
        MOBILE_WATCH(MOnPayResultEvent); MOBILE_WATCH(MOnGoogleSignOutEvent);
#undef MOBILE_WATCH
    }
    ~HubRecorder() {
        // Each undo function holds a reference to an event inside the hub, so they run only while
        // hub_ still yields one.
        if (hub_.Get()) {
            for (auto& undo : unsubscribe_) undo();
        }
    }
    // A copy would hold undo functions for the same tokens, while the subscribed lambdas went on
    // writing to the first object.
    HubRecorder(const HubRecorder&) = delete;
    HubRecorder& operator=(const HubRecorder&) = delete;

    struct Raised {
        std::string line;
        std::thread::id thread;
    };
    // Filled in the order of arrival by whichever thread raises, with no lock.
    std::vector<Raised> raised;

    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (const auto& r : raised) out.push_back(r.line);
        return out;
    }
    void Clear() { raised.clear(); }

private:
    static std::string Text(const std::string& s) { return s; }
    // Numeric arguments end up here. %g drops trailing zeros, so 1.0 is written as "1" and 0.5 as
    // "0.5".
    static std::string Text(float f) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", f);
        return buf;
    }
    // Keeps a missing value ("none") apart from an object without entries ("{}").
    static std::string Text(const std::optional<nlohmann::json::object_t>& values) {
        return values ? nlohmann::json(*values).dump() : "none";
    }
    // An order reads orderId/purchaseTime/productId and a semicolon separates orders, as in
    // "o1/t1/p1;o2/t2/p2". No orders give an empty string.
    static std::string Text(const std::vector<Fenwix::OrderiOS>& orders) {
        std::string out;
        for (const auto& o : orders) out += (out.empty() ? "" : ";") + o.orderId + "/" + o.purchaseTime + "/" + o.productId;
        return out;
    }

    template <class... A>
    void Watch(Fenwix::Event<A...>& event, std::string name) {
        auto token = event.Subscribe([this, name](A... args) {
            // Each argument adds its own bar, even when empty: a reward raised with two empty
            // strings and 1 gives "MOnRewardedVideoReceivedRewardEvent|||1".
            std::string line = name;
            ((line += "|" + Text(args)), ...);
            raised.push_back({line, std::this_thread::get_id()});
        });
        // The event is captured by reference because the token belongs to that very object, and
        // the token by value because the local is gone when the function runs.
        unsubscribe_.push_back([&event, token] { event.Unsubscribe(token); });
    }

    Engine::Ref<Fenwix::OrvaneMobileManger> hub_;
    std::vector<std::function<void()>> unsubscribe_;
};

} // namespace MobileTest
