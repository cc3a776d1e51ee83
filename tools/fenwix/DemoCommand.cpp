// fenwix demo GAME_DIR: the package pipeline end to end on the demo's data, then the whole game
// start. Packs the two versions below GAME_DIR/data (v1 built in, v2 published), serves v2 from
// an embedded server on 127.0.0.1, runs extraction and update against it headless, and prints a
// text looked up in the updated locale. Then builds and signs GAME_DIR/content with the game's
// module and the shell's descriptor, serves it from the same server, starts an ingest server,
// and plays the game folder in a child `fenwix play` from the splash to the game's first scene,
// the download confirmed by a scripted click. Every server is stopped before it returns.
#include "Command.h"
#include "UpdatePipeline.h"

#include "fenwix/base/File.h"
#include "fenwix/core/Errors.h"
#include "fenwix/engine/content/ContentBuilder.h"
#include "fenwix/engine/content/ContentSigning.h"
#include "fenwix/engine/hotupdate/Abi.h"
#include "fenwix/locale/Localization.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageLoader.h"
#include "fenwix/package/PackageWriter.h"

#include <fenwix/BuildSettings.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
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
    std::string module;     // the game's module; default demo_game.so beside the tool
    bool manualClock = false;
    double seconds = 25;    // the game's run at most
    bool keep = false;
    bool game = true;
};

// A child process of this very program, ended with this one should it be killed; -1 when it
// cannot start.
pid_t SpawnSelf(const std::vector<std::string>& args) {
    static const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(self.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        ::execv(self.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

int WaitChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// A port free on 127.0.0.1 just now, for a server in a child process.
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = -1;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    if (fd >= 0) ::close(fd);
    return port;
}

bool WaitHealthy(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(1);
    for (int i = 0; i < 100; ++i) {
        if (auto res = client.Get("/health-check"); res && res->status == 200) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The analytics template of the game folder, sending to the ingest server (either channel's name).
std::string AnalyticsTemplate(const std::string& server) {
    return R"({"objects": [{"name": "ThinkingAnalytics", "components": [
  {"type": "ThinkingAnalytics.ThinkingAnalyticsAPI", "fields": {"isEditorTrack": false, "tokens": [
    {"appid": "fenwix-demo", "serverUrl": ")" + server + R"(", "mode": "NORMAL", "timeZone": "UTC", "timeZoneId": ""}]}},
  {"type": "Fenwix.ThinkingAnalyticsInitializer", "fields": {"ServerList": [")" + server + R"("], "ingestAuthSecret": ""}}
]}]})";
}

void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    if (auto error = Base::WriteFileAtomically(file.string(), text); !error.empty()) throw Fenwix::IOException(error);
}

