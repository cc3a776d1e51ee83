// Builds a content set from a source folder that describes it (content.json: groups, keys,
// labels; format in docs/CONTENT.md): one zip bundle per group, catalog.json, catalog.hash and,
// with a signing key, catalog.sig. The same folder always gives the same bytes.
#pragma once

#include "fenwix/Export.h"

#include <string>
#include <vector>

namespace Engine {

struct ContentBuildOptions {
    std::string source;       // folder holding content.json
    std::string output;       // made when missing
    std::string remoteUrl;    // where remote bundles and the catalog are published (no trailing "/")
    std::string signingKeyPem; // Ed25519 private key; empty: no catalog.sig
};

struct ContentBuildResult {
    std::vector<std::string> files; // written, relative to the output folder
    std::string catalogHash;
};

// Throws std::runtime_error naming what is wrong (description, missing file, write failure).
FENWIX_API ContentBuildResult BuildContent(const ContentBuildOptions& options);

} // namespace Engine
