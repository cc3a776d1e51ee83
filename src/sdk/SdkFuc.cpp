#include "fenwix/sdk/SdkFuc.h"

#include "fenwix/base/Guard.h"
#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"
#include "fenwix/sdk/SdkHandOver.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Fenwix {

namespace {

// One holder's drain. A frame service moves what the hand-over holds into `ready` early in each
// frame, so an answer that came between two frames is taken by the next one; the holder's
// routine runs `ready` in that frame's routine phase. Main thread only, but for the hand-over.
struct Drain {
    Engine::Ref<Engine::MonoBehaviour> holder;
    std::vector<SdkFuc::Action> ready;
    bool replaced = false;
};

// Never destroyed: Java's threads may still answer while the process exits.
SdkHandOver& g_handOver = *new SdkHandOver;
std::shared_ptr<Drain> g_drain;

void Deliver(const SdkFuc::Action& action) {
    if (!action) {
        return;
    }
    Base::CallGuarded(action, [](const std::string& error) {
        Engine::Console::LogError("SdkFuc: a result callback failed: " + error);
    });
}

Engine::Routine DrainRoutine(std::shared_ptr<Drain> drain) {
    std::vector<SdkFuc::Action> work;
    for (;;) {
        co_yield nullptr;
        if (drain->replaced) {
            co_return;
        }
        work.swap(drain->ready);
        for (const auto& action : work) {
            Deliver(action);
        }
        work.clear();
    }
}

void StartDrain(Engine::Ref<Engine::MonoBehaviour> holder) {
    auto drain = std::make_shared<Drain>();
    drain->holder = holder;
    if (g_drain) {
        // The old routine ends at its next step; what it had not run yet is the new one's.
        g_drain->replaced = true;
        drain->ready = std::move(g_drain->ready);
    }
    g_drain = drain;
    Engine::Player* player = Engine::Player::Current();
    if (!holder || !player) {
        Engine::Console::LogWarning("SdkFuc.Init: no holder (or no player); answers wait for an Init with one");
        return;
    }
    auto serviceId = std::make_shared<int>(0);
    *serviceId = player->AddFrameService([weak = std::weak_ptr<Drain>(drain), serviceId, player] {
        auto drain = weak.lock();
        if (!drain || drain->replaced) {
            player->RemoveFrameService(*serviceId);
            return;
        }
        g_handOver.TakeInto(drain->ready);
    });
    holder->StartCoroutine(DrainRoutine(drain), "SdkFuc.handOff");
}

// Wraps the game's callback: the Java thread only puts the answer into the hand-over.
ResultCallback Forward(ResultCallback action) {
    auto handler = std::make_shared<const ResultCallback>(std::move(action));
    return [handler](int32_t code, std::string text) {
        SdkFuc::RunKorelMain([handler, code, text = std::move(text)] {
            if (*handler) {
                (*handler)(code, text);
            }
        });
    };
}

// The one start-up answer handler every Init shares. Never destroyed: a Java thread may still
// answer while the process exits.
const ResultCallback& StartUpHandler() {
    static const ResultCallback* handler = new ResultCallback([](int32_t, std::string) { AdManager::Init(); });
    return *handler;
}

} // namespace

void SdkFuc::Init(Engine::Ref<Engine::MonoBehaviour> holder, Action) {
    StartDrain(std::move(holder));
    TavSDK::Init(StartUpHandler());
}

void SdkFuc::SetLogoutEvent(ResultCallback action) {
    TavSDK::SetLogoutEvent(Forward(std::move(action)));
}

void SdkFuc::Logout() {
    TavSDK::Logout();
}

void SdkFuc::Login(std::string_view, ResultCallback action) {
    TavSDK::Login(Forward(std::move(action)));
}

void SdkFuc::Pay(const OrderInfo& extInfo, ResultCallback action) {
    TavSDK::Pay(extInfo, Forward(std::move(action)));
}

void SdkFuc::OpenRewardVideoAd(std::string_view adId, ResultCallback action) {
    AdManager::OpenRewardVideoAd(adId, Forward(std::move(action)));
}

void SdkFuc::OpenSorvikRewardVideoAd(std::string_view cpOrderId, std::string_view suid, std::string_view adId,
                                     ResultCallback action) {
    AdManager::OpenRewardVideoAd(cpOrderId, suid, adId, Forward(std::move(action)));
}

void SdkFuc::CreateRole(RoleInfo& gameRole) {
    gameRole.subType = "roleCreate";
    TavSDK::SubmitInfo(gameRole);
}

void SdkFuc::EnterGame(RoleInfo& gameRole) {
    gameRole.subType = "roleEnter";
    TavSDK::SubmitInfo(gameRole);
}

void SdkFuc::UpdateRole(RoleInfo& gameRole) {
    gameRole.subType = "roleUpgrade";
    TavSDK::SubmitInfo(gameRole);
}

bool SdkFuc::HasExit() {
    return TavSDK::HasGameExit();
}

void SdkFuc::RunKorelMain(Action action) {
    g_handOver.Put(std::move(action));
}

Engine::Routine SdkFuc::RunKorelMainIE(Action action) {
    co_yield nullptr;
    if (action) {
        action();
    }
}

Engine::Ref<Engine::MonoBehaviour> SdkFuc::Holder() {
    return g_drain ? g_drain->holder : Engine::Ref<Engine::MonoBehaviour>();
}

void SdkFuc::ResetForTests() {
    if (g_drain) {
        g_drain->replaced = true;
        g_drain.reset();
    }
    g_handOver.TakeAll();
    TavSDK::ResetForTests();
    AdManager::ResetForTests();
}

} // namespace Fenwix
