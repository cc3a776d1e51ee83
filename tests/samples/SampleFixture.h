// A test player with the sample's templates: a 1 x 1 box with a body, and a particles marker.
#pragma once

#include "fenwix/engine/physics/Physics2D.h"
#include "fenwix/samples/SampleRandom.h"

#include "support/TestPlayer.h"

#include <gtest/gtest.h>

namespace SamplesTest {

constexpr const char* kBoxTemplate = R"({"objects": [{"name": "Box", "components": [
    {"type": "Engine.SpriteRenderer", "fields": {"color": [1, 1, 1, 1]}},
    {"type": "Engine.BoxCollider2D"},
    {"type": "Engine.Rigidbody2D"}]}]})";
constexpr const char* kParticlesTemplate = R"({"objects": [{"name": "Particles"}]})";

struct SampleFixture : ::testing::Test {
    Engine::TestPlayer player;
    void SetUp() override {
        Samples::SampleRandom::Seed(1234);
        player.WriteFile("templates/Box.json", kBoxTemplate);
        player.WriteFile("templates/Particles.json", kParticlesTemplate);
    }
    void TearDown() override { Engine::Physics2D::SetGravity({0.0f, -9.81f}); }
};

} // namespace SamplesTest
