// fenwix play GAME_DIR: runs a game folder in the desktop player, headless or in a window.
#include "Command.h"
#include "PlayWindow.h"

#include "fenwix/core/Log.h"
#include "fenwix/core/StaticFileLogger.h"
#include "fenwix/engine/Input.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/content/Content.h"
#include "fenwix/engine/ui/Button.h"
#include "fenwix/engine/ui/Layout.h"
#include "fenwix/engine/java/JniBackend.h"
#include "fenwix/engine/java/StandInBackend.h"
#include "fenwix/sdk/TavStandIn.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <tuple>
#include <utility>
#include <memory>
#include <optional>
#include <vector>
#include <string>

namespace {

// Filled by the parser and read by RunPlay. For the numbers, zero means not given, and an empty
// text means the same, so the game's own configuration or the default stays in force.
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
    std::vector<std::string> keys;     // NAME[@SECONDS]
    std::vector<std::string> mouseDowns; // X,Y[@SECONDS]
    bool window = false;
    std::string size;
    std::string screenshot;
    long long atFrame = 0;
    std::string catalogUrl;
    std::string contentKey;
    bool expectQuit = false;
};

// A scripted press: from `at` seconds of game time on, the first frame in which an active
// object of that name has a Button that takes the press.
struct ScriptedClick {
    // The name is looked up afresh in each frame until the press succeeds, so the object need not
    // exist when the time comes.
    std::string object;
    double at = 0;
    bool done = false;
};

