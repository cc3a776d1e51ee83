/*
 * Runs the content update as two routines joined by a button click. CheckUpdate either runs its
 * callback at once or stores it, with the bundles it found, and ends with the confirmation
 * showing; the click then starts DownloadRemoteBundles, which works from that stored state. A
 * failed check shows a button that starts the check again with the same callback, while a failed
 * download leaves the list and callback in place for another attempt. Each content handle is
 * released on its path and also guarded, because a routine can be dropped while it waits.
 */
#include "fenwix/content/AddressablesUpdater.h"

#include "fenwix/core/Log.h"
#include "fenwix/engine/TypeRegistry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

using Engine::Content;
using Fenwix::Log;
using Engine::ContentHandleBase;

namespace {

constexpr float kMegabyte = 1.0f / 1048576.0f;  // 2^-20, exact in a float

// The handle is given back when the routine's frame goes (stopped, object destroyed) before
// it was released on its path; a second release of a released handle is ignored.
struct ReleaseOnExit {
    ContentHandleBase handle;
    ~ReleaseOnExit() { Content::Release(handle); }
};

// A reference that resolves to nothing is skipped, so a screen may leave panels unset.
void SetActive(const Engine::Ref<Engine::GameObject>& object, bool active) {
    if (auto* o = object.Get()) o->SetActive(active);
}

// Reads the error from the operation, so callers log before they release the handle.
void LogFailure(const char* name, const Engine::ContentOperationBase& op) {
    Log::Error(std::string(name) + " failed: " + op.Error());
}

std::string Join(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

} // namespace

AddressablesUpdater::~AddressablesUpdater() = default;

std::string AddressablesUpdater::FormatFloat(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    // A float times 100 is exact in a double (24 + 7 bits), so an exact half is seen as one and
    // rounded away from zero, as the game's own number formatting does; glibc would round it to
    // even ("0.12" for 0.125).
    const double hundredths = std::fabs(static_cast<double>(value)) * 100.0;
    // Works on the magnitude in hundredths; the sign is put back at the end. 0.125f gives 12.5,
    // floor 12, remainder 0.5, so n is 13 and the text "0.13".
    std::string digits;
    // Below this bound, which is under 2^53, whole hundredths are exact in a double and fit the
    // integer. Larger floats have no fraction left, so the rounding of halves no longer matters.
    if (hundredths < 9.0e15) {
        double whole = std::floor(hundredths);
        auto n = static_cast<std::uint64_t>(whole) + (hundredths - whole >= 0.5 ? 1 : 0);
        digits = std::to_string(n / 100) + "." + std::to_string(n % 100 / 10) + std::to_string(n % 10);
    } else {
        // The largest float has 39 digits before the point, so 64 characters are enough.
        char buffer[64];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(static_cast<double>(value)),
                                       std::chars_format::fixed, 2);
        digits.assign(buffer, ec == std::errc() ? end : buffer);
    }
    // The sign comes from the input, not the rounded digits: -0.001f gives "-0.00".
    return (std::signbit(value) ? "-" : "") + digits;
}

// Both buttons start the same download routine. The listener looks the updater up at click time,
// and the ids are kept so that OnDestroy takes off just these two listeners.
void AddressablesUpdater::Awake() {
    Engine::Ref<AddressablesUpdater> self(this);
    auto startDownload = [self] {
        if (auto* updater = self.Get()) updater->StartCoroutine(updater->DownloadRemoteBundles(), "DownloadRemoteBundles");
    };
    if (auto* button = DownloadConfirmButton.Get()) confirmListener_ = button->onClick().AddListener(startDownload);
    if (auto* button = RetryDownloadButton.Get()) retryListener_ = button->onClick().AddListener(startDownload);
}

void AddressablesUpdater::OnDestroy() {
    if (auto* button = DownloadConfirmButton.Get()) button->onClick().RemoveListener(confirmListener_);
    if (auto* button = RetryDownloadButton.Get()) button->onClick().RemoveListener(retryListener_);
}

void AddressablesUpdater::ShowRetryDownloadInfo(bool active) {
    for (const auto& object : RetryDownloadShowGameObjects) SetActive(object, active);
}

