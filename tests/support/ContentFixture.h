// A published content set for content-system tests: a source folder built with BuildContent
// and signed with a key pair made for the test, served by a real HTTP server on 127.0.0.1,
// and a manual-clock player whose frames drive the operations.
#pragma once

#include "fenwix/engine/WebRequest.h"
#include "fenwix/engine/content/Content.h"
#include "fenwix/engine/content/ContentBuilder.h"
#include "fenwix/engine/content/ContentSigning.h"

#include "support/Files.h"
#include "support/HttpTestServer.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace ContentTest {

namespace fs = std::filesystem;

// A PNG header of that size: enough for the content system, which never decodes pixels.
inline std::string Png(int width, int height) {
    auto crc = [](const std::string& bytes) {
        std::uint32_t c = 0xffffffffu;
        for (unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return c ^ 0xffffffffu;
    };
    auto be = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        return be(static_cast<std::uint32_t>(data.size())) + type + data + be(crc(type + data));
    };
    std::string ihdr = be(static_cast<std::uint32_t>(width)) + be(static_cast<std::uint32_t>(height)) + std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IEND", "");
}

// Bytes that do not compress, so a bundle is about as large as what it holds.
inline std::string Blob() {
    std::string out(70000, '\0');
    std::uint32_t x = 12345;
    for (char& c : out) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

// The default set: a local group with one sprite, a remote group with sprites, an atlas, bytes,
// text and a scene (labels "all" and "pictures").
inline const char* kDescription = R"({"id": "demo", "groups": [
  {"name": "base", "assets": [{"key": "logo", "file": "sprites/logo.png"}]},
  {"name": "pictures", "remote": true, "assets": [
    {"key": "hero", "file": "sprites/hero.png", "labels": ["all", "pictures", "all"]},
    {"key": "atlas", "file": "sprites/atlas.png", "labels": ["all", "pictures"],
     "sprites": [{"name": "left", "x": 0, "y": 0, "width": 16, "height": 16},
                 {"name": "right", "x": 16, "y": 0, "width": 16, "height": 16}]}]},
  {"name": "data", "remote": true, "assets": [
    {"key": "blob", "file": "data/blob.bin", "labels": ["all"]},
    {"key": "notes", "file": "data/notes.txt", "labels": ["all"]},
    {"key": "level", "file": "scenes/Level.scene.json"}]}
]})";

class ContentFixture : public ::testing::Test {
protected:
    void SetUp() override {
        keys_ = Engine::ContentSigning::GenerateKeyPair();
        Engine::Content::SetPublicKey(keys_.publicHex);
        server_.ServeFolder(Out());
        server_.Start();
        WriteSource();
        Publish();
    }

    void TearDown() override {
        Engine::Content::ResetForTests();
        Engine::WebRequestManager::AbortAll();
        server_.Stop();
    }

    fs::path Src() const { return dir_.path() / "src"; }
    fs::path Out() const { return dir_.path() / "out"; }
    fs::path Cache() const { return dir_.path() / "cache"; }
    std::string CatalogUrl() const { return server_.Url("/catalog.json"); }

    void WriteSource(const std::string& description = kDescription) {
        TestSupport::WriteFile(Src() / "content.json", description);
        TestSupport::WriteFile(Src() / "sprites/logo.png", Png(8, 8));
        TestSupport::WriteFile(Src() / "sprites/hero.png", Png(16, 24));
        TestSupport::WriteFile(Src() / "sprites/atlas.png", Png(32, 16));
        TestSupport::WriteFile(Src() / "data/blob.bin", Blob());
        TestSupport::WriteFile(Src() / "data/notes.txt", "hello notes");
        TestSupport::WriteFile(Src() / "scenes/Level.scene.json",
                               R"({"objects": [{"name": "LevelRoot"}]})");
    }

