// fenwix content update, headless: the content system's initialise, catalog check and update,
// download size and download, as a game runs them.
#pragma once

#include <string>

namespace FenwixTool {

struct ContentUpdateOptions {
    std::string catalogUrl;
    std::string cache;
    std::string publicKey; // hex
    bool publicKeyGiven = false;
    int stallTimeout = 15;
    bool quiet = false;
    int fps = 0; // the player's target frame rate; 0 runs uncapped, as `fenwix update` does
};

// 0 when the cache holds the published content, 1 (error text on stderr) otherwise.
int RunContentUpdate(const ContentUpdateOptions& options);

} // namespace FenwixTool
