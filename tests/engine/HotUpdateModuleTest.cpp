// Game modules loaded from bytes: a good one's component used by a scene, and every kind of bad
// one refused with its status and a console error while the shell goes on.
#include "fenwix/engine/GameObject.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/engine/hotupdate/HotUpdateRuntime.h"

#include "support/ConsoleCapture.h"
#include "support/HotUpdateSupport.h"
#include "support/TestPlayer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

using Engine::HotUpdate::HotUpdateRuntime;
using Engine::HotUpdate::ModuleLoadStatus;

namespace {

class HotUpdateModuleTest : public ::testing::Test {
protected:
    // Declared first, so modules are unloaded after the player and its objects are gone.
    TestSupport::HotUpdateReset reset_;
    Engine::TestPlayer player_;
    Engine::ConsoleCapture console_;
};

// Paths of the files this process has open: where a module's bytes would show if they had
// gone to disk.
std::vector<std::string> OpenFiles() {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        auto target = std::filesystem::read_symlink(e.path(), ec);
        if (!ec) out.push_back(target.string());
    }
    return out;
}

TEST_F(HotUpdateModuleTest, AGoodModulesComponentIsUsedByTheNextScene) {
    EXPECT_EQ(Engine::TypeRegistry::Find("HotTest.Counter"), nullptr);
    auto loaded = HotUpdateRuntime::LoadModule(TestSupport::HotModule("hot_good"));
    ASSERT_TRUE(loaded.Ok()) << loaded.error;
    EXPECT_EQ(loaded.name, "HotTest.Good");
    EXPECT_EQ(loaded.types, std::vector<std::string>{"HotTest.Counter"});
    EXPECT_EQ(HotUpdateRuntime::LoadedModules(), std::vector<std::string>{"HotTest.Good"});
    EXPECT_EQ(console_.Count(Engine::LogType::Error), 0u);

    player_.WriteFile("scenes/First.json", R"({"objects": [
        {"name": "Hero", "components": [{"type": "HotTest.Counter", "fields": {"start": 41}}]}]})");
    Engine::SceneManager::LoadScene("First");
    player_.Frames(2);
    auto hero = Engine::GameObject::Find("Hero");
    ASSERT_TRUE(hero);
    EXPECT_TRUE(hero->GetComponent("HotTest.Counter"));
    EXPECT_TRUE(console_.Contains("Counter started at 41 (variant 1)"));
}

TEST_F(HotUpdateModuleTest, TheBytesNeverReachTheDisk) {
    auto loaded = HotUpdateRuntime::LoadModule(TestSupport::HotModule("hot_good"));
    ASSERT_TRUE(loaded.Ok()) << loaded.error;
    // The mapping and the one descriptor kept for it name an anonymous memory file.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    bool mappedFromMemory = false;
    while (std::getline(maps, line)) {
        if (line.find("hot_good.so") == std::string::npos) continue;
        EXPECT_NE(line.find("/memfd:hot_good.so"), std::string::npos) << line;
        mappedFromMemory = true;
    }
    EXPECT_TRUE(mappedFromMemory);
    int open = 0;
    for (auto& path : OpenFiles()) {
        if (path.find("hot_good.so") == std::string::npos) continue;
        EXPECT_EQ(path, "/memfd:hot_good.so (deleted)");
        ++open;
    }
    EXPECT_EQ(open, 1);
    HotUpdateRuntime::ResetForTests();
    for (auto& path : OpenFiles()) EXPECT_EQ(path.find("hot_good.so"), std::string::npos) << path;
}

// The bytes are sealed in their memory file when they are verified: nothing can change them on
// their way to the loader, through the descriptor or the file opened again, and they still load.
TEST_F(HotUpdateModuleTest, VerifiedBytesCannotChangeBeforeTheLoad) {
    const auto original = TestSupport::ReadBinary(TestSupport::HotModulePath("hot_good"));
    auto module = TestSupport::MakeVerifiedBytes("hot_good.so", original);
    const int fd = module.Descriptor();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const std::uint8_t zeros[16] = {};

    EXPECT_EQ(::pwrite(fd, zeros, sizeof zeros, 0), -1);
    // It opens again for writing, but the seals are the file's, not the descriptor's.
    int again = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(again, 0) << std::strerror(errno);
    EXPECT_EQ(::write(again, zeros, sizeof zeros), -1);
    EXPECT_EQ(errno, EPERM);
    ::close(again);
    EXPECT_NE(::ftruncate(fd, static_cast<off_t>(original.size() + 4096)), 0) << "grown";
    EXPECT_NE(::ftruncate(fd, 0), 0) << "shrunk";
    EXPECT_NE(::fallocate(fd, 0, 0, static_cast<off_t>(original.size() + 4096)), 0) << "grown";
    EXPECT_NE(::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 4096), 0) << "punched";
    void* writable = ::mmap(nullptr, original.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    EXPECT_EQ(writable, MAP_FAILED);
    if (writable != MAP_FAILED) ::munmap(writable, original.size());
    EXPECT_NE(::fcntl(fd, F_ADD_SEALS, 0), 0) << "the seals themselves are sealed";

    EXPECT_EQ(module.Size(), original.size());
    EXPECT_EQ(module.Bytes(), original);
    auto loaded = HotUpdateRuntime::LoadModule(module);
    ASSERT_TRUE(loaded.Ok()) << loaded.error;
    EXPECT_EQ(loaded.types, std::vector<std::string>{"HotTest.Counter"});
    EXPECT_NE(Engine::TypeRegistry::Find("HotTest.Counter"), nullptr);
}

