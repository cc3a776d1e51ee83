// URL helpers for what is logged or shown.
#pragma once

#include "fenwix/Export.h"

#include <string>
#include <string_view>

namespace Base {

// `text` with the credentials of every URL in it hidden: "http://user:pass@host/x" becomes
// "http://user:***@host/x", and a user part without a password ("http://token@host/x", often a
// secret itself) becomes "http://***@host/x". Everything else is kept as it is. Use it on every
// URL, or text holding one, that reaches a log, a tip or a message.
FENWIX_API std::string MaskUrlCredentials(std::string_view text);

} // namespace Base