    // Builds the source into the served folder, signed with the test's key (or `pem`).
    Engine::ContentBuildResult Publish(const std::string& pem = {}) {
        Engine::ContentBuildOptions options;
        options.source = Src().string();
        options.output = Out().string();
        options.remoteUrl = server_.BaseUrl();
        options.signingKeyPem = pem.empty() ? keys_.privatePem : pem;
        return Engine::BuildContent(options);
    }

    // Remote catalog only, as `fenwix content update` runs it.
    void ConfigureRemote(int stallSeconds = 15) {
        Engine::ContentSettings settings;
        settings.remoteCatalogUrl = CatalogUrl();
        settings.cacheFolder = Cache().string();
        settings.stallTimeoutSeconds = stallSeconds;
        Engine::Content::Configure(settings);
    }

    // The shipped catalog is the published one (the build folder itself); updates come from
    // the server.
    void ConfigureLocal(const std::string& catalog = {}) {
        Engine::ContentSettings settings;
        settings.localCatalog = catalog.empty() ? (Out() / "catalog.json").string() : catalog;
        settings.cacheFolder = Cache().string();
        Engine::Content::Configure(settings);
    }

    // The server path of a bundle of the catalogs in force ("/pictures_<hash>.bundle").
    std::string BundlePath(const std::string& bundleKey) {
        std::vector<Engine::ResourceLocationPtr> found;
        if (!Engine::Content::Locate(bundleKey, found) || found.empty()) return {};
        return "/" + fs::path(found[0]->internalId).filename().string();
    }

    // Frames until `done` (bounded); the idle time serves transfers as a real-time player does.
    bool FramesUntil(const std::function<bool()>& done, int maxFrames = 4000) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            player_.Frames(1);
            Engine::WebRequestManager::Wait(std::chrono::milliseconds(2));
        }
        return done();
    }
    bool Finish(const Engine::ContentHandleBase& op) { return FramesUntil([&] { return op->IsDone(); }); }

    // Initialise, check and update: the published catalog in force.
    void InitAndUpdate() {
        auto init = Engine::Content::InitializeAsync();
        ASSERT_TRUE(Finish(init));
        ASSERT_TRUE(init->Succeeded()) << init->Error();
        Engine::Content::Release(init);
        auto check = Engine::Content::CheckForCatalogUpdates();
        ASSERT_TRUE(Finish(check));
        ASSERT_TRUE(check->Succeeded()) << check->Error();
        auto ids = check->Result();
        Engine::Content::Release(check);
        if (ids.empty()) return;
        auto update = Engine::Content::UpdateCatalogs(ids);
        ASSERT_TRUE(Finish(update));
        ASSERT_TRUE(update->Succeeded()) << update->Error();
        Engine::Content::Release(update);
    }

    // Every location of a key ending in ".bundle" that is remote, across the catalogs in force.
    std::vector<Engine::ResourceLocationPtr> RemoteBundles() {
        std::vector<Engine::ResourceLocationPtr> out;
        for (const auto& locator : Engine::Content::ResourceLocators()) {
            for (const auto& key : locator->Keys()) {
                if (!key.ends_with(".bundle")) continue;
                std::vector<Engine::ResourceLocationPtr> found;
                locator->Locate(key, found);
                for (const auto& loc : found) {
                    if (Engine::Content::TransformInternalId(*loc).rfind("http", 0) == 0 && loc->data) out.push_back(loc);
                }
            }
        }
        return out;
    }

    // Files of the cache that are bundles or leftovers (the catalog files aside).
    std::set<std::string> CacheBundles() const {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Cache(), ec)) {
            auto name = e.path().filename().string();
            if (name.rfind("catalog.", 0) != 0) names.insert(name);
        }
        return names;
    }

    TestSupport::ScratchDir dir_;
    FenwixTest::HttpTestServer server_;
    Engine::ContentSigning::KeyPair keys_;
    Engine::TestPlayer player_;
};

} // namespace ContentTest