// The whole start against the running server at `url` (serving work/server).
int PlayGame(const DemoOptions& opt, const fs::path& work, const std::string& url) {
    const fs::path gameDir(opt.gameDir);
    const fs::path module = opt.module.empty() ? fs::read_symlink("/proc/self/exe").parent_path() / "demo_game.so"
                                               : fs::path(opt.module);
    if (!fs::is_regular_file(module)) {
        std::fprintf(stderr, "fenwix demo: no game module at %s (build the fenwix_demo_game target)\n", module.c_str());
        return 2;
    }
    // The content source as the game team's build leaves it: the module and the descriptor of
    // the shell it was built for beside the assets.
    const fs::path source = work / "content-source";
    fs::remove_all(source);
    fs::copy(gameDir / "content", source, fs::copy_options::recursive);
    fs::create_directories(source / "modules");
    fs::copy_file(module, source / "modules" / "demo_game.so", fs::copy_options::overwrite_existing);
    auto descriptor = Engine::HotUpdate::AbiDescriptor::RunningShell();
    descriptor.name = "Fenwix";
    Write(source / "abi" / "Fenwix.json", descriptor.ToJson());
    const auto keys = Engine::ContentSigning::GenerateKeyPair();
    Engine::ContentBuildOptions build;
    build.source = source.string();
    build.output = (work / "server" / "content").string();
    build.remoteUrl = url + "/content";
    build.signingKeyPem = keys.privatePem;
    auto built = Engine::BuildContent(build);
    // The public half, for playing the folder again later (`fenwix play --content-key`).
    Write(work / "content-key.pub", keys.publicHex + "\n");
    std::printf("built and signed the game's content (%zu files), served at %s/content\n", built.files.size(), url.c_str());

    // The game folder: the demo's scenes, its built-in data, analytics sending to the ingest server.
    const fs::path game = work / "game";
    fs::remove_all(game);
    fs::remove_all(work / "game-persistent");
    fs::create_directories(game);
    fs::copy_file(gameDir / "game.json", game / "game.json");
    for (const char* folder : {"scenes", "templates"}) {
        if (fs::is_directory(gameDir / folder)) fs::copy(gameDir / folder, game / folder, fs::copy_options::recursive);
    }
    Fenwix::Package::PackageWriter::PackFolder((gameDir / "data" / "v2").string(), (game / "streaming").string(),
                                               opt.appVersion, opt.appVersion + ".2");
    const int ingestPort = FreePort();
    const std::string ingestUrl = "http://127.0.0.1:" + std::to_string(ingestPort);
    for (const char* name : {"TavThinkingAnalytics", "ThinkingAnalytics"}) {
        Write(game / "resources" / "ThinkingAnalytics" / (std::string(name) + ".json"), AnalyticsTemplate(ingestUrl));
    }

    fs::remove(work / "ingest.db");
    pid_t ingest = SpawnSelf({"ingest", "serve", "--db", (work / "ingest.db").string(), "--host", "127.0.0.1", "--port",
                              std::to_string(ingestPort), "--quiet"});
    if (ingest < 0 || !WaitHealthy(ingestPort)) {
        if (ingest > 0) {
            ::kill(ingest, SIGTERM);
            WaitChild(ingest);
        }
        std::fprintf(stderr, "fenwix demo: the ingest server did not start\n");
        return 1;
    }
    std::printf("ingest server at %s\n", ingestUrl.c_str());
    std::vector<std::string> play = {"play", game.string(), "--scene", "Splash", "--persistent",
                                     (work / "game-persistent").string(), "--catalog", url + "/content/catalog.json",
                                     "--content-key", keys.publicHex, "--click", "Confirm",
                                     // The game's module quits once its scene runs; a boot that never gets there fails.
                                     "--expect-quit"};
    // Game time in fixed steps runs ahead of the downloads: a frame limit bounds that run instead.
    if (opt.manualClock) {
        play.insert(play.end(), {"--manual-clock", "--frames", std::to_string(static_cast<long long>(opt.seconds * 20000))});
    } else {
        play.insert(play.end(), {"--seconds", std::to_string(opt.seconds)});
    }
    pid_t player = SpawnSelf(play);
    int status = player < 0 ? 1 : WaitChild(player);
    ::kill(ingest, SIGTERM);
    WaitChild(ingest);
    return status;
}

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
    struct StopOnExit {
        httplib::Server& server;
        std::thread& serving;
        ~StopOnExit() {
            server.stop();
            serving.join();
        }
    } stop{server, serving};
    result = RunUpdatePipeline(pipeline);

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
    if (status == 0 && opt.game) status = PlayGame(opt, work, url);
    if (ownWork && !opt.keep) {
        std::error_code ec;
        fs::remove_all(work, ec);
    }
    return status;
}

const RegisterCommand registered(45, [](CLI::App& app) -> std::function<int()> {
    auto opt = std::make_shared<DemoOptions>();
    auto* cmd = app.add_subcommand("demo", "Pack, serve and update the demo's data, then start the game from the splash to its first scene");
    cmd->add_option("GAME_DIR", opt->gameDir, "Demo game folder (with data/v1 and data/v2)")
        ->required()
        ->check(CLI::ExistingDirectory);
    cmd->add_option("--app-version", opt->appVersion, "Application version")->capture_default_str();
    cmd->add_option("--locale", opt->locale, "Locale code of the printed text")->capture_default_str();
    cmd->add_option("--key", opt->key, "Key of the printed text")->capture_default_str();
    cmd->add_option("--work", opt->work, "Folder for the packed sets and persistent data (default: a temporary one)");
    cmd->add_flag("--keep", opt->keep, "Keep the temporary folder");
    cmd->add_flag("!--no-game", opt->game, "Only the package pipeline, not the game's start");
    cmd->add_option("--module", opt->module, "The game's module (default: demo_game.so beside this program)");
    cmd->add_flag("--manual-clock", opt->manualClock, "Play with game time in fixed steps, as fast as possible");
    cmd->add_option("--seconds", opt->seconds, "Stop the game after this many seconds")->capture_default_str();
    return [opt] { return Run(*opt); };
});

} // namespace
