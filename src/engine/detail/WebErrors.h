// The error texts of web requests that ended with a curl error. Internal to the engine.
#pragma once

#include <string>
#include <string_view>

namespace Engine::Detail {

// One line for a transfer that curl ended with `curlCode` (not CURLE_OK): our text for the
// common failures ("Request timeout", "Cannot connect to destination host", ...), curl's own
// for the rest, followed by " (<detail>)" when curl said more.
std::string CurlErrorText(int curlCode, std::string_view detail);

// "Request stalled: no data for N s".
std::string StalledText(int stallSeconds);

// "Response headers too large", with " (<detail>)" when curl said more.
std::string HeadersTooLargeText(std::string_view detail);

} // namespace Engine::Detail
