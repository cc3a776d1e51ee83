// fenwix play GAME_DIR: runs a game folder in the headless desktop player.
#include "Command.h"

#include "fenwix/core/Log.h"
#include "fenwix/core/StaticFileLogger.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/java/JniBackend.h"
#include "fenwix/engine/java/StandInBackend.h"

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
};

// The game's Java calls go to an empty recording stand-in unless a JVM is asked for.
bool UseJavaBridge(const PlayOptions& opt) {
    try {
        if (opt.java == "jvm") {
            Engine::Java::JvmOptions jvm;
            jvm.classPath = opt.classPath;
            Engine::Java::Bridge::Use(Engine::Java::JniBackend::Start(jvm));
        } else {
            Engine::Java::Bridge::Use(Engine::Java::StandInBackend::Create());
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

    if (!UseJavaBridge(opt)) {
        return 2;
    }
    Engine::Player player(config);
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
    return [opt] { return RunPlay(*opt); };
});

} // namespace
