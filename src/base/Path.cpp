#include "fenwix/base/Path.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace Base {

bool IsInsideFolder(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(path, ec);
    if (ec) return false;
    fs::path f = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    // A trailing separator leaves an empty last component; it says nothing about containment.
    auto fEnd = f.end();
    if (fEnd != f.begin() && std::prev(fEnd)->empty()) --fEnd;
    auto pEnd = p.end();
    if (pEnd != p.begin() && std::prev(pEnd)->empty()) --pEnd;
    return std::mismatch(f.begin(), fEnd, p.begin(), pEnd).first == fEnd;
}

} // namespace Base