TEST_F(HotUpdateModuleTest, BadModulesAreRefusedAndTheShellGoesOn) {
    std::vector<std::uint8_t> garbage(4096);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 131 + 7);
    struct Case {
        Engine::HotUpdate::VerifiedBytes bytes;
        ModuleLoadStatus status;
        std::string name;
        std::string error;
    } cases[] = {
        {TestSupport::HotModule("hot_wrong_abi"), ModuleLoadStatus::AbiMismatch, "HotTest.WrongAbi",
         "built with engineAbi 2 (shell 1)"},
        {TestSupport::HotModule("hot_no_entry"), ModuleLoadStatus::NoEntryPoint, "HotTest.NoEntry",
         "no FenwixModuleRegister"},
        {TestSupport::HotModule("hot_no_record"), ModuleLoadStatus::NoAbiRecord, "hot_no_record.so",
         "no FenwixModuleAbi"},
        {TestSupport::HotModule("hot_throws"), ModuleLoadStatus::RegistrationFailed, "HotTest.Throws",
         "its entry point threw out of coffee"},
        {TestSupport::MakeVerifiedBytes("garbage.so", garbage), ModuleLoadStatus::BadImage, "garbage.so", ""},
        {TestSupport::MakeVerifiedBytes("empty.so", {}), ModuleLoadStatus::BadImage, "empty.so", ""},
    };
    for (auto& c : cases) {
        console_.Clear();
        auto result = HotUpdateRuntime::LoadModule(c.bytes);
        EXPECT_EQ(result.status, c.status) << c.name << ": " << result.error;
        EXPECT_EQ(result.name, c.name);
        if (!c.error.empty()) {
            EXPECT_EQ(result.error, c.error);
        }
        EXPECT_FALSE(result.error.empty());
        EXPECT_TRUE(result.types.empty());
        EXPECT_EQ(console_.Count(Engine::LogType::Error, "Hot-update module " + c.name + " refused: " +
                                                             Engine::HotUpdate::ToString(c.status)),
                  1u);
    }
    EXPECT_TRUE(HotUpdateRuntime::LoadedModules().empty());
    // What the throwing module registered before it threw is gone again.
    EXPECT_EQ(Engine::TypeRegistry::Find("HotTest.Half"), nullptr);
    // And a good module still loads and runs.
    EXPECT_TRUE(HotUpdateRuntime::LoadModule(TestSupport::HotModule("hot_good")).Ok());
    EXPECT_TRUE(player_.Frames(1));
}

TEST_F(HotUpdateModuleTest, TheSameModuleTwiceIsRefusedTheFirstStays) {
    ASSERT_TRUE(HotUpdateRuntime::LoadModule(TestSupport::HotModule("hot_good")).Ok());
    auto first = Engine::TypeRegistry::Find("HotTest.Counter");

    auto again = HotUpdateRuntime::LoadModule(TestSupport::HotModule("hot_good"));
    EXPECT_EQ(again.status, ModuleLoadStatus::AlreadyLoaded);
    EXPECT_EQ(again.error, "the same bytes were loaded as HotTest.Good");
    // Other bytes under the same module name: refused once its record is read.
    auto rebuilt = HotUpdateRuntime::LoadModule(TestSupport::HotModule("hot_good_rebuilt"));
    EXPECT_EQ(rebuilt.status, ModuleLoadStatus::AlreadyLoaded);
    EXPECT_EQ(rebuilt.name, "HotTest.Good");
    EXPECT_EQ(console_.Count(Engine::LogType::Error, "refused: AlreadyLoaded"), 2u);

    EXPECT_EQ(HotUpdateRuntime::LoadedModules(), std::vector<std::string>{"HotTest.Good"});
    EXPECT_EQ(Engine::TypeRegistry::Find("HotTest.Counter"), first) << "the first module's type is untouched";
    player_.WriteFile("scenes/First.json",
                      R"({"objects": [{"name": "Hero", "components": [{"type": "HotTest.Counter"}]}]})");
    Engine::SceneManager::LoadScene("First");
    player_.Frames(2);
    EXPECT_TRUE(console_.Contains("Counter started at 0 (variant 1)"));
    EXPECT_FALSE(console_.Contains("variant 2"));
}

} // namespace
