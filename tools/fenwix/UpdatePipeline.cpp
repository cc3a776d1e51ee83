/*
 * Runs package extraction and then the update as a coroutine inside a player that lives only for
 * this call. RunUpdatePipeline checks the options, starts the player, installs the host callbacks
 * and the salt, and subscribes a console display before it starts the routine. The routine writes
 * into a result and a finished flag owned by the caller's frame, and quits the player when it
 * ends. Package settings, the copy method and the tips lookup are shared static state, so the
 * order of the set-up steps matters, and the lookup and subscriptions are undone before returning.
 */
#include "UpdatePipeline.h"

#include "fenwix/base/Guard.h"
#include "fenwix/base/Path.h"
#include "fenwix/base/Url.h"
#include "fenwix/core/Errors.h"
#include "fenwix/core/Log.h"
#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/PlayerPrefs.h"
#include "fenwix/engine/WebRequest.h"
#include "fenwix/locale/Localization.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageConfigBuilder.h"
#include "fenwix/package/PackageExtractor.h"
#include "fenwix/package/PackageHost.h"
#include "fenwix/package/PackageLoader.h"
#include "fenwix/package/PackageNotify.h"
#include "fenwix/package/PackageTips.h"
#include "fenwix/package/PackageUpdater.h"

#include <fenwix/BuildSettings.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace FenwixTool {

namespace {

using namespace Fenwix::Package;
using Fenwix::Locale::Localization;
namespace fs = std::filesystem;

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Returns the server without trailing slashes, because UpdateBases joins it directly with the rest
// of a channel URL. Throws ArgumentException when the text cannot serve as such a prefix.
std::string CheckedServer(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    if (!StartsWith(url, "http://") && !StartsWith(url, "https://")) {
        throw Fenwix::ArgumentException("--update-server must be an http:// or https:// URL, got '" + Base::MaskUrlCredentials(url) + "'");
    }
    // A '?' or '#' would push the path appended later into the query or fragment. The cast keeps
    // bytes from 0x80 up from comparing as negative, and so as control characters, where char is
    // signed.
    for (char c : url) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '?' || c == '#') {
            throw Fenwix::ArgumentException("--update-server holds a character a base URL cannot: '" + Base::MaskUrlCredentials(url) + "'");
        }
    }
    return url;
}

// Whether `path` is `folder` or below it as written (after "." and ".."), links not followed.
bool SpeltInside(const fs::path& path, const fs::path& folder) {
    fs::path p = path.lexically_normal();
    fs::path f = folder.lexically_normal();
    // A trailing slash leaves an empty last component: "/a/b/" would then mismatch "/a/b/c" at
    // that component, so it is dropped first.
    if (!p.has_filename()) p = p.parent_path();
    if (!f.has_filename()) f = f.parent_path();
    // Compares whole components, so "/data/app2" is not inside "/data/app", while a folder counts
    // as inside itself.
    return std::mismatch(f.begin(), f.end(), p.begin(), p.end()).first == f.end();
}

// The extraction empties the persistent package folder and the update replaces files in the
// persistent folder: with the read-only data in it (or it in the read-only data), the set the
// player ships with would be deleted or overwritten. Overlap as written or once links are
// followed both count.
void RefuseOverlappingFolders(const std::string& streaming, const std::string& persistent) {
    std::error_code ec;
    // Both are made absolute so that a relative and an absolute spelling can be compared. This
    // does not need the persistent folder to exist yet.
    const fs::path s = fs::absolute(streaming, ec);
    const fs::path p = fs::absolute(persistent, ec);
    if (Base::IsInsideFolder(s, p) || Base::IsInsideFolder(p, s) || SpeltInside(s, p) || SpeltInside(p, s)) {
        throw Fenwix::ArgumentException("--streaming " + streaming + " and --persistent " + persistent +
                                        " must be separate folders, neither inside the other: the update would "
                                        "delete the read-only data");
    }
}

// Tips and a progress bar on a terminal; plain lines otherwise.
class Display {
public:
    explicit Display(bool quiet) : quiet_(quiet), terminal_(::isatty(STDOUT_FILENO) == 1) {}
    ~Display() { EndBar(); }

    // Ends an open bar first, or the text would land on the bar's own line. A missing or empty
    // text prints nothing and leaves the bar as it is.
    void Tip(const std::optional<std::string>& text, bool isError) {
        if (quiet_ || !text || text->empty()) return;
        EndBar();
        std::printf("%s%s\n", isError ? "error: " : "", text->c_str());
        std::fflush(stdout);
    }
    // Rounds to a whole percent and prints only when that changes: 0.426 becomes 43, and 0.428
    // after it prints nothing.
    void Progress(float value) {
        if (quiet_) return;
        int percent = static_cast<int>(value * 100.0f + 0.5f);
        if (percent < 0) percent = 0;
        if (percent > 100) percent = 100;
        if (percent == last_) return;
        last_ = percent;
        if (terminal_) {
            const int width = 30;
            // Integer division rounds down: 43% fills 12 of the 30 cells, and only 100% fills them
            // all.
            int filled = percent * width / 100;
            // The carriage return redraws the bar in place with no newline, which is why barShown_
            // has to be remembered and the output flushed.
            std::printf("\r[%s%s] %3d%%", std::string(filled, '#').c_str(), std::string(width - filled, ' ').c_str(),
                        percent);
            barShown_ = true;
        } else {
            std::printf("progress %d%%\n", percent);
        }
        std::fflush(stdout);
    }
    // Does nothing when no bar is open, so it can be called repeatedly, as the end of the run and
    // the destructor both do.
    void EndBar() {
        if (barShown_) {
            std::printf("\n");
            barShown_ = false;
        }
    }

private:
    bool quiet_;
    bool terminal_;
    bool barShown_ = false;
    // Starts outside 0 to 100 so that a first report of 0% is printed.
    int last_ = -1;
};

