/*
 * Runs one game at a time: it settles the configuration, claims the process-wide player slot and
 * advances the world frame by frame until a quit, a limit or a shutdown. RunFor drives Step, which
 * starts the game if needed and runs one frame through a fixed sequence of phases. Other threads
 * reach the frame through a locked hand-off queue, and a quit request is only noted until the
 * frame's last phase. The static Time and Application functions read the current player and fall
 * back to neutral values when there is none.
 */
#include "fenwix/engine/Player.h"

#include "fenwix/base/File.h"
#include "fenwix/engine/Console.h"
#include "fenwix/engine/PlayerPrefs.h"
#include "fenwix/engine/StartupMethods.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/engine/WebRequest.h"
#include "fenwix/engine/detail/InputState.h"
#include "fenwix/engine/detail/SceneSystem.h"
#include "fenwix/engine/detail/World.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/utsname.h>

namespace Engine {

namespace fs = std::filesystem;

namespace {
// Holds the one running player. The constructor claims it by compare-and-exchange, and the
// destructor or a failed construction empties it.
std::atomic<Player*> g_current{nullptr};
std::atomic<std::uint64_t> g_generations{0};

std::string HostDescription() {
    utsname u{};
    if (::uname(&u) != 0) {
        return "Unknown";
    }
    return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

// Each byte becomes two digits, high half first: 0xa7 gives "a7", so 16 bytes make 32 characters.
std::string RandomHex(size_t bytes) {
    std::random_device rd;
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        unsigned v = rd() & 0xff;
        out.push_back(digits[v >> 4]);
        out.push_back(digits[v & 15]);
    }
    return out;
}
} // namespace

// A folder without game.json gets the defaults plus its data path. A file that is present must
// hold a JSON object, and a key of the wrong type throws; absent keys keep their defaults.
PlayerConfig PlayerConfig::FromGameFolder(const fs::path& folder) {
    PlayerConfig config;
    config.dataPath = folder;
    fs::path file = folder / "game.json";
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        return config;
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    // The last argument turns parse exceptions off; a syntax error comes back as a discarded
    // value, tested next.
    auto doc = nlohmann::json::parse(buffer.str(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        throw std::runtime_error(file.string() + ": not a JSON object");
    }
    auto text = [&](const char* key, std::string& into) {
        if (auto it = doc.find(key); it != doc.end()) {
            if (!it->is_string()) {
                throw std::runtime_error(file.string() + ": \"" + key + "\" must be a string");
            }
            into = it->get<std::string>();
        }
    };
    text("version", config.version);
    text("identifier", config.identifier);
    text("productName", config.productName);
    text("bootScene", config.bootScene);
    if (auto it = doc.find("targetFrameRate"); it != doc.end()) {
        if (!it->is_number_integer()) {
            throw std::runtime_error(file.string() + ": \"targetFrameRate\" must be an integer");
        }
        config.targetFrameRate = it->get<int>();
    }
    return config;
}

Player::Player(PlayerConfig config) : config_(std::move(config)) {
    Player* expected = nullptr;
    // This throw stays outside the try block below, whose handler would otherwise empty the slot
    // while another player still holds it.
    if (!g_current.compare_exchange_strong(expected, this)) {
        throw std::logic_error("a player is already running in this process");
    }
    generation_ = ++g_generations;
    // No destructor runs for a player that fails here: free the slot for the next one.
    try {
        startedAt_ = std::chrono::steady_clock::now();
        // Has to precede the preference store, whose file path is built from the persistent folder
        // settled here.
        ResolveDefaults();
        world_ = std::make_unique<Detail::World>(*this);
        scenes_ = std::make_unique<Detail::SceneSystem>(*this);
        input_ = std::make_unique<Detail::InputState>();
        prefs_ = std::make_unique<PreferenceStore>(config_.persistentDataPath / "prefs.json");
    } catch (...) {
        g_current.store(nullptr);
        throw;
    }
}

// Shutdown needs the world, so it runs before the reset. The slot is emptied last, which lets code
// running during the teardown still find this player through Current().
Player::~Player() {
    Shutdown();
    world_.reset();
    scenes_.reset();
    g_current.store(nullptr);
}

Player* Player::Current() { return g_current.load(); }

// Fills only the settings left empty. The data path comes first because the scene, streaming and
// last-resort persistent paths are built from it.
void Player::ResolveDefaults() {
    if (config_.dataPath.empty()) {
        config_.dataPath = fs::current_path();
    }
    if (config_.scenesPath.empty()) {
        config_.scenesPath = config_.dataPath / "scenes";
    }
    if (config_.streamingAssetsPath.empty()) {
        config_.streamingAssetsPath = config_.dataPath / "streaming";
    }
    if (config_.persistentDataPath.empty()) {
        // Per user, outside the game folder, as a desktop application keeps its data.
        const char* xdg = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        // An empty variable counts as unset. With only HOME set to "/home/u" and the identifier
        // "demo", the folder is /home/u/.local/share/demo.
        if (xdg && *xdg) {
            config_.persistentDataPath = fs::path(xdg) / config_.identifier;
        } else if (home && *home) {
            config_.persistentDataPath = fs::path(home) / ".local" / "share" / config_.identifier;
        } else {
            config_.persistentDataPath = config_.dataPath / "persistent";
        }
    }
    if (config_.operatingSystem.empty()) {
        config_.operatingSystem = HostDescription();
    }
    if (config_.systemLanguage.empty()) {
        config_.systemLanguage = "English";
    }
    // A folder that cannot be created is logged rather than thrown, so the game still runs, though
    // saving there may fail.
    std::error_code ec;
    fs::create_directories(config_.persistentDataPath, ec);
    if (ec) {
        Console::LogError("The persistent folder " + config_.persistentDataPath.string() +
                          " cannot be created: " + ec.message());
    }
    // An id given in the configuration wins, and then the stored file is neither read nor written.
    deviceId_ = config_.deviceUniqueIdentifier;
    if (deviceId_.empty()) {
        // Made once per persistent folder, so it stays the same across runs.
        fs::path file = config_.persistentDataPath / "device-id";
        // A missing or empty file leaves the id empty, which leads to a new one being made.
        std::ifstream in(file);
        std::getline(in, deviceId_);
        if (deviceId_.empty()) {
            deviceId_ = RandomHex(16);
            // Through a fresh temporary and a rename: a link planted under the name is replaced,
            // never written through.
            std::string error = Base::WriteFileAtomically(file.string(), deviceId_ + "\n");
            // The new id is used for this run even if it could not be stored; the next run then
            // makes another.
            if (!error.empty()) {
                Console::LogError("The device id cannot be stored: " + error);
            }
        }
    }
}

// The flag is set before the work, so a startup method that calls back into Start or Step does not
// begin the game twice. Preferences are loaded first so that startup methods and the boot scene
// can read them.
void Player::Start() {
    if (started_) {
        return;
    }
    started_ = true;
    prefs_->Load();
    StartupMethods::RunAll();
    if (!config_.bootScene.empty()) {
        scenes_->LoadNow(config_.bootScene, LoadSceneMode::Single);
    }
}

// Returns false once the game has ended, including when this very frame completed the quit.
bool Player::Step(double deltaTime) {
    if (!started_) {
        Start();
    }
    if (ended_) {
        return false;
    }
    // Written as a negation so that NaN, which fails every comparison, becomes 0 just like a
    // negative step.
    if (!(deltaTime >= 0)) {
        deltaTime = 0;
    }
    unscaledDeltaTime_ = deltaTime;
    // Only this value is scaled: a step of 0.02 at a time scale of 0.5 moves game time by 0.01 and
    // unscaled time by 0.02.
    deltaTime_ = deltaTime * timeScale_;
    RunFrame();
    return !ended_;
}

// Clock and input are settled before the first phase, so callbacks of one frame agree on both. The
// phase order is part of the contract: hand-offs and services act before Update, routines step
// after it, and objects are destroyed only once these have run.
void Player::RunFrame() {
    ++frameCount_;
    time_ += deltaTime_;
    unscaledTime_ += unscaledDeltaTime_;
    routines_.SetClock(frameCount_, time_);
    input_->BeginFrame();
    // Each phase protects its own callbacks; this is the last line for anything else.
    InvokeSafely([this] { DeliverHandOffs(); }, "Frame phase hand-offs");
    InvokeSafely([this] { RunFrameServices(); }, "Frame phase services");
    InvokeSafely([this] { world_->UpdateComponents(); }, "Frame phase update");
    InvokeSafely([this] { routines_.StepFrame(); }, "Frame phase routines");
    InvokeSafely([this] { routines_.StepEndOfFrame(); }, "Frame phase end of frame");
    InvokeSafely([this] { world_->ApplyDestroy(); }, "Frame phase destroy");
    InvokeSafely(
        [this] {
            // The second destroy pass takes care of destructions requested during scene
            // processing, which would otherwise wait for the next frame.
            scenes_->ProcessFrame();
            world_->ApplyDestroy();
        },
        "Frame phase scenes");
    // Checked last, so the frame in which a quit is requested still runs its other phases.
    if (quitRequested_) {
        InvokeSafely([this] { FinishQuit(); }, "Frame phase quit");
    }
}

// The queue is swapped out under the lock and run without it. A hand-off may therefore queue
// another without deadlocking; that one runs in the next frame.
void Player::DeliverHandOffs() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(handOffMutex_);
        work.swap(handOffs_);
    }
    for (auto& fn : work) {
        InvokeSafely(fn, "A main-thread hand-off");
    }
}

