// The metadata load: ABI descriptors checked against the running shell, one result code each.
#include "fenwix/engine/hotupdate/HotUpdateRuntime.h"

#include "support/HotUpdateSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using Engine::HotUpdate::AbiDescriptor;
using Engine::HotUpdate::HotUpdateRuntime;
using Engine::HotUpdate::MetadataLoadResult;
using Engine::HotUpdate::MetadataMode;

namespace {

// Copies by length rather than up to a terminator, so a NUL inside the text would be kept.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

MetadataLoadResult Load(const std::string& text, MetadataMode mode = MetadataMode::SuperSet) {
    auto bytes = Bytes(text);
    return HotUpdateRuntime::LoadMetadataForAOTAssembly(bytes, mode);
}

// Parses afresh on each call, so a test can alter its copy without affecting another.
nlohmann::json ShellJson() { return nlohmann::json::parse(AbiDescriptor::RunningShell().ToJson()); }

// The list of loaded metadata is static state shared by the whole process. googletest builds a new
// fixture for each test, so the reset member keeps a descriptor loaded by one test from making the
// next one see HOMOLOGOUS_ASSEMBLY_HAS_LOADED.
class HotUpdateMetadataTest : public ::testing::Test {
    TestSupport::HotUpdateReset reset_;
};

TEST_F(HotUpdateMetadataTest, ResultNamesAreTheCodesInOrder) {
    // The position in this array is the numeric code, so a result inserted in the middle shifts
    // every later name and fails here.
    const char* names[] = {"OK", "BAD_IMAGE", "NOT_IMPLEMENT", "AOT_ASSEMBLY_NOT_FIND",
                           "HOMOLOGOUS_ONLY_SUPPORT_AOT_ASSEMBLY", "HOMOLOGOUS_ASSEMBLY_HAS_LOADED",
                           "INVALID_HOMOLOGOUS_MODE"};
    for (int code = 0; code <= 6; ++code) {
        EXPECT_STREQ(Engine::HotUpdate::ToString(static_cast<MetadataLoadResult>(code)), names[code]);
    }
    EXPECT_STREQ(Engine::HotUpdate::ToString(static_cast<MetadataLoadResult>(7)), "UNKNOWN");
}

TEST_F(HotUpdateMetadataTest, TheShellsOwnDescriptorIsAcceptedOnceByName) {
    auto shell = AbiDescriptor::RunningShell().ToJson();
    EXPECT_EQ(Load(shell), MetadataLoadResult::OK);
    EXPECT_EQ(Load(shell), MetadataLoadResult::HOMOLOGOUS_ASSEMBLY_HAS_LOADED);
    auto other = ShellJson();
    // Only the name changes and the ABI facts stay equal, which shows that duplicates are
    // recognised by name and not by content.
    other["name"] = "Game.Extra";
    EXPECT_EQ(Load(other.dump()), MetadataLoadResult::OK);
    EXPECT_EQ(HotUpdateRuntime::LoadedMetadata(), (std::vector<std::string>{"Fenwix", "Game.Extra"}));
}

TEST_F(HotUpdateMetadataTest, ModeZeroIsRefusedBeforeTheBytesAreLookedAt) {
    EXPECT_EQ(Load(AbiDescriptor::RunningShell().ToJson(), MetadataMode::Exact),
              MetadataLoadResult::INVALID_HOMOLOGOUS_MODE);
    // The text is not even JSON, yet the answer is about the mode, so the mode must be checked
    // first.
    EXPECT_EQ(Load("garbage", static_cast<MetadataMode>(2)), MetadataLoadResult::INVALID_HOMOLOGOUS_MODE);
    EXPECT_TRUE(HotUpdateRuntime::LoadedMetadata().empty());
}

TEST_F(HotUpdateMetadataTest, EachWayOfNotFittingHasItsCode) {
    // Returns the shell's descriptor with one value changed, so each case has a single reason to
    // be refused. The pointer can reach inside an object: "/compiler/id" leaves the version alone,
    // while "/compiler" replaces the whole object.
    auto with = [](const char* pointer, nlohmann::json value) {
        auto j = ShellJson();
        if (value.is_discarded()) {
            // Dropping the leading slash turns the pointer into a plain key, so only top-level
            // entries can be erased. "/engineAbi" becomes "engineAbi", but "/compiler/id" would
            // become the key "compiler/id" and erase nothing.
            j.erase(std::string(pointer).substr(1));
        } else {
            j[nlohmann::json::json_pointer(pointer)] = value;
        }
        return j.dump();
    };
    // A discarded value serves as the marker for removal, because null would be an ordinary JSON
    // value to store.
    const nlohmann::json erase = nlohmann::json::value_t::discarded;
    // A missing or wrongly typed field makes a bad image, while a well-formed value that differs
    // from the shell's is a mismatch: engineAbi -1 gives BAD_IMAGE, and the shell's version plus
    // one gives AOT_ASSEMBLY_NOT_FIND.
    struct Case {
        std::string text;
        MetadataLoadResult expected;
    } cases[] = {
        {"", MetadataLoadResult::BAD_IMAGE},
        {"\x7f" "ELF\x02\x01\x01", MetadataLoadResult::BAD_IMAGE},
        {"[1, 2]", MetadataLoadResult::BAD_IMAGE},
        {with("/engineAbi", erase), MetadataLoadResult::BAD_IMAGE},
        {with("/engineAbi", -1), MetadataLoadResult::BAD_IMAGE},
        {with("/compiler", "gcc"), MetadataLoadResult::BAD_IMAGE},
        {with("/format", "1"), MetadataLoadResult::BAD_IMAGE},
        {with("/format", 2), MetadataLoadResult::NOT_IMPLEMENT},
        {with("/format", 0), MetadataLoadResult::NOT_IMPLEMENT},
        {with("/kind", "fenwix-module"), MetadataLoadResult::HOMOLOGOUS_ONLY_SUPPORT_AOT_ASSEMBLY},
        {with("/compiler/id", "msvc"), MetadataLoadResult::AOT_ASSEMBLY_NOT_FIND},
        {with("/compiler/version", "1.0"), MetadataLoadResult::AOT_ASSEMBLY_NOT_FIND},
        {with("/standardLibrary", "libc++ 1"), MetadataLoadResult::AOT_ASSEMBLY_NOT_FIND},
        {with("/engineAbi", Engine::HotUpdate::kEngineAbiVersion + 1), MetadataLoadResult::AOT_ASSEMBLY_NOT_FIND},
        {with("/typeRegistry", 0), MetadataLoadResult::AOT_ASSEMBLY_NOT_FIND},
    };
    for (auto& c : cases) {
        EXPECT_EQ(Load(c.text), c.expected) << c.text;
    }
    // None of them counts as loaded: the real one still goes in.
    EXPECT_EQ(Load(AbiDescriptor::RunningShell().ToJson()), MetadataLoadResult::OK);
}

TEST_F(HotUpdateMetadataTest, DescriptorNamesTheFirstDifference) {
    auto shell = AbiDescriptor::RunningShell();
    auto built = shell;
    EXPECT_TRUE(built.Matches(shell));
    built.name = "Another";
    EXPECT_TRUE(built.Matches(shell)) << "the name is not an ABI fact";
    built.engineAbi = shell.engineAbi + 1;
    built.typeRegistry = shell.typeRegistry + 1;
    // Two fields differ here but only engineAbi is reported, so it is compared before
    // typeRegistry. With a shell at 1 the text is "engineAbi 2 (shell 1)".
    EXPECT_EQ(built.Difference(shell),
              "engineAbi " + std::to_string(shell.engineAbi + 1) + " (shell " + std::to_string(shell.engineAbi) + ")");
    EXPECT_FALSE(shell.compilerId.empty());
    EXPECT_FALSE(shell.standardLibrary.empty());
}

} // namespace
