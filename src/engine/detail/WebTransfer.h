// libcurl's side of one web request. Internal to the engine.
#pragma once

#include "fenwix/engine/WebRequest.h"

#include "fenwix/base/DownloadFile.h"

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Engine {

// Exists from Send() until the request completes.
struct WebRequest::Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Base::DownloadFile file; // open while the body goes to a download path
    bool observerFailed = false;
    std::string observerError; // what the body observer threw, when it did
    bool paused = false;
    bool pausable = true;  // curl cannot pause a file:// read; it is local and quick anyway
    bool tookData = false; // in the current poll
    bool headersDone = false; // the final response's header block has ended
    bool stalled = false;     // ended by the stall limit
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point lastData; // of the answer: a header line or body bytes
    std::uint64_t bodyLimit = 0; // 0: none
    bool tooLarge = false;       // the body reached bodyLimit, or its length announced more
    std::string storeError;      // why a chunk or header could not be kept (out of memory)

    Transfer() = default;
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Creates the easy handle with every option of `request`; false when curl cannot.
    bool Setup(WebRequest& request);

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user);
    // Stores one header line of `request`'s answer; false ends the transfer.
    bool KeepHeader(WebRequest& request, std::string_view line);

    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user);
    static int OnProgress(void* user, std::int64_t total, std::int64_t now, std::int64_t, std::int64_t);
};

} // namespace Engine
