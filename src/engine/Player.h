// The player: owns the frame loop, the clocks, the scene objects, the routines and the
// preferences of one running game. One player exists at a time; the static services (Time,
// Application, SceneManager, PlayerPrefs, GameObject::Find...) answer for it.
//
// A frame, in order (docs/ENGINE.md says which frame each wait resumes in):
//   1. clock: frame count + 1, delta time, game time; the input reported since the last frame
//   2. main-thread hand-offs (RunOnMainThread) and queued messages (SendMessage)
//   3. web requests (WebRequestManager::Poll), then frame services (AddFrameService)
//   4. components: Start (once, before the first Update), then Update
//   5. routines
//   6. end-of-frame routines
//   7. deferred destruction
//   8. scene loads and unloads
//   9. quit, when asked for: OnApplicationQuit to every component, and the loop ends
#pragma once

#include "fenwix/Export.h"

#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/RoutineScheduler.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Engine {

namespace Detail {
class World;
class SceneSystem;
class InputState;
} // namespace Detail
class PreferenceStore;

enum class ClockMode {
    RealTime,  // frames paced to the target frame rate; delta time is measured
    Manual,    // frames advance only through Step/Tick, or by a fixed delta in Run
};

struct FENWIX_API PlayerConfig {
    // The game's folder: scenes/ and templates/ are found below it. Also Application::DataPath.
    std::filesystem::path dataPath;
    // Defaults: dataPath/"scenes", dataPath/"streaming", and $XDG_DATA_HOME/<identifier> (or
    // ~/.local/share/<identifier>) for the persistent data.
    std::filesystem::path scenesPath;
    std::filesystem::path streamingAssetsPath;
    std::filesystem::path persistentDataPath;

    std::string version = "0.0.0";
    std::string identifier = "com.example.game";
    std::string productName = "Game";
    std::string platform = "LinuxPlayer";
    std::string operatingSystem;        // default: the host's uname text
    std::string systemLanguage;         // default: "English"
    std::string deviceUniqueIdentifier; // default: made once and kept in the persistent folder

    // Scene loaded (single mode) when the player starts; empty loads none.
    std::string bootScene;

    ClockMode clock = ClockMode::RealTime;
    int targetFrameRate = 60;
    // Delta of each frame when a manual-clock player runs by itself (Run, RunFor).
    double fixedDeltaTime = 1.0 / 60.0;
    // Longest delta a real-time frame reports (a stall does not become a giant step).
    double maximumDeltaTime = 1.0 / 3.0;

    // Reads dataPath/game.json when present: { "version", "identifier", "productName",
    // "bootScene", "targetFrameRate" }. Fields not in the file keep their defaults; the caller
    // applies its own overrides afterwards. A malformed file is an error (std::runtime_error).
    static PlayerConfig FromGameFolder(const std::filesystem::path& folder);
};

// When RunFor stops by itself. Unset limits do not apply; with none set it runs until quit.
struct RunLimit {
    std::optional<long long> frames;
    std::optional<double> seconds;  // game time for a manual clock, wall time for a real one
};

class FENWIX_API Player {
public:
    using FrameService = std::function<void()>;

    explicit Player(PlayerConfig config);
    // Shuts down if still running: every object is destroyed (OnDisable, OnDestroy).
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // The player of this process, or null.
    static Player* Current();
    // 1 for the first player of the process, then one more for each later one (never reused,
    // unlike an address). State kept in statics for a player (singletons) compares it to see
    // that it belongs to one that is gone.
    std::uint64_t Generation() const { return generation_; }

    const PlayerConfig& Config() const { return config_; }

    // Loads the preferences and the boot scene. Run/Step call it when it has not run yet.
    void Start();
    // One frame with the given delta (seconds, before time scale). False once the player has
    // quit or shut down (and then no frame runs).
    bool Step(double deltaTime);
    bool Tick(double deltaTime) { return Step(deltaTime); }
    // Runs frames until quit; returns the exit code.
    int Run() { return RunFor({}); }
    // Runs until quit or until a limit is reached; returns the quit code, or 0 at the limit.
    int RunFor(const RunLimit& limit);
    // Destroys everything and saves the preferences. Later calls do nothing.
    void Shutdown();

    // Quit at the end of the current frame (OnApplicationQuit is sent then).
    void RequestQuit(int exitCode = 0);
    bool IsQuitRequested() const { return quitRequested_; }
    bool IsRunning() const { return started_ && !ended_; }
    // True from the start of Shutdown (or after quitting) on: nothing new should be made then.
    bool HasEnded() const { return ended_; }
    int ExitCode() const { return exitCode_; }

