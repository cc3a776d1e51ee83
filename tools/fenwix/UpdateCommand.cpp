// fenwix update: the package pipeline headless, exactly as game code runs it: extraction from
// the streaming folder, the channel's update URLs on the given servers, the update. Exit status
// 0 when the extraction and the update reported success, 1 otherwise, 2 for usage errors.
#include "Command.h"
#include "UpdatePipeline.h"

#include "fenwix/core/Errors.h"
#include "fenwix/engine/WebRequest.h"
#include "fenwix/package/PackageUpdater.h"

#include <cstdio>
#include <memory>

namespace {

using namespace FenwixTool;

int Run(const UpdatePipelineOptions& options) {
    UpdatePipelineResult result;
    try {
        result = RunUpdatePipeline(options);
    } catch (const Fenwix::ArgumentException& e) {
        std::fprintf(stderr, "fenwix update: %s\n", e.what());
        return 2;
    }
    if (!result.extracted) {
        // The set is not whole: the lock stays and the next start extracts again.
        std::fprintf(stderr, "fenwix update: extraction failed\n");
        return 1;
    }
    if (!result.updated) {
        std::fprintf(stderr, "fenwix update: update failed\n");
        return 1;
    }
    std::printf("package set %s is up to date\n", result.packageVersion.c_str());
    return 0;
}

const RegisterCommand registered(40, [](CLI::App& app) -> std::function<int()> {
    auto options = std::make_shared<UpdatePipelineOptions>();
    auto* cmd = app.add_subcommand("update", "Extract the built-in package set and update it from update servers, headless");
    cmd->add_option("--streaming", options->streaming, "Read-only data folder (Packages/, Packages.manifest)")
        ->required();
    cmd->add_option("--persistent", options->persistent, "Persistent data folder the set is kept in")->required();
    cmd->add_option("--app-version", options->appVersion, "Installed application version")->required();
    cmd->add_option("--update-server", options->updateServers,
                    "Update server (scheme, host and port) in place of the channel's; give it twice for a second one")
        ->required()
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    cmd->add_flag("--preview", options->preview, "Use the servers' Preview folder");
    auto caFile = std::make_shared<std::string>();
    cmd->add_option("--ca-file", *caFile, "PEM bundle of the certificate authorities https servers are checked against (default: the system's)")
        ->check(CLI::ExistingFile);
    cmd->add_option("--salt-prefix", options->saltPrefix, "Salt prefix, 9 ASCII characters (default: the build's)");
    cmd->add_option("--locale", options->locale, "Locale code of the tips");
    cmd->add_option("--copy-method", options->copyMethod,
                    "How files leave the streaming folder: auto, direct, or web (as on Android)")
        ->capture_default_str();
    cmd->add_option("--timeout", options->requestTimeout, "Seconds without data after which a download attempt fails (default 10); also the whole limit of the small hash and manifest requests");
    cmd->add_flag("--quiet", options->quiet, "No tips or progress on standard output");
    cmd->add_flag("--extract-only", options->extractOnly, "Stop after the extraction (exit 0 when it succeeded)");
    cmd->add_flag_callback("--full-check", [] { Fenwix::Package::PackageUpdater::SetFullCheck(true); },
                           "Hash every unchanged package in full instead of trusting the digests remembered by file identity");
    // Crash tests: SIGKILL at a named point of the swap ("name" or "name:count", see
    // docs/PACKAGES.md). Not shown in the help.
    cmd->add_option("--fault-point", options->faultPoint, "")->group("");
    // Headless there is no display to pace: uncapped, a frame costs only its work, so the one
    // file the extractor copies per frame is not held to a frame rate.
    options->fps = 0;
    cmd->add_option("--fps", options->fps,
                    "The player's target frame rate; 0 (the default) runs uncapped, as fast as the frames' work allows")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    return [options, caFile] {
        if (options->updateServers.size() > 2) {
            std::fprintf(stderr, "fenwix update: at most two --update-server\n");
            return 2;
        }
        Engine::WebRequestManager::SetCaFile(*caFile);
        // The process ends with the update: the packages it replaces are freed by the next
        // start, not waited for at its exit.
        Fenwix::Package::PackageUpdater::SetFreeReplacedAtNextStart(true);
        return Run(*options);
    };
});

} // namespace