// "WHAT@SECONDS" or "WHAT" (from the start): the parts, or none for a bad time.
std::optional<std::pair<std::string, double>> SplitAt(const std::string& text) {
    // The last '@' separates the time, so a name may hold one itself if a time follows: "a@b@2"
    // gives "a@b" at 2. "a@b" alone is refused, because "b" is no number.
    const auto sep = text.rfind('@');
    double at = 0;
    if (sep != std::string::npos) {
        try {
            size_t used = 0;
            at = std::stod(text.substr(sep + 1), &used);
            // stod stops quietly at the first character it cannot use, so the used length must
            // cover the whole rest: "1.5s" uses 3 of 4 characters and is refused. The negated
            // comparison turns away NaN as well as negative times.
            if (used != text.size() - sep - 1 || !(at >= 0)) return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    // Without an '@', sep is npos and substr takes the whole text, with the time left at 0.
    return std::make_pair(text.substr(0, sep), at);
}

std::optional<ScriptedClick> ParseClick(const std::string& text) {
    auto parts = SplitAt(text);
    // An empty name, as in "@3", is refused here because SplitAt accepts it.
    if (!parts || parts->first.empty()) return std::nullopt;
    return ScriptedClick{parts->first, parts->second};
}

// Scripted key taps and mouse-downs: reported as a window would, in the first frame from `at`
// seconds of game time on, so the next frame sees them go down (and a mouse-down presses the
// button under it, as a real one does).
struct ScriptedInput {
    // Left empty for a mouse click; ReportDue tells the two kinds apart by this alone, so ParseKey
    // must never let an empty key through.
    std::string key;            // a key tap, or
    Engine::Vector2 mouse;      // a primary-button click at this screen point
    double at = 0;
    bool done = false;
};

// "Space@2" becomes the key "space" at 2 seconds. Key names are kept in lower case, the form in
// which the window reports them too.
std::optional<ScriptedInput> ParseKey(const std::string& text) {
    auto parts = SplitAt(text);
    if (!parts || parts->first.empty()) return std::nullopt;
    ScriptedInput input;
    input.key = parts->first;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold.
    for (auto& c : input.key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    input.at = parts->second;
    return input;
}

std::optional<ScriptedInput> ParseMouseDown(const std::string& text) {
    auto parts = SplitAt(text);
    if (!parts) return std::nullopt;
    const auto comma = parts->first.find(',');
    if (comma == std::string::npos) return std::nullopt;
    try {
        size_t usedX = 0;
        size_t usedY = 0;
        const std::string xs = parts->first.substr(0, comma);
        const std::string ys = parts->first.substr(comma + 1);
        float x = std::stof(xs, &usedX);
        float y = std::stof(ys, &usedY);
        // Both numbers must use up their text: in "640,360,1" the second part is "360,1", of which
        // stof uses 3 of 5 characters. stof also accepts "inf" and "nan", which are no screen
        // points, hence the finite test.
        if (usedX != xs.size() || usedY != ys.size() || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
        ScriptedInput input;
        input.mouse = {x, y};
        input.at = parts->second;
        return input;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Runs as a frame service and reports each input once. Several inputs that are due together go out
// in the same frame, in list order, which puts keys before mouse clicks as RunPlay fills the list.
void ReportDue(std::vector<ScriptedInput>& inputs) {
    for (auto& input : inputs) {
        // Due means that game time has reached `at`, so an input set for 0 goes out the first time
        // this runs.
        if (input.done || Engine::Time::TimeSinceStart() < input.at) continue;
        input.done = true;
        if (input.key.empty()) {
            Engine::Input::ClickMouseButton(Engine::Input::kPrimaryButton, input.mouse);
        } else {
            Engine::Input::TapKey(input.key);
        }
    }
}

// "1280x720" becomes (1280, 720). The split is at the first 'x', so "1280x720x2" leaves "720x2"
// for the height and is refused by the length test.
std::optional<std::pair<int, int>> ParseSize(const std::string& text) {
    const auto x = text.find('x');
    if (x == std::string::npos) return std::nullopt;
    try {
        size_t usedW = 0;
        size_t usedH = 0;
        const std::string ws = text.substr(0, x);
        const std::string hs = text.substr(x + 1);
        int w = std::stoi(ws, &usedW);
        int h = std::stoi(hs, &usedH);
        // Both sides must lie between 1 and 16384. Numbers too large for an int make stoi throw
        // and end in the same refusal.
        if (usedW != ws.size() || usedH != hs.size() || w <= 0 || h <= 0 || w > 16384 || h > 16384) return std::nullopt;
        return std::make_pair(w, h);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Unlike ReportDue, this tries again in later frames: a click is done only once Click() has
// accepted it. A missing object, one without a Button, or a Button that refuses leaves it pending,
// with no message if the run ends first.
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
        // Only "jvm" starts a JVM; the option's own check has already limited the text to the two
        // known values.
        if (opt.java == "jvm") {
            Engine::Java::JvmOptions jvm;
            jvm.classPath = opt.classPath;
            Engine::Java::Bridge::Use(Engine::Java::JniBackend::Start(jvm));
        } else {
            auto standIn = Engine::Java::StandInBackend::Create();
            // The publisher SDK answers there as its Java stand-ins do under --java jvm.
            static std::unique_ptr<Fenwix::TavStandIn> publisher;
            // Held in a static so that it lives on after this function returns, while the bridge
            // is in use during the run. A second call would replace it.
            publisher = std::make_unique<Fenwix::TavStandIn>(standIn);
            Engine::Java::Bridge::Use(standIn);
        }
    } catch (const std::exception& e) {
        // A backend that cannot start ends the command before a player exists; RunPlay turns the
        // false into exit code 2.
        std::fprintf(stderr, "fenwix play: %s\n", e.what());
        return false;
    }
    Fenwix::Log::Info("Java bridge:", opt.java);
    return true;
}

// Checks the options, sets up the Java bridge, and only then makes and runs the player. Setup
// errors found here return 2; after a run the result is the player's or RunDrawn's code, or 1 when
// an expected quit did not happen.
int RunPlay(const PlayOptions& opt) {
    namespace fs = std::filesystem;
    if (!fs::is_directory(opt.gameDir)) {
        std::fprintf(stderr, "fenwix play: %s is not a game folder\n", opt.gameDir.c_str());
        return 2;
    }

    std::shared_ptr<Fenwix::StaticFileLogger> fileLogger;
    // Opened before the game's configuration is read, so log lines from that step on reach the
    // file too.
    if (!opt.logFile.empty()) {
        fileLogger = std::make_shared<Fenwix::StaticFileLogger>();
        // The logger wants a folder part; a bare name means the working folder.
        fileLogger->Open(fs::absolute(opt.logFile).string());
        Fenwix::Log::AddLogger(fileLogger);
    }

    Engine::PlayerConfig config = Engine::PlayerConfig::FromGameFolder(opt.gameDir);
    // These replace what the game folder says, and only where an option was given: a frame rate of
    // 0 or less keeps the configured one.
    if (!opt.scene.empty()) config.bootScene = opt.scene;
    if (!opt.persistent.empty()) config.persistentDataPath = opt.persistent;
    if (opt.fps > 0) config.targetFrameRate = opt.fps;
    if (opt.manualClock) config.clock = Engine::ClockMode::Manual;

    // Each scripted flag's texts, parsed into `out`; false (with the flag's form named) on the first bad one.
    auto parseAll = [](const std::vector<std::string>& texts, auto parse, const char* flag, const char* want,
                       auto& out) {
        // Stops at the first bad text. Entries already added stay in the list, which does no harm
        // because RunPlay then returns.
        for (const auto& text : texts) {
            auto parsed = parse(text);
            if (!parsed) {
                std::fprintf(stderr, "fenwix play: %s %s: want %s\n", flag, text.c_str(), want);
                return false;
            }
            out.push_back(*parsed);
        }
        return true;
    };
    std::vector<ScriptedClick> clicks;
    // Key taps and mouse clicks share this list, so one frame service can report both.
    std::vector<ScriptedInput> inputs;
    if (!parseAll(opt.clicks, ParseClick, "--click", "OBJECT or OBJECT@SECONDS", clicks) ||
        !parseAll(opt.keys, ParseKey, "--key", "NAME or NAME@SECONDS", inputs) ||
        !parseAll(opt.mouseDowns, ParseMouseDown, "--mouse-down", "X,Y or X,Y@SECONDS (screen pixels)", inputs)) {
        return 2;
    }
    // Starts from the defaults of DrawOptions; size and screenshot frame are overwritten only when
    // given.
    FenwixTool::DrawOptions draw;
    draw.window = opt.window;
    draw.screenshot = opt.screenshot;
    if (!opt.size.empty()) {
        auto size = ParseSize(opt.size);
        if (!size) {
            std::fprintf(stderr, "fenwix play: --size %s: want WIDTHxHEIGHT, e.g. 1280x720\n", opt.size.c_str());
            return 2;
        }
        std::tie(draw.width, draw.height) = *size;
    }
    // 0 stands for not given. Any other value without a screenshot is refused here, a negative one
    // included, so the range test below matters only when there is a file to write.
    if (opt.atFrame != 0 && opt.screenshot.empty()) {
        std::fprintf(stderr, "fenwix play: --at-frame needs --screenshot FILE\n");
        return 2;
    }
    if (opt.atFrame < 0) {
        std::fprintf(stderr, "fenwix play: --at-frame wants a frame number from 1 on\n");
        return 2;
    }
    if (opt.atFrame > 0) draw.atFrame = opt.atFrame;
    if (!opt.contentKey.empty()) {
        // A key that SetPublicKey rejects by throwing is a usage error, so it is caught and
        // reported under the option's name.
        try {
            Engine::Content::SetPublicKey(opt.contentKey);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "fenwix play: --content-key: %s\n", e.what());
            return 2;
        }
    }

    // The bridge is in place before the player is made, so Java calls from the player's
    // construction onwards have a backend.
    if (!UseJavaBridge(opt)) {
        return 2;
    }
    Engine::Player player(config);
    // With the player made, the settings start from its own (its local catalog, if any).
    if (!opt.catalogUrl.empty()) {
        // Changes a copy of the current settings and hands it back, so that everything but the
        // remote URL stays as the player set it.
        Engine::ContentSettings settings = Engine::Content::Settings();
        settings.remoteCatalogUrl = opt.catalogUrl;
        Engine::Content::Configure(settings);
    }
    // The services hold the lists by reference. Both are declared before the player and so are
    // destroyed after it; moving them below it would break that. Empty lists get no service.
    if (!clicks.empty()) player.AddFrameService([&clicks] { PressDue(clicks); });
    if (!inputs.empty()) player.AddFrameService([&inputs] { ReportDue(inputs); });
    // A mouse-down, scripted or from the window, presses the button under it.
    player.AddFrameService([] {
        if (auto button = Engine::UI::Layout::PressUnderPointer()) {
            Fenwix::Log::Info("Pressed", button->gameObject().Name());
        }
    });
    Engine::SceneManager::SceneLoaded().Subscribe([](Engine::Scene scene, Engine::LoadSceneMode mode) {
        Fenwix::Log::Info("Scene", scene.Name(), "loaded",
                          mode == Engine::LoadSceneMode::Single ? "(single)" : "(additive)");
    });

    Fenwix::Log::Infof("Playing {0} {1} ({2}), boot scene {3}", config.productName, config.version,
                       config.identifier, config.bootScene.empty() ? "none" : config.bootScene);
    Engine::RunLimit limit;
    // A limit that is not positive stays unset, which is different from a limit of 0: RunDrawn
    // tests whether a value is present and would stop at once at 0.
    if (opt.seconds > 0) limit.seconds = opt.seconds;
    if (opt.frames > 0) limit.frames = opt.frames;
    // A window or a screenshot sends the run through RunDrawn; otherwise the player runs its own
    // loop and nothing is drawn, so --size alone has no effect.
    const bool drawn = draw.window || !draw.screenshot.empty();
    int code = drawn ? FenwixTool::RunDrawn(player, limit, draw) : player.RunFor(limit);
    Fenwix::Log::Infof("Stopped after {0} frames and {1:F2} s, exit code {2}", player.FrameCount(),
                       player.RealtimeSinceStartup(), code);
    // Replaces the code of the run, because reaching a limit would otherwise count as success.
    if (opt.expectQuit && !player.HasEnded()) {
        std::fprintf(stderr, "fenwix play: the game did not quit within the limit\n");
        code = 1;
    }
    // The order matters: the player shuts down while the bridge and the log file still work, so
    // the game's last Java calls and messages have somewhere to go. Then the backend is released,
    // and the file closes last.
    player.Shutdown();
    Engine::Java::Bridge::Use(nullptr);
    if (fileLogger) fileLogger->Close();
    return code;
}

// The options object is shared between the parser's bindings, which refer to its fields, and the
// returned callback, which keeps it alive until RunPlay has read it.
FenwixTool::RegisterCommand registerPlay(10, [](CLI::App& app) {
    auto opt = std::make_shared<PlayOptions>();
    auto* cmd = app.add_subcommand("play", "Run a game folder in the desktop player (headless unless --window)");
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
    cmd->add_option("--key", opt->keys, "Tap the key NAME once, from SECONDS of game time on (repeatable)")
        ->type_name("NAME[@SECONDS]");
    cmd->add_option("--mouse-down", opt->mouseDowns,
                    "Click the primary mouse button at screen pixel X,Y (origin bottom left) once, from SECONDS on (repeatable)")
        ->type_name("X,Y[@SECONDS]");
    cmd->add_flag("--window", opt->window, "Draw the game in a window (closing it quits the game)");
    cmd->add_option("--size", opt->size, "Size of the window or the screenshot in pixels (default 1280x720)")
        ->type_name("WxH");
    cmd->add_option("--screenshot", opt->screenshot, "Write a PNG of the frame given by --at-frame (off screen without --window)")
        ->type_name("FILE");
    cmd->add_option("--at-frame", opt->atFrame, "The frame the screenshot shows, from 1 (default 1)")->type_name("N");
    cmd->add_option("--catalog", opt->catalogUrl, "Remote content catalog URL (catalog.json)");
    cmd->add_option("--content-key", opt->contentKey, "Public key remote catalogs must be signed by (64 hex digits)");
    cmd->add_flag("--expect-quit", opt->expectQuit, "Exit 1 when the limit ends the run before the game quits");
    return [opt] { return RunPlay(*opt); };
});

} // namespace
