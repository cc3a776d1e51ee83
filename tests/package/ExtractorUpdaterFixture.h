// A player with its streaming and persistent folders, package sets written as real files, and
// recorders for what the pipeline reports (tips, progress, corruption, console lines). Shared by
// the extraction and update tests.
#pragma once

#include "fenwix/core/SingletonBehaviour.h"
#include "support/ConsoleCapture.h"
#include "fenwix/engine/GameObject.h"
#include "support/TestPlayer.h"
#include "fenwix/engine/WebRequest.h"
#include "fenwix/package/Hash.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageConfigBuilder.h"
#include "fenwix/package/PackageExtractor.h"
#include "fenwix/package/PackageHost.h"
#include "fenwix/package/PackageLoader.h"
#include "fenwix/package/PackageManifest.h"
#include "fenwix/package/PackageNotify.h"
#include "fenwix/package/PackageUpdater.h"
#include "PackageTestSupport.h"
#include "support/Subscription.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace PackageTest {

// Package i of a test set: a fixed, valid package file name.
inline std::string PackageName(int i) {
    // Gives 40 hex digits: the 32 of an MD5 and the first eight of the MD5 of those 32. The same i
    // gives the same name in every set, so two flavours are two contents for one file, which is
    // what an update replaces.
    std::string text = Fenwix::Hash::MD5Sum("package " + std::to_string(i));
    return text + Fenwix::Hash::MD5Sum(text).substr(0, 8);
}

// One package set as files: name -> content (the bytes need not be a zip for these tests;
// the loader tests cover the format).
struct PackageSet {
    std::string appVersion = "1.0.3";
    std::string version = "1.0.3.1";
    std::vector<std::pair<std::string, std::string>> packages;

    // The flavour goes into the content and so into the hashes, while the names stay the same. The
    // application version keeps its default; a case that needs another sets it on the result
    // before writing.
    static PackageSet Of(int count, const std::string& flavour, std::string version = "1.0.3.1") {
        PackageSet set;
        set.version = std::move(version);
        for (int i = 0; i < count; ++i) {
            set.packages.emplace_back(PackageName(i), flavour + " bytes of package " + std::to_string(i));
        }
        return set;
    }

    // Built anew from the current fields at each call, so changes made to a set after Of are
    // reflected in its versions and hashes.
    Fenwix::Package::PackageManifest Manifest() const {
        Fenwix::Package::PackageManifest m;
        m.AppVersion = appVersion;
        m.Version = version;
        // The hash map is optional in a manifest and has to exist before the loop sets entries
        // through it; a set with no packages gets an empty map, not a missing one.
        m.PackageHash = Fenwix::Package::PackageHashMap{};
        for (const auto& [name, content] : packages) {
            m.PackageHash->Set(name, Fenwix::Hash::MD5Sum(content));
        }
        return m;
    }

    // root/Packages.manifest, root/Packages.manifest.hash, root/Packages/<name>.
    void WriteTo(const fs::path& root) const {
        for (const auto& [name, content] : packages) {
            WriteFile(root / "Packages" / name, content);
        }
        // The same string is written and hashed, so the hash file fits the manifest byte for byte.
        const std::string json = Manifest().ToJson();
        WriteFile(root / "Packages.manifest", json);
        WriteFile(root / "Packages.manifest.hash", Fenwix::Hash::MD5Sum(json));
    }
};

// One raise of OnTipsChanged as it arrived. A tip without text stays distinct from one with an
// empty text.
struct Tip {
    std::optional<std::string> text;
    bool isError;
};

// Owns the folders, the player and the recorders for one test. The pipeline keeps its state in
// statics, so it is reset on both sides of a test: before, to be independent of what ran earlier,
// and after, to leave nothing that points into this fixture.
class PipelineTest : public ::testing::Test {
protected:
    static constexpr const char* kAppVersion = "1.0.3";

    void SetUp() override {
        using namespace Fenwix::Package;
        Fenwix::SingletonBehaviour<>::ResetForTests();  // the pipeline's routines run on CoroutineRunner
        PackageConfig::ResetForTests();
        PackageConfigBuilder::ResetForTests();
        PackageLoader::ResetForTests();
        PackageNotify::ResetForTests();
        PackageHost::ResetForTests();
        PackageExtractor::SetCopyMethod(PackageExtractor::CopyMethod::Auto);
        PackageUpdater::SetRequestTimeout(PackageUpdater::kDefaultRequestTimeout);
        // Comes after the resets, because it installs the host and sets the package configuration
        // that they would wipe out. The recorders are subscribed later still, once PackageNotify
        // has been cleared.
        StartPlayer();
        tipToken_ = PackageNotify::OnTipsChanged.Subscribe(
            [this](const std::optional<std::string>& text, bool isError) { tips.push_back({text, isError}); });
        progressToken_ = PackageNotify::OnProgressChanged.Subscribe([this](float p) { progress.push_back(p); });
        corruptToken_ = PackageNotify::OnPackageCorrupted.Subscribe(
            [this](const std::string& path, const std::string& md5) { corrupted.emplace_back(path, md5); });
    }

