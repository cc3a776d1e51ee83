// Signed properties for every analytics event: the time, a one-time value and an HMAC-SHA256
// over the app id, the time and that value, keyed with the secret the ingest server shares, so
// the server can tell this application's events from forged ones.
#pragma once

#include "fenwix/Export.h"

#include "fenwix/platform/analytics/ThinkingAnalyticsAPI.h"

#include <string>

namespace Fenwix {

class FENWIX_API ThinkingAnalyticsIngestAuthProperties final : public ThinkingAnalytics::IDynamicSuperProperties {
public:
    ThinkingAnalyticsIngestAuthProperties(std::string appId, std::string secret);

    // {"ta_auth_ts": seconds since 1970 UTC (integer), "ta_auth_nonce": 32 lowercase hex digits,
    //  "ta_auth_sig": HmacSha256Hex(secret, appId + "." + ts + "." + nonce)}, in that order.
    // Holds no mutable state: safe from any thread.
    nlohmann::ordered_json GetDynamicSuperProperties() override;

    // Lowercase hex HMAC-SHA256 of the UTF-8 bytes of `text`, keyed with those of `key`: 64
    // characters. Raises std::runtime_error when OpenSSL fails.
    static std::string HmacSha256Hex(const std::string& key, const std::string& text);

private:
    const std::string appId_;
    const std::string secret_;  // never logged, never sent
};

} // namespace Fenwix