void Player::RunOnMainThread(std::function<void()> fn) {
    if (!fn) {
        return;
    }
    std::lock_guard<std::mutex> lock(handOffMutex_);
    handOffs_.push_back(std::move(fn));
}

// May be called from another thread: the strings are moved into the hand-off, and the object is
// looked up only on delivery. An object renamed, deactivated or destroyed in the meantime is then
// not found under that name.
void Player::SendMessage(std::string objectName, std::string method, std::string text) {
    RunOnMainThread([this, objectName = std::move(objectName), method = std::move(method), text = std::move(text)] {
        GameObject* object = world_->Find(objectName);
        if (!object) {
            Console::LogWarning("SendMessage: no active object named '" + objectName + "' for '" + method + "'");
            return;
        }
        bool received = false;
        for (auto& ref : object->GetAllComponents()) {
            // The list holds handles, so a component destroyed by an earlier handler reads as null
            // here and is skipped.
            Component* c = ref.Get();
            if (!c) {
                continue;
            }
            MessageHandler handler = TypeRegistry::FindMessage(c->GetType(), method);
            if (!handler) {
                continue;
            }
            // Set before the call, so a handler that fails still counts as a receiver. Delivery
            // goes on to the remaining components, since several may handle the same method.
            received = true;
            world_->Call(*c, method.c_str(), [&] { handler(*c, text); });
        }
        if (!received) {
            Console::LogWarning("SendMessage: '" + method + "' on '" + objectName + "' has no receiver");
        }
    });
}

