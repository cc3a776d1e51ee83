// The package pipeline as game code runs it (extraction, SetUpdateUrl, update), run headless in
// the desktop player. Shared by `fenwix update` and `fenwix demo`.
#pragma once

#include <string>
#include <vector>

namespace FenwixTool {

struct UpdatePipelineOptions {
    std::string streaming;
    std::string persistent;
    std::string appVersion;
    // Replace the channel's update servers, in order (see UpdateBases).
    std::vector<std::string> updateServers;
    bool preview = false;
    std::string saltPrefix;   // empty: the build's
    std::string locale;       // empty: none chosen
    std::string copyMethod = "auto";  // auto, direct, web
    int requestTimeout = 0;   // 0: the updater's default
    bool quiet = false;       // no tips or progress on standard output
    bool extractOnly = false; // stop after the extraction
    int fps = 60;             // the player's target frame rate; 0 runs uncapped
    std::string faultPoint;   // crash tests: PackageUpdater::SetFaultPoint
};

struct UpdatePipelineResult {
    bool extracted = false;
    bool updated = false;
    std::string packageVersion;
};

// Runs one player until the update has reported. ArgumentException for bad options.
UpdatePipelineResult RunUpdatePipeline(const UpdatePipelineOptions& options);

// The channel's update URLs with their servers replaced: each URL that starts with the build's
// P or M1 base gets the first server, M2 the second (or the first when only one is given).
// Servers beyond those the channel uses add the same URLs on them, so a one-server channel can
// still be tried against a mirror.
std::vector<std::string> UpdateBases(const std::vector<std::string>& channelUrls, const std::vector<std::string>& servers);

} // namespace FenwixTool
