// `fenwix demo` on the shipped demo folder: the whole pipeline on embedded defaults.
#include "UpdateToolSupport.h"
#include "support/Files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(UpdateDemo, PrintsATextOfTheUpdatedLocale) {
    const TestSupport::ScratchDir scratch;
    const fs::path work = scratch.path() / "work";
    struct Case {
        const char* locale;
        const char* text;
        const char* tip;  // shown while the pipeline runs, from the same locale
    };
    for (const Case c : {Case{"en", "Greeting: Welcome to the Fenwix demo - this text arrived with the update.",
                              "Updating game data to version 0.1.0.2..."},
                         Case{"zh-hans", "随更新而来", "正在检查更新"}}) {
        SCOPED_TRACE(c.locale);
        UpdateToolTest::ToolProcess tool({"demo", std::string(FENWIX_SOURCE_DIR) + "/examples/demo", "--locale",
                                          c.locale, "--work", work.string(), "--manual-clock"},
                                         scratch.path() / "run");
        ASSERT_EQ(tool.Wait(), 0) << tool.Err();
        EXPECT_THAT(tool.Out(), ::testing::HasSubstr(c.text));
        EXPECT_THAT(tool.Out(), ::testing::HasSubstr(c.tip));
    }
}

} // namespace