// The callback is copied into the listener and handed to the next check, so it survives any number
// of failed attempts. Without a button the panel still shows, but nothing is wired.
void AddressablesUpdater::SetRetryCheckUpdate(std::function<void()> callback) {
    SetActive(RetryCheckUpdatePanel, true);
    auto* button = RetryCheckUpdateButton.Get();
    if (!button) return;
    // Each failed check comes through here again; without this, a second failure would leave two
    // listeners and one click would start two checks.
    button->onClick().RemoveAllListeners();
    Engine::Ref<AddressablesUpdater> self(this);
    button->onClick().AddListener([self, callback] {
        if (auto* updater = self.Get()) updater->StartCoroutine(updater->CheckUpdate(callback), "CheckUpdate");
    });
}

Engine::Routine AddressablesUpdater::CheckUpdate(std::function<void()> callback) {
    // Clears what an earlier attempt left on screen, since the retry button enters here too.
    SetActive(RetryCheckUpdatePanel, false);
    SetActive(DownloadConfirmPanel, false);
    SetActive(DownloadProgressPanel, false);
    ShowRetryDownloadInfo(false);

    Log::Info(kInitializeName);
    auto init = Content::InitializeAsync();
    ReleaseOnExit initGuard{init};
    co_await init;
    if (!init->Succeeded()) {
        LogFailure(kInitializeName, *init);
        Content::Release(init);
        SetRetryCheckUpdate(callback);
        co_return;
    }
    Content::Release(init);

    Log::Info(kCheckName);
    auto check = Content::CheckForCatalogUpdates();
    ReleaseOnExit checkGuard{check};
    co_await check;
    if (!check->Succeeded()) {
        LogFailure(kCheckName, *check);
        Content::Release(check);
        SetRetryCheckUpdate(callback);
        co_return;
    }
    // Copied out because the handle that holds the result is released next.
    std::vector<std::string> catalogs = check->Result();
    Content::Release(check);

    if (!catalogs.empty()) {
        Log::Info(std::string(kUpdateName) + " " + Join(catalogs, ","));
        auto update = Content::UpdateCatalogs(catalogs);
        ReleaseOnExit updateGuard{update};
        co_await update;
        if (!update->Succeeded()) {
            LogFailure(kUpdateName, *update);
            Content::Release(update);
            SetRetryCheckUpdate(callback);
            co_return;
        }
        Content::Release(update);
    }

    // Every remote bundle of every catalog, by its ".bundle" key, that still has bytes to fetch.
    std::int64_t totalSize = 0;
    for (const auto& locator : Content::ResourceLocators()) {
        for (const auto& key : locator->Keys()) {
            if (!key.ends_with(".bundle")) continue;
            std::vector<Engine::ResourceLocationPtr> locations;
            if (!locator->Locate(key, locations)) continue;
            for (const auto& location : locations) {
                // The prefix also matches "https"; locations inside the build fail it and are not
                // counted.
                if (!location->internalId.starts_with("http") || !location->data) continue;
                std::int64_t size = Content::GetDownloadSize(location);
                // Only a positive size enters both the total and the list, so a total of zero
                // means this scan added no bundle.
                if (size > 0) {
                    totalSize += size;
                    remoteBundleList_.push_back(location);
                    Log::Info("AddressablesUpdater removeBundle\xEF\xBC\x9A " + key);
                }
            }
        }
    }
    // For example, 1572864 bytes times 2^-20 is 1.5, shown as "1.50".
    const float megabytes = static_cast<float>(totalSize) * kMegabyte;
    Log::Info("AddressablesUpdater remoteBundleCount=" + std::to_string(remoteBundleList_.size()) +
              " downloadMB=" + FormatFloat(megabytes));

    if (totalSize == 0) {
        if (callback) callback();
        co_return;
    }
    // This routine ends with the confirmation on screen, so the callback has to wait in the member
    // until the download has succeeded.
    callback_ = std::move(callback);
    if (auto* info = DownloadConfirmInfo.Get()) info->SetArgs(std::vector<std::string>{FormatFloat(megabytes)});
    SetActive(DownloadConfirmPanel, true);
}

