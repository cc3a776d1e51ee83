// Small records of the mobile SDK: a restored purchase, and a social profile offered to game
// code (nothing in the shell builds or reads a UserGraph).
#pragma once

#include <string>

namespace Fenwix {

struct OrderiOS {
    std::string orderId;
    std::string purchaseTime;
    std::string productId;
    friend bool operator==(const OrderiOS&, const OrderiOS&) = default;
};

struct UserGraph {
    std::string userID;
    int platform = 0;
    std::string nickName;
    std::string imageUrl;
};

} // namespace Fenwix
