// Paths that come from outside (a URL, a manifest, a command line) must stay inside the folder
// they are meant for.
#pragma once

#include "fenwix/Export.h"

#include <filesystem>

namespace Base {

// True when `path` is `folder` or lies below it, once "..", "." and the symbolic links of the
// parts that exist are resolved (a link out of the folder is outside). Compared by whole path
// components, so "/a/bc" is not inside "/a/b".
FENWIX_API bool IsInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder);

} // namespace Base
