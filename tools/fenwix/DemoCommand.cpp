// fenwix demo GAME_DIR: the package pipeline end to end on the demo's data. Packs the two
// versions below GAME_DIR/data (v1 built in, v2 published), serves v2 from an embedded server on
// 127.0.0.1, runs extraction and update against it headless, and prints a text looked up in the
// updated locale.
#include "Command.h"
#include "UpdatePipeline.h"

#include "fenwix/core/Errors.h"
#include "fenwix/locale/Localization.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageLoader.h"
#include "fenwix/package/PackageWriter.h"

#include <fenwix/BuildSettings.h>
#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

using namespace FenwixTool;
namespace fs = std::filesystem;

struct DemoOptions {
    std::string gameDir;
    std::string appVersion = "0.1.0";
    std::string locale = "en";
    std::string key = "Greeting";
    std::string work;
    bool keep = false;
};

int Run(const DemoOptions& opt) {
    using namespace Fenwix::Package;
    const fs::path data = fs::path(opt.gameDir) / "data";
    if (!fs::is_directory(data / "v1") || !fs::is_directory(data / "v2")) {
        std::fprintf(stderr, "fenwix demo: %s has no data/v1 and data/v2\n", opt.gameDir.c_str());
        return 2;
    }
    const bool ownWork = opt.work.empty();
    const fs::path work = ownWork ? fs::temp_directory_path() / ("fenwix-demo-" + std::to_string(::getpid()))
                                  : fs::path(opt.work);
    fs::remove_all(work / "persistent");

    PackageConfig::HashSalt = PackageConfig::MakeHashSalt(Fenwix::BuildSettings::kHashSaltPrefix, opt.appVersion);
    const std::string published = (work / "server/Update/Tav" / opt.appVersion).string();
    PackageWriter::PackFolder((data / "v1").string(), (work / "streaming").string(), opt.appVersion, opt.appVersion + ".1");
    PackageWriter::PackFolder((data / "v2").string(), published, opt.appVersion, opt.appVersion + ".2");
    std::printf("packed %s/v1 as built-in data (%s.1) and %s/v2 as the published set (%s.2)\n", data.c_str(),
                opt.appVersion.c_str(), data.c_str(), opt.appVersion.c_str());

    httplib::Server server;
    // Connections left idle in keep-alive would hold stop() up for their whole time-out.
    server.set_keep_alive_max_count(1);
    if (!server.set_mount_point("/", (work / "server").string())) {
        throw Fenwix::IOException("cannot serve " + (work / "server").string());
    }
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        throw Fenwix::IOException("cannot bind 127.0.0.1");
    }
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    std::printf("serving the published set at %s\n", url.c_str());

    UpdatePipelineOptions pipeline;
    pipeline.streaming = (work / "streaming").string();
    pipeline.persistent = (work / "persistent").string();
    pipeline.appVersion = opt.appVersion;
    pipeline.updateServers = {url};
    pipeline.locale = opt.locale;
    UpdatePipelineResult result;
    try {
        result = RunUpdatePipeline(pipeline);
    } catch (...) {
        server.stop();
        serving.join();
        throw;
    }
    server.stop();
    serving.join();

    int status = result.updated ? 0 : 1;
    if (result.updated) {
        std::printf("package set %s installed in %s\n", result.packageVersion.c_str(), pipeline.persistent.c_str());
        // The pipeline loaded the locale and reloaded it after the update.
        if (auto text = Fenwix::Locale::Localization::Get(opt.key)) {
            std::printf("%s: %s\n", opt.key.c_str(), text->c_str());
        } else {
            std::fprintf(stderr, "fenwix demo: no text for %s in locale %s\n", opt.key.c_str(), opt.locale.c_str());
            status = 1;
        }
    } else {
        std::fprintf(stderr, "fenwix demo: the update failed\n");
    }
    Fenwix::Package::PackageLoader::Reset();
    if (ownWork && !opt.keep) {
        std::error_code ec;
        fs::remove_all(work, ec);
    }
    return status;
}

const RegisterCommand registered(45, [](CLI::App& app) -> std::function<int()> {
    auto opt = std::make_shared<DemoOptions>();
    auto* cmd = app.add_subcommand("demo", "Pack, serve, extract and update the demo's data, then print an updated text");
    cmd->add_option("GAME_DIR", opt->gameDir, "Demo game folder (with data/v1 and data/v2)")
        ->required()
        ->check(CLI::ExistingDirectory);
    cmd->add_option("--app-version", opt->appVersion, "Application version")->capture_default_str();
    cmd->add_option("--locale", opt->locale, "Locale code of the printed text")->capture_default_str();
    cmd->add_option("--key", opt->key, "Key of the printed text")->capture_default_str();
    cmd->add_option("--work", opt->work, "Folder for the packed sets and persistent data (default: a temporary one)");
    cmd->add_flag("--keep", opt->keep, "Keep the temporary folder");
    return [opt] { return Run(*opt); };
});

} // namespace
