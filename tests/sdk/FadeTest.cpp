// The splash fade under the manual clock: the cover's alpha frame by frame, the logos shown,
// and the one load of the boot scene at the end.
#include "fenwix/sdk/Fade.h"

#include "fenwix/BuildSettings.h"
#include "fenwix/engine/SceneManager.h"

#include "support/ConsoleCapture.h"
#include "support/Subscription.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using Engine::GameObject;

namespace {

constexpr const char* kSplash = R"({"objects": [
  {"name": "Splash", "components": [{"type": "Fenwix.Fade",
     "fields": {"img": {"ref": 2}, "objChannel": {"ref": 3}, "objTav": {"ref": 4}}}]},
  {"name": "Cover", "components": [{"id": 2, "type": "Engine.UI.Image", "fields": {"color": [0, 0, 0, 1]}}]},
  {"id": 3, "name": "Channel"},
  {"id": 4, "name": "Tav"}]})";

// What each frame left behind.
struct FrameState {
    float alpha;
    bool channel;
    bool tav;
};

class FadeTest : public ::testing::Test {
protected:
    void Open(std::optional<std::string> identifier = std::nullopt, const char* splash = kSplash) {
        Engine::PlayerConfig config;
        if (identifier) config.identifier = *identifier;
        player_.emplace(config);
        player_->WriteFile("scenes/Splash.json", splash);
        player_->WriteFile("scenes/HotUpdateMain.json", R"({"objects": [{"name": "Boot"}]})");
        loaded_.emplace(Engine::SceneManager::SceneLoaded(), [this](Engine::Scene scene, Engine::LoadSceneMode mode) {
            if (scene.Name() == "HotUpdateMain") bootLoads_.push_back({frame_, mode});
        });
        Engine::SceneManager::LoadScene("Splash");
        (*player_)->Step(0);  // the splash is there; its Fade starts in the first frame below
        if (auto cover = GameObject::Find("Cover")) cover_ = cover->GetComponent<Engine::UI::Image>();
        channel_ = GameObject::Find("Channel");
        tav_ = GameObject::Find("Tav");
    }

    // Runs frames of `dt` until the boot scene has loaded (or `limit` frames), one state each.
    std::vector<FrameState> Run(double dt, int limit = 100) {
        std::vector<FrameState> states;
        for (int i = 0; i < limit && bootLoads_.empty(); ++i) {
            ++frame_;
            (*player_)->Step(dt);
            if (!bootLoads_.empty()) break;  // the splash is gone with its frame
            states.push_back({cover_ ? cover_->color().a : -1.0f, channel_ && channel_->ActiveSelf(),
                              tav_ && tav_->ActiveSelf()});
        }
        return states;
    }

    struct Load {
        int frame;
        Engine::LoadSceneMode mode;
    };
    Engine::ConsoleCapture console_;
    std::optional<Engine::TestPlayer> player_;
    std::optional<TestSupport::Subscription<Engine::Signal<Engine::Scene, Engine::LoadSceneMode>>> loaded_;
    std::vector<Load> bootLoads_;
    int frame_ = 0;
    Engine::Ref<Engine::UI::Image> cover_;
    Engine::Ref<GameObject> channel_;
    Engine::Ref<GameObject> tav_;
};

std::vector<float> Alphas(const std::vector<FrameState>& states) {
    std::vector<float> out;
    for (auto& s : states) out.push_back(s.alpha);
    return out;
}

TEST_F(FadeTest, OtherBuildsShowThePublisherLogoForTwoSecondsBetweenTwoFades) {
    Open();
    ASSERT_FALSE(Fenwix::Fade::IsChannelBuild());
    auto states = Run(0.25);
    // In: 1 .. 0 over four frames, and the frame that goes below 0 writes nothing. Then 2 s
    // (8 frames from the end of the fade-in), out: 0 .. 1, and the load in the frame it ends.
    EXPECT_EQ(Alphas(states), (std::vector<float>{1, 0.75f, 0.5f, 0.25f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.25f, 0.5f,
                                                  0.75f, 1}));
    for (auto& s : states) {
        EXPECT_FALSE(s.channel);
        EXPECT_TRUE(s.tav);
    }
    ASSERT_EQ(bootLoads_.size(), 1u);
    EXPECT_EQ(bootLoads_[0].frame, 19);
    EXPECT_EQ(bootLoads_[0].mode, Engine::LoadSceneMode::Single);
    // It replaced the splash, and nothing loads it again.
    EXPECT_FALSE(GameObject::Find("Splash"));
    EXPECT_TRUE(GameObject::Find("Boot"));
    (*player_)->Step(0.25);
    (*player_)->Step(5);
    EXPECT_EQ(bootLoads_.size(), 1u);
    EXPECT_EQ(console_.Count(Engine::LogType::Error), 0u);
}

