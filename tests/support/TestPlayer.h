// Test support, not part of the library. A fresh player for one test: manual clock, its own temporary game folder (scenes/,
// templates/, persistent/ below it), fixed language and device id, so nothing depends on the
// machine. The folder is removed when the TestPlayer goes.
//
//   Engine::TestPlayer player;
//   player.WriteFile("scenes/Boot.json", R"({"objects": [{"name": "A"}]})");
//   Engine::SceneManager::LoadScene("Boot");
//   player.Frames(1);
#pragma once

#include "fenwix/engine/Player.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace Engine {

class TestPlayer {
public:
    // `config` fields left empty get the test defaults; dataPath defaults to a new temporary
    // folder.
    explicit TestPlayer(PlayerConfig config = {});
    ~TestPlayer();
    TestPlayer(const TestPlayer&) = delete;
    TestPlayer& operator=(const TestPlayer&) = delete;

    Player& operator*() { return *player_; }
    Player* operator->() { return player_.get(); }
    Player& Get() { return *player_; }

    // Runs `count` frames of `deltaTime` seconds each; false when the player ended on the way.
    bool Frames(int count, double deltaTime = kDelta);
    static constexpr double kDelta = 0.25;  // exact in binary, so time sums stay exact
    // Runs frames a millisecond of wall time apart, so the test's own threads (servers,
    // stand-ins) have their time to answer, until `done` holds; at most `maxFrames`, so a missing
    // answer fails the test instead of holding it. Whether `done` held at the end.
    bool FramesUntil(const std::function<bool()>& done, int maxFrames = 5000);

    const std::filesystem::path& Folder() const { return folder_; }
    // Writes `text` to `relative` below the game folder, making folders as needed.
    std::filesystem::path WriteFile(const std::string& relative, const std::string& text) const;

    // Ends the player now (shutdown callbacks run) but keeps the folder, e.g. to start a second
    // player on the same persistent data.
    void End();
    void Restart(PlayerConfig config = {});

private:
    PlayerConfig Prepare(PlayerConfig config) const;
    std::filesystem::path folder_;
    bool ownsFolder_ = false;
    std::unique_ptr<Player> player_;
};

} // namespace Engine
