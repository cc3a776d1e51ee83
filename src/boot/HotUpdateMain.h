// The boot scene's component: turns a started application into a running game. Its start-up
// routine configures the packages, starts analytics for the build's channel, sets up the
// locale and hands over to the content update; the launch routine then checks the shell's ABI
// descriptors, loads the game's modules and loads the game's first scene, which replaces the
// boot scene. Order, console lines and launch steps: docs/BOOT.md. Main thread only.
//
//   {"type": "Fenwix.HotUpdateMain",
//    "fields": {"NextScene": "GameMain", "AddressablesUpdater": {"ref": 2}}}   // in the boot scene
#pragma once

#include "fenwix/Export.h"

#include "fenwix/boot/SystemLanguage.h"
#include "fenwix/content/AddressablesUpdater.h"
#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/Routine.h"
#include "fenwix/engine/content/Content.h"

#include <functional>
#include <string>
#include <vector>

namespace Fenwix {

class FENWIX_API HotUpdateMain final : public Engine::MonoBehaviour {
    ENGINE_TYPE(HotUpdateMain, Engine::MonoBehaviour, "Fenwix.HotUpdateMain")
public:
    // Scene data of the game; the shell reads only NextScene.
    SystemLanguage DefaultLanguage = SystemLanguage::English;
    std::vector<SystemLanguage> SupportedLanguageList;
    // The content key of the game's first scene, loaded at the end of the launch.
    Engine::AssetReference NextScene;
    // The boot screen's content updater (same scene); the start-up hands over to it.
    Engine::Ref<::AddressablesUpdater> AddressablesUpdater;

    // The launch: the "AOTMetadataAssembly" descriptors, then the "HotUpdateDlls" modules,
    // then NextScene (single mode, priority 100). Started by the content update's callback.
    Engine::Routine Launch();

    // Chooses the locale (the stored "LocaleCode", else the device's language), makes sure its
    // package is in persistent storage, falls back to English once when the packages lack its
    // file, applies it and stores it. Uses no field of the component.
    static Engine::Routine SetupLocalization();

    // Loads every asset labelled `key` through the content system, handing each to `callback`
    // as it is loaded, and releases the load once it has completed. Ends when the load does,
    // whatever its outcome.
    Engine::Routine LoadAssemblyAsync(std::string key, std::function<void(const Engine::AssetPtr&)> callback);

    // The start-up routine's analytics template for a channel ("ThinkingAnalytics/...").
    static std::string AnalyticsTemplatePath(const std::string& channel);

protected:
    void Start() override;

private:
    Engine::Routine StartUp();
    static void TrackLaunch(const std::string& step);
};

} // namespace Fenwix