// The returned id is the key for RemoveFrameService. A service added while the services are
// running is reached in the same pass, because the loop reads the size anew each time.
int Player::AddFrameService(FrameService service) {
    services_.emplace_back(++nextServiceId_, std::move(service));
    return nextServiceId_;
}

// The entry is emptied, not erased, so a service may remove itself or another during the pass
// without shifting the indices of the running loop. An unknown id changes nothing.
void Player::RemoveFrameService(int id) {
    for (auto& [sid, fn] : services_) {
        if (sid == id) {
            fn = nullptr;  // removed for good after this frame's pass
        }
    }
}

void Player::RunFrameServices() {
    // Web requests first, so services and components see this frame's completions.
    InvokeSafely([] { WebRequestManager::Poll(); }, "Web requests");
    // Index loop over a list that a service may add to; removed entries are skipped.
    for (size_t i = 0; i < services_.size(); ++i) {
        if (services_[i].second) {
            auto fn = services_[i].second;  // a copy: the service may add to the list
            InvokeSafely(fn, "A frame service");
        }
    }
    // Erasing is left until the loop is over, when no index into the list is in use.
    std::erase_if(services_, [](const auto& s) { return !s.second; });
}

// The first request wins; a later one cannot change the exit code.
void Player::RequestQuit(int exitCode) {
    if (!quitRequested_) {
        quitRequested_ = true;
        exitCode_ = exitCode;
    }
}