TEST_F(FadeTest, AFrameOverOneSecondEndsEachFadeAfterItsFirstStep) {
    Open();
    auto states = Run(1.5);
    // Frame 1 covers (1), frame 2 ends the fade-in leaving it opaque; the 2 s wait from frame 2
    // (time 3) ends in frame 4 (time 6), which uncovers (0); frame 5 ends the fade-out and loads.
    EXPECT_EQ(Alphas(states), (std::vector<float>{1, 1, 1, 0}));
    ASSERT_EQ(bootLoads_.size(), 1u);
    EXPECT_EQ(bootLoads_[0].frame, 5);
}

TEST_F(FadeTest, TheChannelBuildShowsTheChannelLogoFirstThenThePublishers) {
    Open(Fenwix::BuildSettings::kChannelBuildIdentifier);
    ASSERT_TRUE(Fenwix::Fade::IsChannelBuild());
    auto states = Run(0.25);
    ASSERT_EQ(states.size(), 32u);  // the load comes in frame 33
    for (int f = 1; f <= 32; ++f) {
        const auto& s = states[f - 1];
        const bool channelPart = f < 19;  // the fade-out ends in 19, and the logos switch there
        EXPECT_EQ(s.channel, channelPart) << "frame " << f;
        EXPECT_EQ(s.tav, !channelPart) << "frame " << f;
    }
    // Frame 19: the fade-out ends (opaque at 1 from frame 18) and the next fade-in starts at 1.
    EXPECT_EQ(states[17].alpha, 1.0f);
    EXPECT_EQ(states[18].alpha, 1.0f);
    EXPECT_EQ(states[22].alpha, 0.0f);  // frame 23: uncovered
    // Frame 24 ends the fade-in; the 1 s wait from time 6 ends in frame 28 (time 7).
    EXPECT_EQ(states[26].alpha, 0.0f);
    EXPECT_EQ(states[27].alpha, 0.0f);
    EXPECT_EQ(states[28].alpha, 0.25f);
    EXPECT_EQ(states[31].alpha, 1.0f);
    ASSERT_EQ(bootLoads_.size(), 1u);
    EXPECT_EQ(bootLoads_[0].frame, 33);
}

TEST_F(FadeTest, TheIdentifierMustMatchExactly) {
    std::string upper = Fenwix::BuildSettings::kChannelBuildIdentifier;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& id : {upper, std::string(Fenwix::BuildSettings::kChannelBuildIdentifier) + ".x"}) {
        Engine::PlayerConfig config;
        config.identifier = id;
        Engine::TestPlayer player(config);
        EXPECT_FALSE(Fenwix::Fade::IsChannelBuild()) << id;
    }
}

TEST_F(FadeTest, AMissingCoverStopsTheSplashBeforeTheBootScene) {
    Open(std::nullopt, R"({"objects": [
      {"name": "Splash", "components": [{"type": "Fenwix.Fade", "fields": {"objChannel": {"ref": 3}, "objTav": {"ref": 4}}}]},
      {"id": 3, "name": "Channel"}, {"id": 4, "name": "Tav"}]})");
    auto states = Run(0.25, 40);
    EXPECT_EQ(states.size(), 40u);
    EXPECT_TRUE(bootLoads_.empty());
    EXPECT_EQ(console_.Count(Engine::LogType::Error), 1u);
    EXPECT_TRUE(GameObject::Find("Splash")) << "the player goes on with the splash";
}

} // namespace
