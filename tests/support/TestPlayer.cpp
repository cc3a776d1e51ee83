/*
 * Steps an engine Player by hand inside one game folder. The constructor settles that folder
 * first, because Prepare() puts it into the config of the first player and of each one Restart()
 * makes. End() and Restart() drop only the player; the destructor deletes the folder, and only if
 * the constructor created it.
 */
#include "support/TestPlayer.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Engine {

namespace fs = std::filesystem;

TestPlayer::TestPlayer(PlayerConfig config) {
    if (config.dataPath.empty()) {
        std::string pattern = (fs::temp_directory_path() / "engine-test-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        folder_ = buf.data();
        ownsFolder_ = true;
    } else {
        folder_ = config.dataPath;
    }
    player_ = std::make_unique<Player>(Prepare(std::move(config)));
}

PlayerConfig TestPlayer::Prepare(PlayerConfig config) const {
    // Folder, clock and fixed step override whatever the caller set; the fields below are filled
    // only when empty.
    config.dataPath = folder_;
    if (config.persistentDataPath.empty()) {
        config.persistentDataPath = folder_ / "persistent";
    }
    config.clock = ClockMode::Manual;
    config.fixedDeltaTime = kDelta;
    if (config.systemLanguage.empty()) {
        config.systemLanguage = "English";
    }
    if (config.deviceUniqueIdentifier.empty()) {
        config.deviceUniqueIdentifier = "test-device";
    }
    if (config.operatingSystem.empty()) {
        config.operatingSystem = "TestOS 1.0";
    }
    return config;
}

TestPlayer::~TestPlayer() {
    // The player goes first, so its shutdown still finds the folder. The error_code overload keeps
    // a failed removal from throwing out of the destructor.
    player_.reset();
    if (ownsFolder_) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
}

bool TestPlayer::Frames(int count, double deltaTime) {
    for (int i = 0; i < count; ++i) {
        if (!player_ || !player_->Step(deltaTime)) {
            return false;
        }
    }
    return true;
}

bool TestPlayer::FramesUntil(const std::function<bool()>& done, int maxFrames) {
    for (int i = 0; i < maxFrames && !done(); ++i) {
        // The result is ignored: `done` is still polled after the player has ended.
        Frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

fs::path TestPlayer::WriteFile(const std::string& relative, const std::string& text) const {
    fs::path file = folder_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    return file;
}

void TestPlayer::End() { player_.reset(); }

void TestPlayer::Restart(PlayerConfig config) {
    // Reset first, or the new player would be built while the old one is still alive.
    player_.reset();
    player_ = std::make_unique<Player>(Prepare(std::move(config)));
}

} // namespace Engine