// A locale file that does not read is logged; the pipeline goes on without its texts.
void LoadLocale(const std::function<void()>& load) {
    Base::CallGuarded(load, [](const std::string& why) { Fenwix::Log::Error("Locale: " + why); });
}

// The parameters are references kept across suspensions, so the caller must keep all four alive
// until the routine is done. finished is set only on the two normal ways out; an escaping error
// leaves it false.
Engine::Routine Pipeline(const UpdatePipelineOptions& options, const std::vector<std::string>& servers,
                         UpdatePipelineResult& result, bool& finished) {
    // However the routine ends (an error escaping it ends it too), the player stops with it.
    struct QuitAtEnd {
        ~QuitAtEnd() { Engine::Application::Quit(0); }
    } quitAtEnd;
    if (!options.locale.empty()) {
        // As the boot does: the locale's package comes in first when it is not there yet, so
        // the extraction's own tips are already in that language.
        PackageTips::SetLookup([](std::string_view key) { return Localization::Get(key); });
        // The locale's package is read before the extraction step: a swap cut short is
        // finished first, so it is read from one set.
        (void)PackageExtractor::FinishInterruptedSwap();
        const std::string name = PackageLoader::ResolvePackage(Localization::LocaleFile(options.locale));
        std::error_code ec;
        // An error while looking counts as not there, so the file is then extracted.
        if (!fs::exists(fs::path(options.persistent) / PackageConfig::PackagePath / name, ec)) {
            co_await PackageExtractor::ExtractFile(std::string(PackageConfig::PackagePath) + "/" + name);
        }
        LoadLocale([&] { Localization::SetLocaleCode(options.locale); });
    }
    // The outcome is only recorded here. Without extractOnly the update step is reached either
    // way, so a caller has to look at extracted as well as updated.
    co_await PackageExtractor::ExtractPackage([&](bool ok) { result.extracted = ok; });
    if (options.extractOnly) {
        // No update runs, so updated copies the extraction's outcome and a caller testing both
        // flags sees success. The version comes from the loaded manifest, or is empty when there
        // is none.
        result.updated = result.extracted;
        result.packageVersion = PackageLoader::PackageManifest ? PackageLoader::PackageManifest->Version : "";
        finished = true;
        co_return;
    }
    PackageConfigBuilder::SetUpdateUrl(options.preview);
    // Rewrites the channel's list after SetUpdateUrl and before the update starts. An unset list
    // counts as empty and stays empty, since servers only replace or repeat existing URLs.
    PackageConfig::UpdateUrl = UpdateBases(PackageConfig::UpdateUrl.value_or(std::vector<std::string>{}), servers);
    for (const auto& base : *PackageConfig::UpdateUrl) {
        Fenwix::Log::Info("Update base " + Base::MaskUrlCredentials(base));
    }
    co_await PackageUpdater::UpdatePackage([&](bool ok) { result.updated = ok; });
    if (!options.locale.empty() && Localization::Ready()) {
        // The update may have replaced the locale's package.
        LoadLocale([] { Localization::Reload(); });
    }
    result.packageVersion = PackageConfig::Version;
    finished = true;
}

} // namespace

// Moves the channel's URLs onto the given servers, keeping their paths and order. With servers A
// and B, a single URL kUpdateBaseP + "/x" gives A/x and then B/x. With no servers the list is
// returned unchanged.
std::vector<std::string> UpdateBases(const std::vector<std::string>& channelUrls, const std::vector<std::string>& servers) {
    using namespace Fenwix::BuildSettings;
    if (servers.empty()) {
        return channelUrls;
    }
    struct Known {
        std::string base;
        size_t server;
    };
    // Pairs each known base with the index of the server that takes its place; the first matching
    // base wins.
    const Known known[] = {{kUpdateBaseP, 0}, {kUpdateBaseM1, 0}, {kUpdateBaseM2, 1}};
    std::vector<std::string> out;
    size_t used = 0;
    std::vector<std::string> paths;
    for (const auto& url : channelUrls) {
        bool replaced = false;
        for (const Known& k : known) {
            if (StartsWith(url, k.base)) {
                // With one server given, index 1 falls back to 0, so URLs on kUpdateBaseM2 go to
                // that server too.
                size_t index = k.server < servers.size() ? k.server : 0;
                // Holds one past the highest server index used so far, which is where the loop at
                // the end starts.
                used = std::max(used, index + 1);
                out.push_back(servers[index] + url.substr(k.base.size()));
                paths.push_back(url.substr(k.base.size()));
                replaced = true;
                break;
            }
        }
        // A URL on no known base passes through as it is, and its path is not repeated on further
        // servers.
        if (!replaced) out.push_back(url);
    }
    // Servers past the highest index used get every collected path, appended after the mapped URLs
    // as later entries.
    for (size_t s = used; s < servers.size(); ++s) {
        for (const auto& path : paths) out.push_back(servers[s] + path);
    }
    return out;
}

