// The state behind WebRequestManager: the one multi handle and the requests it drives.
// Internal to the engine.
#pragma once

#include "fenwix/engine/WebRequest.h"

#include <fenwix/BuildSettings.h>

#include <curl/curl.h>

#include <chrono>
#include <string>
#include <vector>

namespace Engine::Detail {

struct WebManagerState {
    CURLM* multi = nullptr;
    std::vector<WebRequestHandle> active;
    // Requests that ended before reaching curl; they complete in the next poll, never inside
    // Send(), so a caller can always register its callbacks after sending.
    std::vector<WebRequestHandle> endedEarly;
    std::chrono::microseconds budget{4000};
    // CURLOPT_CAINFO of every transfer; empty: libcurl's default (the system's bundle).
    std::string caFile = Fenwix::BuildSettings::kCaBundle;
    // Transfers stop taking data at this moment (they are paused and resumed by the next poll),
    // so a fast link cannot stretch one poll over several frames.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

    WebManagerState();
    // At exit nothing is completed any more: callbacks could reach objects already destroyed.
    ~WebManagerState();

    // Hands the request's transfer to curl; false when curl refuses it.
    bool Start(const WebRequestHandle& request);
    // Takes the request's transfer away from curl and the request off the active list.
    void Stop(WebRequest& request);

    // `path` + ".part": a fixed name beside the target, so the leftover of a killed process is
    // overwritten by the next download of the same file instead of piling up; a counter only
    // when another request of ours is writing that name right now.
    std::string FreePartPath(const std::string& path) const;
};

WebManagerState& WebState();

} // namespace Engine::Detail
