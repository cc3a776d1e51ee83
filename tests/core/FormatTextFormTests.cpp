/*
 * Checks how Format finds the text of arguments beyond plain numbers. A type can supply it through
 * a ToString member, a ToText function in its own namespace, or a specialization of
 * Fenwix::TextForm when the type cannot be changed. Optionals and pointers are formatted as the
 * value they hold, or as nothing when empty, and standard text types come out as UTF-8.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <memory_resource>
#include <optional>
#include <stdexcept>
#include <string>

#include "fenwix/core/Format.h"

using Fenwix::Format;

namespace Game {

struct Player {
    std::string name;
    std::string ToString() const { return "Player(" + name + ")"; }
};

struct Coin {
    int value;
};
std::string ToText(const Coin& c) { return std::to_string(c.value) + " coins"; }

// Has no text function, so it prints as its number and takes integer specifiers: Running is 7, or
// 007 with D3.
enum class Phase { Boot = 1, Running = 7 };

enum class Channel { Google, Huawei };
// An enum with a ToText function prints that text instead of its number.
std::string_view ToText(Channel c) { return c == Channel::Google ? "google" : "huawei"; }

} // namespace Game

namespace ThirdParty {
// A type we cannot change: no member, no ADL function.
struct Handle {
    int id;
    bool alive;
};
} // namespace ThirdParty

template <>
struct Fenwix::TextForm<ThirdParty::Handle> {
    // specText is the part after the colon, so {0:x} selects the short form and {0} the long one.
    static void Append(std::string& out, const ThirdParty::Handle& h, std::string_view specText) {
        out.append(specText == "x" ? "#" : "Handle ");
        out.append(std::to_string(h.id));
    }
    // A value reported as null prints as empty text, so a dead handle shows neither the word nor
    // its id.
    static bool IsNull(const ThirdParty::Handle& h) { return !h.alive; }
};

TEST(FormatTextFormTest, UserTypesByEachRoute) {
    const Game::Player player{"ann"};
    const Game::Coin coin{3};
    const ThirdParty::Handle live{9, true};
    const ThirdParty::Handle dead{4, false};
    EXPECT_EQ(Format("{0}", player), "Player(ann)");
    // Player(ann) has eleven characters, so a left-aligned width of twelve adds one blank.
    EXPECT_EQ(Format("[{0,-12}]", player), "[Player(ann) ]");
    EXPECT_EQ(Format("{0}", coin), "3 coins");
    EXPECT_EQ(Format("{0} {0:x}", live), "Handle 9 #9");
    EXPECT_EQ(Format("[{0}]", dead), "[]"); // the trait says it is null
    EXPECT_EQ(Format("{0} {0:D3}", Game::Phase::Running), "7 007");
    EXPECT_EQ(Format("{0}", Game::Channel::Huawei), "huawei");
}

TEST(FormatTextFormTest, NullsOptionalsAndPointers) {
    const char* none = nullptr;
    const char* text = "hi";
    std::optional<int> empty;
    std::optional<int> five = 5;
    std::unique_ptr<Game::Player> noPlayer;
    auto player = std::make_shared<Game::Player>(Game::Player{"bo"});
    int number = 12;
    const int* pointer = &number;
    const int* nullPointer = nullptr;
    EXPECT_EQ(Format("[{0}|{1}|{2}|{3}]", none, text, empty, five), "[|hi||5]");
    EXPECT_EQ(Format("[{0}|{1}]", noPlayer, player), "[|Player(bo)]");
    EXPECT_EQ(Format("[{0}|{1}|{2}]", pointer, nullPointer, nullptr), "[12||]");
    // A void pointer has no value to follow, so the address itself is printed in hexadecimal.
    const void* address = reinterpret_cast<const void*>(std::uintptr_t{0x1f});
    EXPECT_EQ(Format("{0}", address), "0x1f");
}

TEST(FormatTextFormTest, TextLikeStandardTypes) {
    const char unterminated[3] = {'a', 'b', 'c'}; // read no further than the array
    // An array with a terminator ends at its first zero, so the six unused places are not printed.
    const char literal[8] = "ab";
    EXPECT_EQ(Format("{0}|{1}", unterminated, literal), "abc|ab");
    EXPECT_EQ(Format("{0}", std::string_view("view")), "view");
    const std::pmr::string pmr("pmr text");
    EXPECT_EQ(Format("{0}", pmr), "pmr text");
    EXPECT_EQ(Format("{0}{1}", U'\u00e9', u'\u20ac'), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(Format("{0}", std::runtime_error("disk full")), "disk full");
    EXPECT_EQ(Format("{0}", std::filesystem::path("a/b.txt")), "a/b.txt");
    EXPECT_EQ(Format("{0}", 2.5L), "2.5");
}
