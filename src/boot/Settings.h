// Launch settings published for the loaded game code: where the shell's ABI descriptors and the
// game's modules sit in a game folder's build output. Nothing in the shell reads them.
#pragma once

#include "fenwix/Export.h"

#include <string>
#include <vector>

namespace Fenwix {

class FENWIX_API Settings {
public:
    Settings() = delete;

    // The four descriptor file names, in order: the C runtime's, the C++ standard library's,
    // its extensions' and the engine's own first-pass descriptor.
    static const std::vector<std::string>& AOTMetadataAssemblyList();
    // <data path>/RelinkData/AOTMetadataAssembly and <data path>/RelinkData/HotUpdateDlls, with
    // the data path of the player running at the first call.
    static const std::string& AOTMetadataAssemblyPath();
    static const std::string& HotUpdateDllsPath();

    // Forgets the paths, so the next call reads the running player's again (tests).
    static void ResetForTests();
};

} // namespace Fenwix