// Blocks until the player has stopped. Bad options throw ArgumentException before the player is
// started; failures of the extraction or the update come back as false flags in the result.
UpdatePipelineResult RunUpdatePipeline(const UpdatePipelineOptions& options) {
    std::vector<std::string> servers;
    for (const auto& s : options.updateServers) servers.push_back(CheckedServer(s));
    // An empty prefix is allowed and keeps the salt set by RefreshHashSalt.
    if (!options.saltPrefix.empty() && options.saltPrefix.size() != 9) {
        throw Fenwix::ArgumentException("--salt-prefix must be 9 characters, got '" + options.saltPrefix + "'");
    }
    if (options.copyMethod == "direct") {
        PackageExtractor::SetCopyMethod(PackageExtractor::CopyMethod::Direct);
    } else if (options.copyMethod == "web") {
        PackageExtractor::SetCopyMethod(PackageExtractor::CopyMethod::WebRequest);
    } else if (options.copyMethod == "auto") {
        PackageExtractor::SetCopyMethod(PackageExtractor::CopyMethod::Auto);
    } else {
        throw Fenwix::ArgumentException("--copy-method must be auto, direct or web");
    }
    if (!fs::is_directory(options.streaming)) {
        throw Fenwix::ArgumentException("--streaming " + options.streaming + " is not a folder");
    }
    RefuseOverlappingFolders(options.streaming, options.persistent);
    // Zero or a negative value leaves the updater's own timeout in place.
    if (options.requestTimeout > 0) {
        PackageUpdater::SetRequestTimeout(options.requestTimeout);
    }
    PackageUpdater::SetFaultPoint(options.faultPoint);

    Engine::PlayerConfig config;
    config.dataPath = options.streaming;
    config.streamingAssetsPath = options.streaming;
    config.persistentDataPath = options.persistent;
    config.version = options.appVersion;
    config.clock = Engine::ClockMode::RealTime;
    config.targetFrameRate = std::max(0, options.fps); // 0: uncapped
    Engine::Player player(config);
    player.Start();

    // The callbacks ask the engine at each call rather than holding copies, and they are installed
    // after the player has been started with the folders and version they report.
    PackageHost host;
    host.ApplicationVersion = [] { return Engine::Application::Version(); };
    host.PersistentDataPath = [] { return Engine::Application::PersistentDataPath(); };
    host.StreamingAssetsPath = [] { return Engine::Application::StreamingAssetsPath(); };
    host.GetInt = [](std::string_view key, int fallback) { return Engine::PlayerPrefs::GetInt(std::string(key), fallback); };
    host.SetInt = [](std::string_view key, int value) { Engine::PlayerPrefs::SetInt(std::string(key), value); };
    host.SavePreferences = [] { Engine::PlayerPrefs::Save(); };
    PackageHost::Install(std::move(host));
    PackageConfigBuilder::RefreshHashSalt();
    // Must follow RefreshHashSalt so that the salt made from the given prefix is the one left in
    // place.
    if (!options.saltPrefix.empty()) {
        PackageConfig::HashSalt = PackageConfig::MakeHashSalt(options.saltPrefix, options.appVersion);
    }

    Display display(options.quiet);
    // Both handlers hold display by reference, so they have to be unsubscribed before it goes out
    // of scope.
    auto tips = PackageNotify::OnTipsChanged.Subscribe(
        [&](const std::optional<std::string>& text, bool isError) { display.Tip(text, isError); });
    auto progress = PackageNotify::OnProgressChanged.Subscribe([&](float value) { display.Progress(value); });

    // Declared outside the routine because it writes to them while the player runs, and they are
    // read after RunFor returns.
    UpdatePipelineResult result;
    bool finished = false;
    auto object = Engine::GameObject::Create("fenwix update");
    auto component = object->AddComponent<Engine::MonoBehaviour>();
    component->StartCoroutine(Pipeline(options, servers, result, finished), "package pipeline");

    player.RunFor({});
    // Still false when an error escaped the routine or the player stopped early. The result then
    // keeps whatever had been recorded up to that point.
    if (!finished) {
        Fenwix::Log::Error("The player ended before the update reported");
    }
    // The lookup is static and would otherwise outlive this run.
    PackageTips::SetLookup(nullptr);
    PackageNotify::OnTipsChanged.Unsubscribe(tips);
    PackageNotify::OnProgressChanged.Unsubscribe(progress);
    display.EndBar();
    player.Shutdown();
    return result;
}

} // namespace FenwixTool