void Player::FinishQuit() {
    if (ended_) {
        return;
    }
    // Components hear of the quit while the player still counts as not ended; the flag that stops
    // RunFor follows.
    world_->BroadcastQuit();
    ended_ = true;
}

// Repeating the current state sends nothing. The flag changes before the broadcast, so callbacks
// that ask the player see the new state.
void Player::SetPaused(bool paused) {
    if (paused_ == paused) {
        return;
    }
    paused_ = paused;
    world_->BroadcastPause(paused);
}

// Runs its work once; the destructor's call after an explicit shutdown returns at once. It also
// does nothing when no world exists.
void Player::Shutdown() {
    if (shutDown_ || !world_) {
        return;
    }
    shutDown_ = true;
    ended_ = true;
    // Requests of this game end with it; their callbacks see them aborted.
    InvokeSafely([] { WebRequestManager::AbortAll(); }, "Web requests");
    routines_.StopAll();
    world_->DestroyAll();
    // The second stop catches routines started by callbacks while the objects were being
    // destroyed.
    routines_.StopAll();
    // Saved after the objects are gone, so preferences changed in their last callbacks are written
    // too.
    if (prefs_->IsDirty()) {
        prefs_->Save();
    }
}

double Player::RealtimeSinceStartup() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt_).count();
}

// Limits count from this call, not from the player's start, so a second run gets its full
// allowance. Whichever limit is reached first ends the loop, and so does a quit.
int Player::RunFor(const RunLimit& limit) {
    Start();
    using clock = std::chrono::steady_clock;
    const auto wallStart = clock::now();
    const double gameStart = unscaledTime_;
    const long long frameStart = frameCount_;
    // A frame rate of 50 gives 0.02 seconds a frame; zero or less means no pacing.
    const double target = config_.targetFrameRate > 0 ? 1.0 / config_.targetFrameRate : 0.0;
    auto last = clock::now();
    bool first = true;
    while (!ended_) {
        if (limit.frames && frameCount_ - frameStart >= *limit.frames) {
            break;
        }
        // The manual clock never waits, and its seconds are unscaled game time: from zero, a limit
        // of 1 with a fixed step of 0.25 ends after exactly 4 frames.
        if (config_.clock == ClockMode::Manual) {
            if (limit.seconds && unscaledTime_ - gameStart >= *limit.seconds) {
                break;
            }
            Step(config_.fixedDeltaTime);
            continue;
        }
        auto now = clock::now();
        if (limit.seconds && std::chrono::duration<double>(now - wallStart).count() >= *limit.seconds) {
            break;
        }
        // The first frame has no predecessor to measure from, so it takes the target length.
        double dt = first ? target : std::chrono::duration<double>(now - last).count();
        first = false;
        last = now;
        // The cap keeps a stall from becoming one huge step: after 2 seconds with a maximum of
        // 0.1, the game advances by 0.1.
        Step(std::min(dt, config_.maximumDeltaTime));
        if (target > 0) {
            // The idle part of the frame serves transfers instead of sleeping, so downloads
            // are not held to the frame rate.
            auto wake = now + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(target));
            // Measured from the frame's start, so the work already done counts: a 20 ms frame that
            // took 5 ms leaves 15 ms. An overrun gives a negative value and no wait.
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(wake - clock::now());
            if (left.count() > 0) {
                WebRequestManager::Wait(left);
            }
        }
    }
    // A run ended by a limit returns 0; only a requested quit passes on its code.
    return quitRequested_ ? exitCode_ : 0;
}

