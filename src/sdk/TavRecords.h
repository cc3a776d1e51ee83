// The payment order and the role report the publisher SDK takes, as one compact JSON object
// each: every field in declaration order, keyed by its name.
//
//   Fenwix::OrderInfo order;
//   order.orderId = "A1"; order.money = 6; order.roleLv = 10;
//   order.ToJson();   // {"orderId":"A1","money":6,"name":"",...,"roleLv":10,...}
//
// A text never set is written as "". `money` is written with the fewest digits that read back
// as the same float (6 -> 6, 0.1f -> 0.1); a NaN or an infinity, which JSON cannot hold, as null.
#pragma once

#include "fenwix/Export.h"

#include <cstdint>
#include <string>

namespace Fenwix {

struct FENWIX_API OrderInfo {
    std::string orderId;
    float money = 0;
    std::string name;
    std::string extinfo;
    std::string roleId;
    std::string roleName;
    int32_t roleLv = 0;
    int32_t roleVip = 0;
    std::string serverId;
    std::string serverName;
    std::string productId;

    std::string ToJson() const;
};

struct FENWIX_API RoleInfo {
    std::string subType;  // "roleCreate", "roleEnter" or "roleUpgrade" (SdkFuc sets it)
    std::string roleId;
    std::string roleName;
    int32_t roleLv = 0;
    int32_t roleVip = 0;
    std::string serverId;
    std::string serverName;
    std::string extinfo;
    std::string uid;
    std::string uname;

    std::string ToJson() const;
};

} // namespace Fenwix
