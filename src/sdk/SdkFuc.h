// The game code's one front to the publisher SDK: start-up, login and logout, payment,
// rewarded video and the role reports, each passed to TavSDK or AdManager. Answers come on the
// SDK's Java threads; none reaches the game there. Each goes into a hand-over that the holder
// (the component given to Init) drains once per frame, and the game's callback runs on the
// main loop, inside a routine step of the holder, in the first frame after the answer came:
//
//   Fenwix::SdkFuc::Init(holder, nullptr);
//   Fenwix::SdkFuc::Login("", [](int32_t code, std::string text) { ... });   // next frame
//
// Answers that land while a frame's first phases run (before its frame services) are taken by
// that frame. Each answer is one callback: no queue limit, no coalescing. A null callback drops
// its answer. A callback that throws is logged and the others still run. Codes and texts are
// the SDK's, unchanged. Before Init nothing is sent and no answer comes (HasExit is then an
// InvalidOperationException); Java's errors reach the caller.
//
// While the holder is inactive or gone, answers wait in the hand-over for the next Init.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/Routine.h"
#include "fenwix/sdk/TavSDK.h"

#include <functional>
#include <string_view>

namespace Fenwix {

class FENWIX_API SdkFuc {
public:
    SdkFuc() = delete;
    using Action = std::function<void()>;

    // Fixed by the build. The desktop build behaves as the device build does: its Java side is
    // the bridge's stand-in or a desktop JVM.
#if defined(__ANDROID__)
    static constexpr bool IsAndroid = true;
#else
    static constexpr bool IsAndroid = false;
#endif
    static constexpr bool IsEditor = false;

    // Main loop. Keeps `holder` and starts its drain of the hand-over, then asks the SDK to
    // start; each start-up answer starts the ad centre (on the answering thread). A later Init
    // replaces the holder and asks again. `initedCallback` is kept for the game's signature and
    // never called.
    static void Init(Engine::Ref<Engine::MonoBehaviour> holder, Action initedCallback);
    static void SetLogoutEvent(ResultCallback action);
    static void Logout();
    // `extInfo` is not passed on.
    static void Login(std::string_view extInfo, ResultCallback action);
    static void Pay(const OrderInfo& extInfo, ResultCallback action);
    static void OpenRewardVideoAd(std::string_view adId, ResultCallback action);
    static void OpenSorvikRewardVideoAd(std::string_view cpOrderId, std::string_view suid, std::string_view adId,
                                        ResultCallback action);
    // Write the sub-type into the caller's record, then send it.
    static void CreateRole(RoleInfo& gameRole);
    static void EnterGame(RoleInfo& gameRole);
    static void UpdateRole(RoleInfo& gameRole);
    static bool HasExit();

    // Any thread: `action` runs on the main loop in the holder's routine step of the next frame.
    static void RunKorelMain(Action action);
    // The same delay as a routine of its own: yields once, then runs `action` (if any).
    static Engine::Routine RunKorelMainIE(Action action);

    static Engine::Ref<Engine::MonoBehaviour> Holder();

    // Test support: no holder, nothing waiting, TavSDK and AdManager back to before Init.
    static void ResetForTests();
};

} // namespace Fenwix
