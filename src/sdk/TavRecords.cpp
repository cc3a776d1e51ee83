/*
 * Turns an order or a role report into JSON text by chaining calls on a small writer that appends
 * to one string. The writer checks neither for duplicate keys nor for missing ones: the members
 * come out in the order of the chain, and Finish closes the object.
 */
#include "fenwix/sdk/TavRecords.h"

#include "fenwix/base/JsonString.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace Fenwix {

namespace {

// Java's JSON readers refuse raw control characters in a string, so those are escaped too;
// other bytes (UTF-8 among them) go as they are.
class JsonObjectWriter {
public:
    JsonObjectWriter() { out_ += '{'; }

    JsonObjectWriter& Text(std::string_view key, std::string_view value) {
        Key(key);
        Quoted(value);
        return *this;
    }
    JsonObjectWriter& Int(std::string_view key, int32_t value) {
        Key(key);
        out_ += std::to_string(value);
        return *this;
    }
    JsonObjectWriter& Float(std::string_view key, float value) {
        Key(key);
        if (!std::isfinite(value)) {
            out_ += "null";
            return *this;
        }
        char digits[32];
        // Called without a precision, std::to_chars gives the shortest text that reads back as the
        // same float, and it ignores the locale, so the decimal point stays a dot.
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
        out_.append(digits, ec == std::errc() ? end : digits);
        return *this;
    }
    // Moves the text out, so a writer gives its result once and takes no members afterwards.
    std::string Finish() {
        out_ += '}';
        return std::move(out_);
    }

private:
    void Key(std::string_view key) {
        // A size of 1 means that only the opening brace is there, so the first key gets no comma:
        // {"a":1 grows to {"a":1,"b":2.
        if (out_.size() > 1) {
            out_ += ',';
        }
        Quoted(key);
        out_ += ':';
    }
    void Quoted(std::string_view text) { Base::AppendJsonString(out_, text); }
    std::string out_;
};

} // namespace

std::string OrderInfo::ToJson() const {
    return JsonObjectWriter()
        .Text("orderId", orderId)
        .Float("money", money)
        .Text("name", name)
        .Text("extinfo", extinfo)
        .Text("roleId", roleId)
        .Text("roleName", roleName)
        .Int("roleLv", roleLv)
        .Int("roleVip", roleVip)
        .Text("serverId", serverId)
        .Text("serverName", serverName)
        .Text("productId", productId)
        .Finish();
}

std::string RoleInfo::ToJson() const {
    return JsonObjectWriter()
        .Text("subType", subType)
        .Text("roleId", roleId)
        .Text("roleName", roleName)
        .Int("roleLv", roleLv)
        .Int("roleVip", roleVip)
        .Text("serverId", serverId)
        .Text("serverName", serverName)
        .Text("extinfo", extinfo)
        .Text("uid", uid)
        .Text("uname", uname)
        .Finish();
}

} // namespace Fenwix
