// The boot screen's content update: initialises the content system, checks and applies catalog
// updates, finds the remote bundles still to download, asks the player to confirm the size in
// MB, downloads with a smoothed progress bar, and offers a retry after every failure. The
// callback runs once the content is complete (at once when nothing is to be downloaded).
//
//   co_await updater->CheckUpdate([this] { StartGame(); });   // nested in the boot routine
//
// The UI fields are references to objects of the same screen, set in its scene file as
// {"ref": id} (RetryDownloadShowGameObjects as an array of them); the texts come from the keys
// the LocalizedText components carry, the updater gives only the arguments. Built by code, the
// fields are set while the object is still inactive: the buttons are wired when it wakes.
// Log lines and frame rules: docs/CONTENT.md, "The content updater". Main thread only.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/Routine.h"
#include "fenwix/engine/content/Content.h"
#include "fenwix/engine/ui/Button.h"
#include "fenwix/engine/ui/Slider.h"
#include "fenwix/engine/ui/Text.h"
#include "fenwix/locale/LocalizedText.h"

#include <functional>
#include <string>
#include <vector>

class FENWIX_API AddressablesUpdater : public Engine::MonoBehaviour {
    ENGINE_TYPE(AddressablesUpdater, Engine::MonoBehaviour, "AddressablesUpdater")

    // The names of the four content operations at the start of their log lines.
    static constexpr const char* kInitializeName = "Content.InitializeAsync";
    static constexpr const char* kCheckName = "Content.CheckForCatalogUpdates";
    static constexpr const char* kUpdateName = "Content.UpdateCatalogs";
    static constexpr const char* kDownloadName = "Content.DownloadDependenciesAsync";

    ~AddressablesUpdater() override;

    Engine::Ref<Engine::GameObject> RetryCheckUpdatePanel;
    Engine::Ref<Engine::UI::Button> RetryCheckUpdateButton;
    Engine::Ref<Engine::GameObject> DownloadConfirmPanel;
    Engine::Ref<Fenwix::Locale::LocalizedText> DownloadConfirmInfo;  // gets the size in MB
    Engine::Ref<Engine::UI::Button> DownloadConfirmButton;
    Engine::Ref<Engine::GameObject> DownloadProgressPanel;
    Engine::Ref<Fenwix::Locale::LocalizedText> DownloadProgressInfo;  // gets "x.xxMB/y.yyMB"
    Engine::Ref<Engine::UI::Slider> DownloadProgressSlider;
    Engine::Ref<Engine::UI::Text> DownloadProgressText;               // "n%"
    std::vector<Engine::Ref<Engine::GameObject>> RetryDownloadShowGameObjects;
    Engine::Ref<Engine::UI::Button> RetryDownloadButton;

    // The check: hides every panel, then initialise, check, update, scan. Ends with the
    // callback run (nothing to download), the confirmation shown, or the check retry shown.
    Engine::Routine CheckUpdate(std::function<void()> callback);

    // The remote bundles the check found (kept for retries; never emptied).
    const std::vector<Engine::ResourceLocationPtr>& RemoteBundles() const { return remoteBundleList_; }

    // Internal steps, public for the boot screen's tests.
    // The download of RemoteBundles(), which the confirm and retry buttons start.
    Engine::Routine DownloadRemoteBundles();
    // Shows the check retry: one listener on its button, which runs the check again.
    void SetRetryCheckUpdate(std::function<void()> callback);
    void ShowRetryDownloadInfo(bool active);
    // Fixed point, two decimals, "." and no grouping, whatever the locale: 1.5f -> "1.50".
    static std::string FormatFloat(float value);

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    std::vector<Engine::ResourceLocationPtr> remoteBundleList_;
    std::function<void()> callback_;
    int confirmListener_ = 0;
    int retryListener_ = 0;
};
