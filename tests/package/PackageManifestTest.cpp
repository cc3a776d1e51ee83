#include "fenwix/core/Errors.h"
#include "fenwix/package/PackageManifest.h"
#include "PackageTestSupport.h"

#include <gtest/gtest.h>

using Fenwix::Package::PackageManifest;

TEST(PackageManifestTest, KeepsPackageOrderAsRead) {
    auto m = PackageManifest::Parse(R"({"AppVersion":"1.0.3","Version":"1.0.3.7","PackageHash":{
        "ffff000000000000000000000000000000000000":"11111111111111111111111111111111",
        "0000000000000000000000000000000000000000":"22222222222222222222222222222222",
        "8888000000000000000000000000000000000000":"33333333333333333333333333333333"}})");
    EXPECT_EQ(m.AppVersion, "1.0.3");
    EXPECT_EQ(m.Version, "1.0.3.7");
    ASSERT_TRUE(m.PackageHash);
    std::vector<std::string> names;
    for (const auto& [name, digest] : *m.PackageHash) names.push_back(name.substr(0, 4));
    EXPECT_EQ(names, (std::vector<std::string>{"ffff", "0000", "8888"}));
    ASSERT_NE(m.PackageHash->Find("0000000000000000000000000000000000000000"), nullptr);
    EXPECT_EQ(*m.PackageHash->Find("0000000000000000000000000000000000000000"), "22222222222222222222222222222222");
    EXPECT_EQ(m.PackageHash->Find("0000"), nullptr);
}

TEST(PackageManifestTest, KeysMatchExactCaseFirstThenIgnoringCase) {
    struct Case {
        const char* json;
        const char* appVersion;
        const char* version;
        bool hasMap;
    };
    const Case cases[] = {
        {R"({"appversion":"1.1","VERSION":"2.2"})", "1.1", "2.2", false},
        {R"({"appversion":"9.9","AppVersion":"1.1"})", "1.1", "", false},   // exact wins wherever it is
        {R"({"APPVERSION":"1.1","appversion":"9.9"})", "1.1", "", false},   // else the first match
        {R"({"AppVersion":"1.1","Unknown":[1,{"x":2}],"packagehash":{}})", "1.1", "", true},
        {R"({"PackageHash":null})", "", "", false},
        {R"({})", "", "", false},
    };
    for (const auto& c : cases) {
        auto m = PackageManifest::Parse(c.json);
        EXPECT_EQ(m.AppVersion, c.appVersion) << c.json;
        EXPECT_EQ(m.Version, c.version) << c.json;
        EXPECT_EQ(m.PackageHash.has_value(), c.hasMap) << c.json;
    }
}

TEST(PackageManifestTest, MalformedTextsAreFormatErrors) {
    for (const char* bad : {"", "not json", "{\"AppVersion\":", "[1,2]", "\"text\"",
                            R"({"AppVersion":3})", R"({"PackageHash":[]})", R"({"PackageHash":{"a":1}})"}) {
        EXPECT_THROW(PackageManifest::Parse(bad), Fenwix::FormatException) << bad;
    }
}

TEST(PackageManifestTest, WritesWhatItReadsAndLoadsFiles) {
    PackageManifest m;
    m.AppVersion = "1.0";
    m.Version = "1.0.1";
    m.PackageHash.emplace();
    m.PackageHash->Set("b", "2");
    m.PackageHash->Set("a", "1");
    m.PackageHash->Set("b", "3"); // replaces in place
    auto json = m.ToJson();
    EXPECT_EQ(PackageManifest::Parse(json), m);
    EXPECT_EQ(m.ToJson(), json);
    EXPECT_LT(json.find("\"b\""), json.find("\"a\""));

    PackageTest::ScratchDir dir;
    PackageTest::WriteFile(dir.path() / "Packages.manifest", "\xEF\xBB\xBF" + json); // a BOM from a text editor
    EXPECT_EQ(PackageManifest::Load(dir / "Packages.manifest"), m);
    EXPECT_THROW(PackageManifest::Load(dir / "missing"), Fenwix::IOException);
}
