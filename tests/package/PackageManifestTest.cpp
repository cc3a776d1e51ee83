/*
 * Takes manifest text through parsing into a record with two version strings and an optional
 * ordered package map, and back to JSON. The order of packages and the difference between no map
 * and an empty one both have to survive that trip. The written text is compared byte for byte with
 * the JSON library's own output. Text that does not fit raises FormatException, while a file that
 * cannot be read raises IOException.
 */
#include "fenwix/core/Errors.h"
#include "fenwix/package/PackageManifest.h"
#include "PackageTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using Fenwix::Package::PackageManifest;

TEST(PackageManifestTest, KeepsPackageOrderAsRead) {
    // The names are deliberately out of order: a sorted container would give 0000, 8888, ffff and
    // fail the comparison below.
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
    // Find returns a null pointer for an unknown name, so this must hold before the value is read
    // through it.
    ASSERT_NE(m.PackageHash->Find("0000000000000000000000000000000000000000"), nullptr);
    EXPECT_EQ(*m.PackageHash->Find("0000000000000000000000000000000000000000"), "22222222222222222222222222222222");
    // The whole name has to match; the first four digits of a listed one are not enough.
    EXPECT_EQ(m.PackageHash->Find("0000"), nullptr);
}

TEST(PackageManifestTest, KeysMatchExactCaseFirstThenIgnoringCase) {
    struct Case {
        const char* json;
        const char* appVersion;
        const char* version;
        bool hasMap;
    };
    // An exact key beats one of another case even when it comes later, and without an exact key
    // the first match counts. Unknown keys are skipped with all they contain, and absent strings
    // stay empty. A null map means no map, while {} is a map with no packages.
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
    // These cover text that is no JSON or is cut short, a top level that is not an object, and
    // known keys or digests holding the wrong kind of value.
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
    // The names go in as b, then a. The third Set changes b to "3" without moving it, so b must
    // still be written first.
    m.PackageHash->Set("b", "2");
    m.PackageHash->Set("a", "1");
    m.PackageHash->Set("b", "3"); // replaces in place
    auto json = m.ToJson();
    EXPECT_EQ(PackageManifest::Parse(json), m);
    EXPECT_EQ(m.ToJson(), json);
    // Parsing back to an equal record does not look at the text itself, so the order of the names
    // is checked there too.
    EXPECT_LT(json.find("\"b\""), json.find("\"a\""));

    PackageTest::ScratchDir dir;
    // Load has to drop the three mark bytes before parsing, since JSON text does not begin with
    // them.
    PackageTest::WriteFile(dir.path() / "Packages.manifest", "\xEF\xBB\xBF" + json); // a BOM from a text editor
    EXPECT_EQ(PackageManifest::Load(dir / "Packages.manifest"), m);
    EXPECT_THROW(PackageManifest::Load(dir / "missing"), Fenwix::IOException);
}

TEST(PackageManifestTest, RepeatedKeysKeepTheirPlaceAndTakeTheLaterValue) {
    // The inner "Version":"no" lies inside a skipped value and must not be taken for the top-level
    // key, so the result is "2", from the last top-level one.
    auto m = PackageManifest::Parse(R"({"Version":"1","Skip":[[{"Version":"no"}],{"a":[1]}],
        "PackageHash":{"b":"1","a":"2","b":"3"},"Version":"2"})");
    EXPECT_EQ(m.Version, "2");
    ASSERT_TRUE(m.PackageHash);
    std::vector<std::pair<std::string, std::string>> entries(m.PackageHash->begin(), m.PackageHash->end());
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{{"b", "3"}, {"a", "2"}}));
    // A later value of another kind replaces the earlier one whole.
    EXPECT_FALSE(PackageManifest::Parse(R"({"PackageHash":{"a":"1"},"PackageHash":null})").PackageHash);
    // The repeated digest is an object, so the list is refused although the first value for "a"
    // was a proper string.
    EXPECT_THROW(PackageManifest::Parse(R"({"PackageHash":{"a":"1","a":{"x":"y"}}})"), Fenwix::FormatException);
}

TEST(PackageManifestTest, WritesTheTextNlohmannsTwoSpaceDumpWrites) {
    // Published digests were made over that text: the same record must give the same bytes.
    struct Case {
        const char* name;
        std::optional<std::vector<std::pair<std::string, std::string>>> packages;
    };
    // No list is written as null and an empty one as {}. The escape case mixes characters JSON
    // must escape (quote, backslash, control characters) with ones the library leaves as they are
    // (slash, 0x7F, UTF-8), and its names are unsorted.
    const Case cases[] = {
        {"no list", std::nullopt},
        {"an empty list", std::vector<std::pair<std::string, std::string>>{}},
        {"one", std::vector<std::pair<std::string, std::string>>{{"abc", "0123"}}},
        {"escapes and UTF-8",
         std::vector<std::pair<std::string, std::string>>{
             {"q\"b\\s/\t\n\x01", "\xE4\xBD\xA0"}, {"z", ""}, {"a", "\x7f"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackageManifest m;
        m.AppVersion = "1.0 \"x\"";
        m.Version = "1.0.1";
        // ordered_json keeps keys as inserted; the library's plain json type would sort them, and
        // the texts would differ.
        nlohmann::ordered_json expected = nlohmann::ordered_json::object();
        expected["AppVersion"] = m.AppVersion;
        expected["Version"] = m.Version;
        // Set to null first, so the key is present even without a list. Assigning the object later
        // keeps its place as the third key.
        expected["PackageHash"] = nullptr;
        if (c.packages) {
            m.PackageHash.emplace();
            expected["PackageHash"] = nlohmann::ordered_json::object();
            for (const auto& [name, digest] : *c.packages) {
                m.PackageHash->Set(name, digest);
                expected["PackageHash"][name] = digest;
            }
        }
        EXPECT_EQ(m.ToJson(), expected.dump(2));
        EXPECT_EQ(PackageManifest::Parse(m.ToJson()), m);
    }
}