// Returns 2 when the folder or its game.json cannot be read, and the run's exit code otherwise.
// Errors from the overrides or the player's constructor are not caught here.
int PlayGameFolder(const fs::path& folder, const std::function<void(PlayerConfig&)>& overrides,
                   const RunLimit& limit) {
    PlayerConfig config;
    try {
        if (!fs::is_directory(folder)) {
            throw std::runtime_error(folder.string() + ": not a folder");
        }
        config = PlayerConfig::FromGameFolder(folder);
    } catch (const std::exception& e) {
        Console::LogError(std::string("The game folder cannot be run: ") + e.what());
        return 2;
    }
    // Applied after the file is read, so overrides win, and before the player fills in the paths
    // still empty.
    if (overrides) {
        overrides(config);
    }
    Player player(std::move(config));
    int code = player.RunFor(limit);
    player.Shutdown();
    return code;
}

// ---- static services ------------------------------------------------------------------------

namespace {
// What `get` reads from the current player, or `none` when no player runs.
template <class R, class F>
R FromPlayer(F get, R none) {
    // The pointer is read once, so the test and the use concern the same player. The type of
    // `none` fixes the result type, which is why callers pass 0LL or 0.0.
    Player* p = Player::Current();
    return p ? R(get(*p)) : none;
}
template <class F>
std::string FromConfig(F get) {
    return FromPlayer([&](Player& p) { return get(p.Config()); }, std::string());
}
} // namespace

long long Time::FrameCount() { return FromPlayer([](Player& p) { return p.FrameCount(); }, 0LL); }
double Time::DeltaTime() { return FromPlayer([](Player& p) { return p.DeltaTime(); }, 0.0); }
double Time::UnscaledDeltaTime() { return FromPlayer([](Player& p) { return p.UnscaledDeltaTime(); }, 0.0); }
double Time::TimeSinceStart() { return FromPlayer([](Player& p) { return p.TimeSinceStart(); }, 0.0); }
double Time::UnscaledTime() { return FromPlayer([](Player& p) { return p.UnscaledTime(); }, 0.0); }
double Time::RealtimeSinceStartup() { return FromPlayer([](Player& p) { return p.RealtimeSinceStartup(); }, 0.0); }
// Falls back to 1 rather than 0, so a caller that multiplies by it leaves its value unchanged.
double Time::TimeScale() { return FromPlayer([](Player& p) { return p.TimeScale(); }, 1.0); }
void Time::SetTimeScale(double scale) {
    if (Player* p = Player::Current()) {
        p->SetTimeScale(scale);
    }
}

std::string Application::Version() { return FromConfig([](const PlayerConfig& c) { return c.version; }); }
std::string Application::Identifier() { return FromConfig([](const PlayerConfig& c) { return c.identifier; }); }
std::string Application::ProductName() { return FromConfig([](const PlayerConfig& c) { return c.productName; }); }
std::string Application::Platform() { return FromConfig([](const PlayerConfig& c) { return c.platform; }); }
std::string Application::OperatingSystem() {
    return FromConfig([](const PlayerConfig& c) { return c.operatingSystem; });
}
std::string Application::SystemLanguage() {
    return FromConfig([](const PlayerConfig& c) { return c.systemLanguage; });
}
std::string Application::DeviceUniqueIdentifier() {
    return FromPlayer([](Player& p) { return p.DeviceUniqueIdentifier(); }, std::string());
}
std::string Application::DataPath() { return FromConfig([](const PlayerConfig& c) { return c.dataPath.string(); }); }
std::string Application::PersistentDataPath() {
    return FromConfig([](const PlayerConfig& c) { return c.persistentDataPath.string(); });
}
std::string Application::StreamingAssetsPath() {
    return FromConfig([](const PlayerConfig& c) { return c.streamingAssetsPath.string(); });
}
bool Application::IsPlaying() { return FromPlayer([](Player& p) { return p.IsRunning(); }, false); }
int Application::TargetFrameRate() { return FromPlayer([](Player& p) { return p.Config().targetFrameRate; }, 0); }
// Only files the request; the running frame is completed first, and without a player nothing
// happens.
void Application::Quit(int exitCode) {
    if (Player* p = Player::Current()) {
        p->RequestQuit(exitCode);
    }
}

} // namespace Engine