    void TearDown() override {
        using namespace Fenwix::Package;
        // The callbacks hold this fixture's address, so they must be gone before it is destroyed.
        PackageNotify::OnTipsChanged.Unsubscribe(tipToken_);
        PackageNotify::OnProgressChanged.Unsubscribe(progressToken_);
        PackageNotify::OnPackageCorrupted.Unsubscribe(corruptToken_);
        // Ends requests still in flight while their player exists, so that none is carried into
        // the next test.
        Engine::WebRequestManager::AbortAll();
        player_.reset();
        PackageHost::ResetForTests();
        PackageNotify::ResetForTests();
        Fenwix::SingletonBehaviour<>::ResetForTests();
    }

    // Can be called again within a test to stand for a later start of the application: the files
    // on disk and the recorders stay, while the player, the host and the loader's state are new.
    // The version and both data paths of the given config are overwritten.
    void StartPlayer(Engine::PlayerConfig config = {}) {
        using namespace Fenwix::Package;
        config.version = kAppVersion;
        config.streamingAssetsPath = streaming();
        config.persistentDataPath = persistent();
        // Ends the old player before the new one is built; assigning alone would construct the
        // second while the first is alive.
        player_.reset();
        player_ = std::make_unique<Engine::TestPlayer>(config);
        PackageHost host;
        host.ApplicationVersion = [] { return Engine::Application::Version(); };
        host.PersistentDataPath = [] { return Engine::Application::PersistentDataPath(); };
        host.StreamingAssetsPath = [] { return Engine::Application::StreamingAssetsPath(); };
        PackageHost::Install(std::move(host));
        PackageConfig::EnablePackageMode = true;
        PackageConfig::DownloadRetryCount = 3;
        // No update address by default, and each call clears it again, so a test that restarts the
        // player has to set its own once more.
        PackageConfig::UpdateUrl = std::vector<std::string>{};
        PackageLoader::ResetForTests();
        auto object = Engine::GameObject::Create("test routines");
        // Routines are started on this component. It belongs to the player just made, so it is
        // replaced with it.
        host_ = object->AddComponent<Engine::MonoBehaviour>();
    }

    fs::path streaming() const { return scratch_.path() / streamingName_; }
    fs::path persistent() const { return scratch_.path() / "persistent"; }
    fs::path server() const { return scratch_.path() / "server"; }
    fs::path livePackage(const std::string& name) const { return persistent() / "Packages" / name; }

    // Starts the routine on a component and runs frames until it has ended. Bounded by real
    // time, not by frames: a frame that waits only for a helper thread (a package check) takes
    // microseconds, and a loaded machine may keep that thread from running for a while.
    void Run(Engine::Routine routine, std::chrono::seconds limit = std::chrono::seconds(60)) {
        auto started = host_->StartCoroutine(std::move(routine), "under test");
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (started.IsRunning() && std::chrono::steady_clock::now() < deadline) {
            player_->Frames(1);
            // Skips the wait below when the last frame has ended the routine.
            if (!started.IsRunning()) {
                break;
            }
            // With requests active, the wait is for the network, up to 2 ms; otherwise a short
            // sleep gives helper threads a chance to run. Without either, the loop would spin
            // through frames and hold the processor they need.
            if (Engine::WebRequestManager::ActiveCount() > 0) {
                Engine::WebRequestManager::Wait(std::chrono::milliseconds(2));
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        // A fatal assertion leaves only this function: the failure is recorded, but the calling
        // test carries on.
        ASSERT_FALSE(started.IsRunning()) << "the routine did not end";
    }

    // The result stays empty if the callback is never called, so a test that expects true or false
    // also checks that the outcome was reported.
    void Extract(std::optional<bool>* result = nullptr) {
        if (result) {
            Run(Fenwix::Package::PackageExtractor::ExtractPackage([result](bool ok) { *result = ok; }));
        } else {
            Run(Fenwix::Package::PackageExtractor::ExtractPackage());
        }
    }

    std::optional<bool> Update() {
        std::optional<bool> result;
        Run(Fenwix::Package::PackageUpdater::UpdatePackage([&](bool ok) { result = ok; }));
        return result;
    }

    size_t ErrorTips() const {
        size_t n = 0;
        for (const auto& t : tips) n += t.isError;
        return n;
    }

    // Declared before the player and so destroyed after it, which keeps the folders in place for
    // as long as the player exists.
    ScratchDir scratch_;
    std::string streamingName_ = "streaming";
    std::unique_ptr<Engine::TestPlayer> player_;
    Engine::Ref<Engine::MonoBehaviour> host_;
    std::vector<Tip> tips;
    std::vector<float> progress;
    std::vector<std::pair<std::string, std::string>> corrupted;

private:
    // Whichever token type the event hands out.
    using Token = decltype(Fenwix::Package::PackageNotify::OnTipsChanged.Subscribe({}));
    Token tipToken_{}, progressToken_{}, corruptToken_{};
};

} // namespace PackageTest