// Serves the first attempt and every retry, so it resets the panels and the bar itself and asks
// for the whole stored list each time.
Engine::Routine AddressablesUpdater::DownloadRemoteBundles() {
    SetActive(RetryCheckUpdatePanel, false);
    SetActive(DownloadConfirmPanel, false);
    SetActive(DownloadProgressPanel, true);
    ShowRetryDownloadInfo(false);
    if (auto* slider = DownloadProgressSlider.Get()) slider->SetValue(0.0f);
    auto download = Content::DownloadDependenciesAsync(remoteBundleList_);
    ReleaseOnExit guard{download};
    float smoothed = 0.0f;

    while (!download->IsDone()) {
        auto status = download->GetDownloadStatus();
        // Until a total is known there is nothing to divide by, and the bar stays where it is.
        if (status.totalBytes > 0) {
            float p = static_cast<float>(static_cast<double>(status.downloadedBytes) / static_cast<double>(status.totalBytes));
            // Moves by (p - c)^2 / 10 while behind, never back: the bar lags, most near the end.
            float t = std::clamp((p - smoothed) / 10.0f, 0.0f, 1.0f);
            // With p at 0.5 and the bar at 0, t is 0.05 and the bar moves to 0.025, shown as "2%";
            // the next step at the same p reaches about 0.048, or "4%". The gap is at most 1, so t
            // stays at or below 0.1 and the bar cannot overshoot.
            smoothed = smoothed + (p - smoothed) * t;
            if (auto* slider = DownloadProgressSlider.Get()) slider->SetValue(smoothed);
            if (auto* text = DownloadProgressText.Get()) {
                text->SetText(std::to_string(static_cast<int>(smoothed * 100.0f)) + "%");
            }
            if (auto* info = DownloadProgressInfo.Get()) {
                info->SetArgs(std::vector<std::string>{
                    FormatFloat(static_cast<float>(status.downloadedBytes) * kMegabyte) + "MB/" +
                    FormatFloat(static_cast<float>(status.totalBytes) * kMegabyte) + "MB"});
            }
        }
        // Gives control back between polls; without it the loop would hold the main thread and the
        // bar could not be drawn.
        co_yield nullptr;
    }

    if (!download->Succeeded()) {
        LogFailure(kDownloadName, *download);
        Content::Release(download);
        // The progress panel stays up beside the retry objects.
        ShowRetryDownloadInfo(true);
        co_return;
    }
    Log::Info(std::string(kDownloadName) + " Success");
    Content::Release(download);
    SetActive(DownloadProgressPanel, false);
    // Deactivating ends this routine after this step; the callback is taken out first.
    auto callback = callback_;
    gameObject().SetActive(false);
    if (callback) callback();
}

// The strings are the field names scene data uses, so renaming one breaks scenes that set it.
ENGINE_REGISTER_TYPE(AddressablesUpdater, builder) {
    builder.Field("RetryCheckUpdatePanel", &AddressablesUpdater::RetryCheckUpdatePanel)
        .Field("RetryCheckUpdateButton", &AddressablesUpdater::RetryCheckUpdateButton)
        .Field("DownloadConfirmPanel", &AddressablesUpdater::DownloadConfirmPanel)
        .Field("DownloadConfirmInfo", &AddressablesUpdater::DownloadConfirmInfo)
        .Field("DownloadConfirmButton", &AddressablesUpdater::DownloadConfirmButton)
        .Field("DownloadProgressPanel", &AddressablesUpdater::DownloadProgressPanel)
        .Field("DownloadProgressInfo", &AddressablesUpdater::DownloadProgressInfo)
        .Field("DownloadProgressSlider", &AddressablesUpdater::DownloadProgressSlider)
        .Field("DownloadProgressText", &AddressablesUpdater::DownloadProgressText)
        .Field("RetryDownloadShowGameObjects", &AddressablesUpdater::RetryDownloadShowGameObjects)
        .Field("RetryDownloadButton", &AddressablesUpdater::RetryDownloadButton);
}
