// The content update as a game's boot screen runs it, headless, with a progress bar.
#include "ContentCommand.h"

#include "fenwix/engine/Player.h"
#include "fenwix/engine/content/Content.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace FenwixTool {

namespace fs = std::filesystem;

namespace {

// Runs the content update as a chain of asynchronous operations on a headless player: initialise,
// check the catalogs, update them if needed, then size and download the missing bundles.
// RunContentUpdate builds the player, configures the content system and blocks in RunFor, while
// Run's callbacks start the next step when the last one completes. The chain ends with
// RequestQuit, 0 for current content and 1 after Fail, whose text is printed once the player has
// stopped. Between callbacks the frame service polls the download and redraws the bar.
class Bar {
public:
    explicit Bar(bool quiet) : quiet_(quiet), terminal_(::isatty(STDOUT_FILENO) == 1) {}
    void Show(const Engine::DownloadStatus& status) {
        if (quiet_ || status.totalBytes == 0) return;
        int percent = static_cast<int>(status.Percent() * 100.0f);
        // A log file gets a line per tenth, a terminal the moving bar.
        if (!terminal_ && percent / 10 == last_ / 10) return;
        if (terminal_ && percent == last_) return;
        last_ = percent;
        constexpr int width = 40;
        int filled = percent * width / 100;
        std::printf("%s[%s%s] %3d%% %.2f/%.2f MB%s", terminal_ ? "\r" : "", std::string(filled, '#').c_str(),
                    std::string(width - filled, ' ').c_str(), percent, status.downloadedBytes / 1048576.0,
                    status.totalBytes / 1048576.0, terminal_ ? "" : "\n");
        std::fflush(stdout);
    }
    void End() {
        if (!quiet_ && terminal_ && last_ >= 0) std::printf("\n");
    }

private:
    bool quiet_;
    bool terminal_;
    // Below any real percentage, so a terminal draws 0% at once; since -1 / 10 is 0, a log's first
    // line waits for 10% or more.
    int last_ = -1;
};

struct Run {
    // Must be set before Start, since the chain ends by calling RequestQuit through it.
    Engine::Player* player = nullptr;
    Bar bar;
    std::string error;
    // A member, unlike the handles the other steps capture, because Frame polls it too; empty
    // until Scan starts a download.
    Engine::ContentHandle<std::uint64_t> download;

    explicit Run(bool quiet) : bar(quiet) {}

    void Fail(Engine::ContentOperationBase& op) {
        error = op.DebugName() + " failed: " + op.Error();
        player->RequestQuit(1);
    }

    void Start() {
        auto init = Engine::Content::InitializeAsync();
        init->Subscribe([this, init](Engine::ContentOperationBase& op) {
            Engine::Content::Release(init);
            if (!op.Succeeded()) return Fail(op);
            Check();
        });
    }

    void Check() {
        auto check = Engine::Content::CheckForCatalogUpdates();
        check->Subscribe([this, check](Engine::ContentOperationBase& op) {
            // Copied out before the release, so the list stays usable for UpdateCatalogs.
            auto ids = check->Result();
            Engine::Content::Release(check);
            if (!op.Succeeded()) return Fail(op);
            // A current catalog doesn't mean its bundles are in the cache, so the scan still runs.
            if (ids.empty()) return Scan();
            std::string joined;
            for (const auto& id : ids) joined += (joined.empty() ? "" : ",") + id;
            std::printf("catalog update: %s\n", joined.c_str());
            auto update = Engine::Content::UpdateCatalogs(ids);
            update->Subscribe([this, update](Engine::ContentOperationBase& op) {
                Engine::Content::Release(update);
                if (!op.Succeeded()) return Fail(op);
                Scan();
            });
        });
    }

    // Collects the remote bundles with bytes still to fetch. It reads the live locators, so it
    // must run after any catalog update, or it would size the old catalog's bundles.
    void Scan() {
        std::vector<Engine::ResourceLocationPtr> remote;
        std::int64_t total = 0;
        for (const auto& locator : Engine::Content::ResourceLocators()) {
            for (const auto& key : locator->Keys()) {
                if (!key.ends_with(".bundle")) continue;
                std::vector<Engine::ResourceLocationPtr> found;
                locator->Locate(key, found);
                for (const auto& loc : found) {
                    // The prefix is tested on the transformed id, not the stored one, and also
                    // takes https; a local path fails it.
                    if (Engine::Content::TransformInternalId(*loc).rfind("http", 0) != 0 || !loc->data) continue;
                    auto size = Engine::Content::GetDownloadSize(loc);
                    if (size > 0) {
                        total += size;
                        remote.push_back(loc);
                    }
                }
            }
        }
        std::printf("download size: %lld bytes (%.2f MB) in %zu bundles\n", static_cast<long long>(total),
                    static_cast<double>(total) / 1048576.0, remote.size());
        if (total == 0) {
            std::printf("content is current\n");
            player->RequestQuit(0);
            return;
        }
        download = Engine::Content::DownloadDependenciesAsync(remote);
        download->Subscribe([this](Engine::ContentOperationBase& op) {
            // Frame stops drawing once the operation is done, so the final state is drawn here,
            // before End closes the line for the messages that follow.
            bar.Show(op.GetDownloadStatus());
            bar.End();
            Engine::Content::Release(download);
            if (!op.Succeeded()) return Fail(op);
            std::printf("content is current\n");
            player->RequestQuit(0);
        });
    }

    void Frame() {
        if (download && !download->IsDone()) bar.Show(download->GetDownloadStatus());
    }
};

} // namespace

int RunContentUpdate(const ContentUpdateOptions& options) {
    std::error_code ec;
    fs::create_directories(options.cache, ec);
    // The player's own folders stay out of the cache, so the cache holds content alone.
    std::string scratch = (fs::temp_directory_path() / ("fenwix-content-update-" + std::to_string(::getpid()))).string();
    fs::create_directories(scratch, ec);
    int code = 1;
    std::string error;
    {
        // This block ends the player's life before the scratch folder it uses is removed.
        Engine::PlayerConfig config;
        config.dataPath = scratch;
        config.persistentDataPath = scratch + "/persistent";
        config.deviceUniqueIdentifier = "fenwix-content-update";
        config.clock = Engine::ClockMode::RealTime;
        config.targetFrameRate = options.fps;
        Engine::Player player(config);
        player.Start();
        Engine::ContentSettings settings;
        settings.remoteCatalogUrl = options.catalogUrl;
        settings.cacheFolder = options.cache;
        settings.stallTimeoutSeconds = options.stallTimeout;
        Engine::Content::Configure(settings);
        // A key given as empty text still reaches SetPublicKey instead of counting as no key.
        if (options.publicKeyGiven) {
            try {
                Engine::Content::SetPublicKey(options.publicKey);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "fenwix content update: %s\n", e.what());
                fs::remove_all(scratch, ec);
                return 1;
            }
        }
        // Captured by reference in the player's frame service, so it must stay in place until
        // RunFor has returned.
        Run run(options.quiet);
        run.player = &player;
        player.AddFrameService([&run] { run.Frame(); });
        run.Start();
        code = player.RunFor({});
        error = run.error;
        Engine::Content::Shutdown();
    }
    fs::remove_all(scratch, ec);
    if (code != 0) {
        // The text is empty when the player stopped with a non-zero code without passing through
        // Fail.
        std::fprintf(stderr, "fenwix content update: %s\n", error.empty() ? "the player ended early" : error.c_str());
        return 1;
    }
    return 0;
}

} // namespace FenwixTool
