// The payment order and role report as the publisher SDK receives them: exact JSON text.
#include "fenwix/sdk/TavRecords.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

using Fenwix::OrderInfo;
using Fenwix::RoleInfo;

// Checks the order and role records that go to the publisher SDK as JSON text. ToJson writes the
// fields in a fixed order, and fields left unset appear with their defaults, an empty text or 0.
// Whole records are compared literally; the later cases search for a single field and then let an
// independent JSON reader accept or decode the result.
TEST(TavRecords, AnOrderIsWrittenWithEveryFieldInOrder) {
    OrderInfo order;
    order.orderId = "A1";
    order.money = 6;
    order.name = "60 gems";
    order.extinfo = "x";
    order.roleId = "r7";
    order.roleName = "Mira";
    order.roleLv = 10;
    order.roleVip = 2;
    order.serverId = "s1";
    order.serverName = "North";
    order.productId = "gems60";
    EXPECT_EQ(order.ToJson(),
              R"({"orderId":"A1","money":6,"name":"60 gems","extinfo":"x","roleId":"r7","roleName":"Mira",)"
              R"("roleLv":10,"roleVip":2,"serverId":"s1","serverName":"North","productId":"gems60"})");
    EXPECT_EQ(OrderInfo().ToJson(),
              R"({"orderId":"","money":0,"name":"","extinfo":"","roleId":"","roleName":"","roleLv":0,"roleVip":0,)"
              R"("serverId":"","serverName":"","productId":""})");
}

TEST(TavRecords, ARoleIsWrittenWithEveryFieldInOrder) {
    RoleInfo role;
    role.subType = "roleEnter";
    role.roleId = "r7";
    role.roleName = "Mira";
    // A negative level and the largest 32-bit int must both pass through as plain digits.
    role.roleLv = -1;
    role.roleVip = 2147483647;
    role.serverId = "s1";
    role.serverName = "North";
    role.extinfo = "{}";
    role.uid = "u1";
    role.uname = "mira01";
    EXPECT_EQ(role.ToJson(),
              R"({"subType":"roleEnter","roleId":"r7","roleName":"Mira","roleLv":-1,"roleVip":2147483647,)"
              R"("serverId":"s1","serverName":"North","extinfo":"{}","uid":"u1","uname":"mira01"})");
}

TEST(TavRecords, MoneyTakesTheFewestDigitsThatReadBackAsTheSameFloat) {
    // Digits are chosen for a float: 19.99f widened to double would need 19.989999771118164, but
    // 19.99 already reads back as the same float. JSON has no notation for NaN or infinity, so
    // they become null.
    const std::vector<std::pair<float, std::string>> cases = {
        {6.0f, "6"},
        {0.1f, "0.1"},
        {6.5f, "6.5"},
        {19.99f, "19.99"},
        {-0.0f, "-0"},
        {1e10f, "1e+10"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& [money, text] : cases) {
        OrderInfo order;
        order.money = money;
        const std::string json = order.ToJson();
        // The trailing comma closes the match, so "6" cannot be satisfied by a written 6.5.
        EXPECT_NE(json.find("\"money\":" + text + ","), std::string::npos) << json;
        EXPECT_TRUE(nlohmann::json::accept(json)) << json;
    }
}

TEST(TavRecords, TextsAreEscapedSoAnyJsonReaderTakesThem) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\games", R"("C:\\games")"},
        {"line\nnext\ttab\r", R"("line\nnext\ttab\r")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"\x01\x1f", R"("\u0001\u001f")"},
        {"名字 ✓", "\"名字 ✓\""},
        {"/ and \x7f", "\"/ and \x7f\""},
    };
    for (const auto& [text, written] : cases) {
        RoleInfo role;
        role.roleName = text;
        const std::string json = role.ToJson();
        EXPECT_NE(json.find("\"roleName\":" + written + ","), std::string::npos) << json;
        EXPECT_EQ(nlohmann::json::parse(json).at("roleName").get<std::string>(), text);
    }
}
