// fenwix play GAME_DIR: runs a game folder in the headless desktop player.
#include "Command.h"

#include "fenwix/core/Log.h"
#include "fenwix/core/StaticFileLogger.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/content/Content.h"
#include "fenwix/engine/ui/Button.h"
#include "fenwix/engine/java/JniBackend.h"
#include "fenwix/engine/java/StandInBackend.h"
#include "fenwix/sdk/TavStandIn.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>
#include <string>

namespace {

struct PlayOptions {
    std::string gameDir;
    double seconds = 0;
    long long frames = 0;
    std::string scene;
    std::string logFile;
    std::string persistent;
    int fps = 0;
    bool manualClock = false;
    std::string java = "stand-in";
    std::vector<std::string> classPath;
    std::vector<std::string> clicks;   // OBJECT[@SECONDS]
    std::string catalogUrl;
    std::string contentKey;
    bool expectQuit = false;
};

// A scripted press: from `at` seconds of game time on, the first frame in which an active
// object of that name has a Button that takes the press.
struct ScriptedClick {
    std::string object;
    double at = 0;
    bool done = false;
};

std::optional<ScriptedClick> ParseClick(const std::string& text) {
    ScriptedClick click;
    const auto sep = text.rfind('@');
    click.object = text.substr(0, sep);
    if (sep != std::string::npos) {
        try {
            size_t used = 0;
            click.at = std::stod(text.substr(sep + 1), &used);
            if (used != text.size() - sep - 1 || click.at < 0) return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    if (click.object.empty()) return std::nullopt;
    return click;
}

void PressDue(std::vector<ScriptedClick>& clicks) {
    for (auto& click : clicks) {
        if (click.done || Engine::Time::TimeSinceStart() < click.at) continue;
        auto object = Engine::GameObject::Find(click.object);
        auto button = object ? object->GetComponent<Engine::UI::Button>() : nullptr;
        if (button && button->Click()) {
            click.done = true;
            Fenwix::Log::Info("Clicked", click.object);
        }
    }
}

// The game's Java calls go to a recording stand-in (knowing the publisher SDK) unless a JVM is asked for.
bool UseJavaBridge(const PlayOptions& opt) {
    try {
        if (opt.java == "jvm") {
            Engine::Java::JvmOptions jvm;
            jvm.classPath = opt.classPath;
            Engine::Java::Bridge::Use(Engine::Java::JniBackend::Start(jvm));
        } else {
            auto standIn = Engine::Java::StandInBackend::Create();
            // The publisher SDK answers there as its Java stand-ins do under --java jvm.
            static std::unique_ptr<Fenwix::TavStandIn> publisher;
            publisher = std::make_unique<Fenwix::TavStandIn>(standIn);
            Engine::Java::Bridge::Use(standIn);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fenwix play: %s\n", e.what());
        return false;
    }
    Fenwix::Log::Info("Java bridge:", opt.java);
    return true;
}

int RunPlay(const PlayOptions& opt) {
    namespace fs = std::filesystem;
    if (!fs::is_directory(opt.gameDir)) {
        std::fprintf(stderr, "fenwix play: %s is not a game folder\n", opt.gameDir.c_str());
        return 2;
    }

    std::shared_ptr<Fenwix::StaticFileLogger> fileLogger;
    if (!opt.logFile.empty()) {
        fileLogger = std::make_shared<Fenwix::StaticFileLogger>();
        // The logger wants a folder part; a bare name means the working folder.
        fileLogger->Open(fs::absolute(opt.logFile).string());
        Fenwix::Log::AddLogger(fileLogger);
    }

    Engine::PlayerConfig config = Engine::PlayerConfig::FromGameFolder(opt.gameDir);
    if (!opt.scene.empty()) config.bootScene = opt.scene;
    if (!opt.persistent.empty()) config.persistentDataPath = opt.persistent;
    if (opt.fps > 0) config.targetFrameRate = opt.fps;
    if (opt.manualClock) config.clock = Engine::ClockMode::Manual;

    std::vector<ScriptedClick> clicks;
    for (const auto& text : opt.clicks) {
        auto click = ParseClick(text);
        if (!click) {
            std::fprintf(stderr, "fenwix play: --click %s: want OBJECT or OBJECT@SECONDS\n", text.c_str());
            return 2;
        }
        clicks.push_back(*click);
    }
    if (!opt.contentKey.empty()) {
        try {
            Engine::Content::SetPublicKey(opt.contentKey);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "fenwix play: --content-key: %s\n", e.what());
            return 2;
        }
    }

    if (!UseJavaBridge(opt)) {
        return 2;
    }
    Engine::Player player(config);
    // With the player made, the settings start from its own (its local catalog, if any).
    if (!opt.catalogUrl.empty()) {
        Engine::ContentSettings settings = Engine::Content::Settings();
        settings.remoteCatalogUrl = opt.catalogUrl;
        Engine::Content::Configure(settings);
    }
    if (!clicks.empty()) player.AddFrameService([&clicks] { PressDue(clicks); });
    Engine::SceneManager::SceneLoaded().Subscribe([](Engine::Scene scene, Engine::LoadSceneMode mode) {
        Fenwix::Log::Info("Scene", scene.Name(), "loaded",
                          mode == Engine::LoadSceneMode::Single ? "(single)" : "(additive)");
    });

    Fenwix::Log::Infof("Playing {0} {1} ({2}), boot scene {3}", config.productName, config.version,
                       config.identifier, config.bootScene.empty() ? "none" : config.bootScene);
    Engine::RunLimit limit;
    if (opt.seconds > 0) limit.seconds = opt.seconds;
    if (opt.frames > 0) limit.frames = opt.frames;
    int code = player.RunFor(limit);
    Fenwix::Log::Infof("Stopped after {0} frames and {1:F2} s, exit code {2}", player.FrameCount(),
                       player.RealtimeSinceStartup(), code);
    if (opt.expectQuit && !player.HasEnded()) {
        std::fprintf(stderr, "fenwix play: the game did not quit within the limit\n");
        code = 1;
    }
    player.Shutdown();
    Engine::Java::Bridge::Use(nullptr);
    if (fileLogger) fileLogger->Close();
    return code;
}

FenwixTool::RegisterCommand registerPlay(10, [](CLI::App& app) {
    auto opt = std::make_shared<PlayOptions>();
    auto* cmd = app.add_subcommand("play", "Run a game folder in the headless desktop player");
    cmd->add_option("GAME_DIR", opt->gameDir, "Game folder (game.json, scenes/, templates/)")->required();
    cmd->add_option("--seconds", opt->seconds, "Stop after this many seconds (0: run until the game quits)");
    cmd->add_option("--frames", opt->frames, "Stop after this many frames (0: no limit)");
    cmd->add_option("--scene", opt->scene, "Boot scene instead of the one in game.json");
    cmd->add_option("--log-file", opt->logFile, "Also write the log to this file (appended)");
    cmd->add_option("--persistent", opt->persistent, "Persistent data folder");
    cmd->add_option("--fps", opt->fps, "Target frame rate");
    cmd->add_flag("--manual-clock", opt->manualClock, "Advance game time by fixed steps, as fast as possible");
    cmd->add_option("--java", opt->java, "Java bridge: stand-in (recording, no JVM) or jvm (docs/JAVA.md)")
        ->check(CLI::IsMember({"stand-in", "jvm"}));
    cmd->add_option("--class-path", opt->classPath, "More class path for --java jvm (repeatable)");
    cmd->add_option("--click", opt->clicks,
                    "Press the Button of the active object OBJECT once, from SECONDS of game time on (repeatable)")
        ->type_name("OBJECT[@SECONDS]");
    cmd->add_option("--catalog", opt->catalogUrl, "Remote content catalog URL (catalog.json)");
    cmd->add_option("--content-key", opt->contentKey, "Public key remote catalogs must be signed by (64 hex digits)");
    cmd->add_flag("--expect-quit", opt->expectQuit, "Exit 1 when the limit ends the run before the game quits");
    return [opt] { return RunPlay(*opt); };
});

} // namespace