    // Sends OnApplicationPause(paused) to every component when the state changes.
    void SetPaused(bool paused);
    bool IsPaused() const { return paused_; }

    // Thread-safe: `fn` runs on the main thread in phase 2 of the next frame.
    void RunOnMainThread(std::function<void()> fn);
    // Thread-safe: calls `method` with `text` on every component of the active object named
    // `objectName` whose type registered that message; delivered in phase 2 of the next frame.
    void SendMessage(std::string objectName, std::string method, std::string text);

    // Called once per frame in phase 3, in the order added. Returns an id for RemoveFrameService.
    int AddFrameService(FrameService service);
    void RemoveFrameService(int id);

    // Clock.
    long long FrameCount() const { return frameCount_; }
    double DeltaTime() const { return deltaTime_; }
    double UnscaledDeltaTime() const { return unscaledDeltaTime_; }
    double TimeSinceStart() const { return time_; }        // scaled game time
    double UnscaledTime() const { return unscaledTime_; }
    double RealtimeSinceStartup() const;
    double TimeScale() const { return timeScale_; }
    void SetTimeScale(double scale) { timeScale_ = scale < 0 ? 0 : scale; }

    RoutineScheduler& Routines() { return routines_; }
    std::vector<RoutineInfo> WaitingRoutines() const { return routines_.Describe(); }

    Detail::World& World() { return *world_; }
    Detail::SceneSystem& Scenes() { return *scenes_; }
    Detail::InputState& Input() { return *input_; }
    PreferenceStore& Preferences() { return *prefs_; }
    const std::string& DeviceUniqueIdentifier() const { return deviceId_; }

private:
    void RunFrame();
    void DeliverHandOffs();
    void RunFrameServices();
    void FinishQuit();
    void ResolveDefaults();

    PlayerConfig config_;
    std::uint64_t generation_ = 0;
    std::unique_ptr<Detail::World> world_;
    std::unique_ptr<Detail::SceneSystem> scenes_;
    std::unique_ptr<Detail::InputState> input_;
    std::unique_ptr<PreferenceStore> prefs_;
    RoutineScheduler routines_;
    std::string deviceId_;

    bool started_ = false;
    bool ended_ = false;
    bool shutDown_ = false;
    bool quitRequested_ = false;
    bool paused_ = false;
    int exitCode_ = 0;

    long long frameCount_ = 0;
    double deltaTime_ = 0;
    double unscaledDeltaTime_ = 0;
    double time_ = 0;
    double unscaledTime_ = 0;
    double timeScale_ = 1.0;
    std::chrono::steady_clock::time_point startedAt_;

    struct Message {
        std::string object, method, text;
    };
    std::mutex handOffMutex_;
    std::vector<std::function<void()>> handOffs_;
    std::vector<Message> messages_;

    std::vector<std::pair<int, FrameService>> services_;
    int nextServiceId_ = 0;
};

// The clock of the running player (all zero when none runs).
struct FENWIX_API Time {
    static long long FrameCount();
    static double DeltaTime();
    static double UnscaledDeltaTime();
    static double TimeSinceStart();
    static double UnscaledTime();
    static double RealtimeSinceStartup();
    static double TimeScale();
    static void SetTimeScale(double scale);
};

// What the running player was configured with (empty values when none runs).
struct FENWIX_API Application {
    static std::string Version();
    static std::string Identifier();
    static std::string ProductName();
    static std::string Platform();
    static std::string OperatingSystem();
    static std::string SystemLanguage();
    static std::string DeviceUniqueIdentifier();
    static std::string DataPath();
    static std::string PersistentDataPath();
    static std::string StreamingAssetsPath();
    static bool IsPlaying();
    static int TargetFrameRate();
    // Ends the application at the end of the current frame.
    static void Quit(int exitCode = 0);
};

// Runs a game folder the way the desktop player does: reads its game.json, lets `overrides`
// adjust the configuration, runs until quit or `limit`, shuts down. Returns the quit code, 0 at
// the limit, or 2 when the folder's settings cannot be read (logged).
FENWIX_API int PlayGameFolder(const std::filesystem::path& folder, const std::function<void(PlayerConfig&)>& overrides,
                   const RunLimit& limit);

} // namespace Engine
