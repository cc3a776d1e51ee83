// The manager loop: one multi handle moves every transfer, within a time budget per poll.
#include "fenwix/engine/WebRequest.h"

#include "fenwix/engine/detail/WebManager.h"
#include "fenwix/engine/detail/WebTransfer.h"

#include <algorithm>
#include <thread>

namespace Engine {

namespace Detail {

// Runs the active web requests on one curl multi handle held in a shared static state. Start gives
// a request's easy handle to curl and lists the request; Poll and Wait then resume paused
// transfers, let curl move data and collect what has ended. Both set the shared deadline first,
// because the body callback checks the clock against it to decide whether to pause. A finished
// request leaves the list before its completion runs, so that code meets a list without it.
WebManagerState::WebManagerState() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi = curl_multi_init();
}

WebManagerState::~WebManagerState() {
    WebRequestManager::DropAll(multi, active);
    curl_multi_cleanup(multi);
}

// The request's transfer_ and its easy handle must be set up before this call. The request is
// listed only once curl has accepted it, so a false return leaves nothing to undo here.
bool WebManagerState::Start(const WebRequestHandle& request) {
    if (curl_multi_add_handle(multi, request->transfer_->easy) != CURLM_OK) {
        return false;
    }
    active.push_back(request);
    return true;
}

void WebManagerState::Stop(WebRequest& request) {
    if (request.transfer_ && request.transfer_->easy) {
        curl_multi_remove_handle(multi, request.transfer_->easy);
    }
    active.erase(std::remove_if(active.begin(), active.end(),
                                [&request](const WebRequestHandle& h) { return h.get() == &request; }),
                 active.end());
}

std::string WebManagerState::FreePartPath(const std::string& path) const {
    std::string part = path + ".part";
    // Only part files that active transfers hold open count as taken, not files on disk. With
    // "a.part" in use, n = 1 gives "a.part1", then "a.part2" and so on; the lambda sees each new
    // name because it captures part by reference.
    for (int n = 1; std::any_of(active.begin(), active.end(), [&](const WebRequestHandle& r) {
             return r->transfer_ && r->transfer_->file.IsOpen() && r->transfer_->file.PartPath() == part;
         }); ++n) {
        part = path + ".part" + std::to_string(n);
    }
    return part;
}

WebManagerState& WebState() {
    static WebManagerState state;
    return state;
}

} // namespace Detail

using Detail::WebState;

void WebRequestManager::Resume() {
    for (auto& request : WebState().active) {
        WebRequest::Transfer* t = request->transfer_.get();
        if (!t) {
            continue;
        }
        // Clearing this lets OnBody accept one chunk from each transfer even when the deadline has
        // passed.
        t->tookData = false;
        if (t->paused) {
            // Cleared before the call, because curl may hand over held data inside
            // curl_easy_pause. OnBody can then pause the transfer again, and clearing the flag
            // afterwards would lose that.
            t->paused = false;
            curl_easy_pause(t->easy, CURLPAUSE_CONT);
        }
    }
}

void WebRequestManager::Perform() {
    int running = 0;
    curl_multi_perform(WebState().multi, &running);
    CollectFinished();
}

void WebRequestManager::CollectFinished() {
    auto& state = WebState();
    for (;;) {
        int left = 0;
        CURLMsg* msg = curl_multi_info_read(state.multi, &left);
        if (!msg) {
            break;
        }
        if (msg->msg != CURLMSG_DONE) {
            continue;
        }
        // Both values are copied out now: curl drops the message once the handle is removed from
        // the multi handle.
        CURL* easy = msg->easy_handle;
        CURLcode code = msg->data.result;
        char* priv = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &priv);
        auto* target = reinterpret_cast<WebRequest*>(priv);
        auto it = std::find_if(state.active.begin(), state.active.end(),
                               [target](const WebRequestHandle& h) { return h.get() == target; });
        curl_multi_remove_handle(state.multi, easy);
        if (it == state.active.end()) {
            continue;
        }
        // This copy keeps the request alive once its list entry is erased.
        WebRequestHandle request = *it;
        state.active.erase(it);
        request->Finish(code, request->transfer_->errorBuffer);
        // Finish reads the easy handle and the error buffer, so the transfer may go only after it.
        // It goes before the completion runs.
        request->transfer_.reset();
        request->CompleteGuarded();
    }
    if (!state.endedEarly.empty()) {
        // Taken out of the shared list first, so a completion that adds to endedEarly does not
        // disturb this walk.
        auto early = std::move(state.endedEarly);
        state.endedEarly.clear();
        for (auto& request : early) {
            request->CompleteGuarded();
        }
    }
}

void WebRequestManager::Poll() {
    auto& state = WebState();
    // With a budget of 0 the loop below does not run, yet Resume and Perform still let each
    // transfer take a chunk.
    state.deadline = std::chrono::steady_clock::now() + state.budget;
    Resume();
    Perform();
    // Keep reading while sockets are ready, within the budget: one read per frame would cap a
    // download at (buffer size x frame rate).
    while (!state.active.empty() && std::chrono::steady_clock::now() < state.deadline) {
        int ready = 0;
        if (curl_multi_wait(state.multi, nullptr, 0, 0, &ready) != CURLM_OK || ready == 0) {
            break;
        }
        Perform();
    }
}

void WebRequestManager::Wait(std::chrono::microseconds time) {
    auto& state = WebState();
    auto deadline = std::chrono::steady_clock::now() + time;
    state.deadline = deadline;
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (state.active.empty() && state.endedEarly.empty()) {
            std::this_thread::sleep_until(deadline);
            break;
        }
        int ready = 0;
        // curl's own timers (time-outs, connect retries) shorten the wait when they are due.
        long curlTimeout = -1;
        curl_multi_timeout(state.multi, &curlTimeout);
        // The cast to milliseconds rounds down: 400 microseconds left becomes 0, which is raised
        // to 1 so the loop does not spin. The wait may thus overrun the deadline by under a
        // millisecond.
        long wait = static_cast<long>(std::max<std::int64_t>(left.count(), 1));
        if (curlTimeout >= 0) {
            wait = std::min(wait, curlTimeout);
        }
        // Paused transfers are not watched by curl: resume them before waiting on their sockets.
        Resume();
        curl_multi_poll(state.multi, nullptr, 0, static_cast<int>(wait), &ready);
        Perform();
    }
}

// Each easy handle leaves the multi handle before its transfer is freed, the order curl requires.
// No completion runs for these requests.
void WebRequestManager::DropAll(void* multi, std::vector<WebRequestHandle>& active) {
    for (auto& request : active) {
        if (request->transfer_ && request->transfer_->easy) {
            curl_multi_remove_handle(static_cast<CURLM*>(multi), request->transfer_->easy);
        }
        request->transfer_.reset();
    }
    active.clear();
}

void WebRequestManager::SetPollBudget(std::chrono::microseconds budget) {
    WebState().budget = std::max(std::chrono::microseconds(0), budget);
}

void WebRequestManager::SetCaFile(std::string path) {
    WebState().caFile = path.empty() ? std::string(Fenwix::BuildSettings::kCaBundle) : std::move(path);
}

const std::string& WebRequestManager::CaFile() { return WebState().caFile; }

std::size_t WebRequestManager::ActiveCount() { return WebState().active.size() + WebState().endedEarly.size(); }

void WebRequestManager::AbortAll() {
    // Walks a copy, so the loop stays valid if an abort changes the active list.
    auto active = WebState().active;
    for (auto& request : active) {
        request->Abort();
    }
}

} // namespace Engine
