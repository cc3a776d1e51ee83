/*
 * Stores analytics events in a persistent queue and posts them in batches from one sender thread
 * per instance. Track writes an event and wakes the sender; SenderLoop fetches what is due,
 * SendBatch posts it and removes or postpones each event by the server's answer. A post that fails
 * as a whole leaves the queue as it is and makes the sender back off. mutex_ guards the identity,
 * properties, session state and the flags the two condition variables wait on, and is released
 * around queue access and network work. Stop ends the thread, and unsent events stay in the queue.
 */
#include "fenwix/platform/analytics/detail/AnalyticsInstance.h"

#include "fenwix/base/File.h"
#include "fenwix/base/Url.h"
#include "fenwix/engine/Console.h"

#include <curl/curl.h>
#include <openssl/rand.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

namespace ThinkingAnalytics::Detail {

namespace {

std::int64_t NowMs() {
    using namespace std::chrono;
    // Wall clock, because these times are stored in the queue and compared again after a restart,
    // where a steady clock's values would mean nothing.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// "+08:00", "-05:30", "UTC+8", "GMT-3" → hours; none when it is not an offset.
std::optional<double> ParseOffset(std::string text) {
    // "UTC+8" is cut to "+8" and "GMT-3" to "-3"; a bare "UTC" leaves nothing, which counts as
    // offset 0.
    for (const char* prefix : {"UTC", "GMT"}) {
        if (text.rfind(prefix, 0) == 0) text = text.substr(3);
    }
    if (text.empty()) return 0.0;
    if (text[0] != '+' && text[0] != '-') return std::nullopt;
    int hours = 0, minutes = 0;
    char sign = text[0];
    // One number is enough, since the minutes are optional: "+8" gives 8 and "+05:30" gives 5 +
    // 30/60 = 5.5. The sign is applied to the sum afterwards, so "-05:30" is -5.5 and not -4.5.
    if (std::sscanf(text.c_str() + 1, "%d:%d", &hours, &minutes) < 1 || hours > 14 || minutes < 0 || minutes > 59) {
        return std::nullopt;
    }
    double h = hours + minutes / 60.0;
    return sign == '-' ? -h : h;
}

double ZoneOffsetHours(const Token& token) {
    if (token.timeZone == "Local") {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // tm_gmtoff is in seconds east of UTC and includes daylight saving time: 19800 gives 5.5.
        return static_cast<double>(local.tm_gmtoff) / 3600.0;
    }
    if (token.timeZone == "Custom") {
        if (auto h = ParseOffset(token.timeZoneId)) return *h;
        Engine::Console::LogWarning("ThinkingAnalytics: time zone id '" + token.timeZoneId +
                                    "' is not an offset such as +08:00; using UTC");
    }
    return 0;
}

size_t CollectBody(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    // libcurl takes any other count than the one it passed as a write error and ends the transfer.
    return size * n;
}

int AbortWhenStopping(void* stopping, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero return makes libcurl abort the transfer, so Stop does not have to sit out the 15
    // second timeout before its join returns.
    return static_cast<std::atomic<bool>*>(stopping)->load() ? 1 : 0;
}

struct PostResult {
    bool ok = false;
    long status = 0;
    std::string body;
    std::string error;
};

PostResult Post(const std::string& url, const std::string& body, std::atomic<bool>& stopping) {
    static std::once_flag curlReady;
    // Global initialisation has to happen once, and the senders of several instances may get here
    // at the same moment.
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    PostResult r;
    CURL* curl = curl_easy_init();
    if (!curl) {
        r.error = "cannot make a request";
        return r;
    }
    char error[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps this pointer and does not copy the data, so body must stay alive and unchanged
    // until the transfer is over.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
    // Keeps libcurl from using signals for its timeouts, which would not be sound in a process
    // with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Progress reporting is off by default, and without it AbortWhenStopping would not be called.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AbortWhenStopping);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stopping);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
    // The header list is not copied by libcurl either, so it is freed only after the transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK) {
        // The buffer holds the more detailed message but can be empty, in which case the general
        // text for the code is used.
        r.error = error[0] ? error : curl_easy_strerror(code);
    } else if (r.status != 200) {
        r.error = "HTTP status " + std::to_string(r.status);
    } else {
        r.ok = true;
    }
    return r;
}

} // namespace

// Makes a random version 4 UUID in lower case. The id is stored with the event and stays the same
// over all attempts, which lets the server recognise an event it already has.
std::string NewEventId() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) {
        throw std::runtime_error("no random bytes for an event id");
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
    // Sets the two top bits to 10, the UUID variant: 0xff becomes 0xbf, and the digit here is
    // always 8, 9, a or b.
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    static const char* hex = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
        id.push_back(hex[b[i] >> 4]);
        id.push_back(hex[b[i] & 15]);
    }
    return id;
}

// The comma expression creates the queue's folder before the queue opens its file there. The
// distinct id is random until Identify replaces it. A failure here leaves as an exception, which
// Initialize catches and logs.
Instance::Instance(Token token, InstanceSettings settings)
    : token_(std::move(token)),
      settings_(std::move(settings)),
      zoneOffsetHours_(ZoneOffsetHours(token_)),
      queue_((std::filesystem::create_directories(settings_.queueFile.parent_path()), settings_.queueFile.string()),
             settings_.sync),
      distinctId_(NewEventId()) {
    // Started in the body, when the members set up above are ready, because the loop uses the
    // queue and the settings at once.
    sender_ = std::thread([this] { SenderLoop(); });
}

Instance::~Instance() {
    Stop();
}

void Instance::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so that a thread which has just tested its wait condition cannot
        // miss the notification that follows.
        stop_ = true;
        if (crashListener_) {
            Engine::Console::RemoveCaughtErrorListener(crashListener_);
            crashListener_ = 0;
        }
    }
    // A second flag beside stop_, because the transfer callback reads it without the mutex.
    stopping_ = true;
    wakeup_.notify_all();
    drained_.notify_all();
    // A repeated call finds nothing to join, so the destructor can follow an explicit Stop.
    if (sender_.joinable()) {
        sender_.join();
    }
}

void Instance::Identify(const std::string& distinctId) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Applies to events tracked from now on; queued events keep the id they were stored with.
    distinctId_ = distinctId;
}

std::string Instance::DistinctId() {
    std::lock_guard<std::mutex> lock(mutex_);
    return distinctId_;
}

void Instance::SetDynamicSuperProperties(std::shared_ptr<IDynamicSuperProperties> provider) {
    std::lock_guard<std::mutex> lock(mutex_);
    provider_ = std::move(provider);
}

void Instance::SetSuperProperties(const nlohmann::ordered_json& properties) {
    if (!properties.is_object()) {
        Engine::Console::LogError("ThinkingAnalytics: super properties must be a JSON object");
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [key, value] : properties.items()) {
        // Merges into the existing set: a key already there gets the new value, and keys not named
        // here stay.
        superProperties_[key] = value;
    }
}

void Instance::UnsetSuperProperty(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    superProperties_.erase(name);
}

nlohmann::ordered_json Instance::SuperProperties() {
    std::lock_guard<std::mutex> lock(mutex_);
    return superProperties_;
}

void Instance::ClearSuperProperties() {
    std::lock_guard<std::mutex> lock(mutex_);
    superProperties_ = nlohmann::ordered_json::object();
}

void Instance::EnableAutoTrack(AUTO_TRACK_EVENTS events) {
    bool install = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Replaces the earlier choice rather than adding to it, so kinds that should stay on must
        // be named again.
        autoTrack_ = events;
        if ((events & APP_CRASH) && !crashListener_) {
            // Weak: the console may call a listener a moment after it was removed.
            crashListener_ = Engine::Console::AddCaughtErrorListener([weak = weak_from_this()](std::string_view why) {
                // The weak pointer works only if the instance is owned by a shared_ptr, as
                // Initialize does. Locking it also keeps the instance alive until the event is
                // tracked.
                auto self = weak.lock();
                if (!self) return;
                bool on;
                {
                    std::lock_guard<std::mutex> lock(self->mutex_);
                    on = (self->autoTrack_ & APP_CRASH) != 0 && !self->stop_;
                }
                if (on) {
                    // Called after the lock is released, because Track takes the same
                    // non-recursive mutex.
                    self->Track("ta_app_crash", {{"#app_crashed_reason", std::string(why)}});
                }
            });
        } else if (!(events & APP_CRASH) && crashListener_) {
            Engine::Console::RemoveCaughtErrorListener(crashListener_);
            crashListener_ = 0;
        }
        // Only decided here and acted on below, outside the lock, since Track needs the mutex. An
        // existing marker means the install was reported in an earlier run.
        install = (events & APP_INSTALL) && !settings_.installMarker.empty() &&
                  !std::filesystem::exists(settings_.installMarker);
    }
    if (install && Track("ta_app_install", nlohmann::ordered_json::object())) {
        // The marker follows the queued event: a crash between the two re-sends the install,
        // never loses it.
        std::error_code ec;
        std::filesystem::create_directories(settings_.installMarker.parent_path(), ec);
        std::string why = Base::WriteFileAtomically(settings_.installMarker.string(), "installed\n");
        if (!why.empty()) {
            Engine::Console::LogError("ThinkingAnalytics: cannot note the install: " + why);
        }
    }
    if (events & APP_START) {
        OnSessionStart();
    }
}

void Instance::OnSessionStart() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!(autoTrack_ & APP_START) || sessionOpen_) return;
        sessionOpen_ = true;
        // A steady clock, so a change of the system time during the session cannot distort the
        // duration.
        sessionStart_ = std::chrono::steady_clock::now();
    }
    Track("ta_app_start", nlohmann::ordered_json::object());
}

void Instance::OnSessionEnd() {
    double seconds = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!(autoTrack_ & APP_END) || !sessionOpen_) return;
        // Closed under the lock, so when pause, quit and destroy follow one another only the first
        // of them reports the end.
        sessionOpen_ = false;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sessionStart_).count();
    }
    Track("ta_app_end", {{"#duration", seconds}});
}

bool Instance::Track(const std::string& eventName, const nlohmann::ordered_json& properties) {
    if (eventName.empty()) {
        Engine::Console::LogError("ThinkingAnalytics: an event needs a name");
        return false;
    }
    QueuedEvent e;
    e.uuid = NewEventId();
    e.event = eventName;
    e.type = "track";
    e.timeMs = NowMs();
    nlohmann::ordered_json merged;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) {
            return false;
        }
        // Identity and super properties are copied at the time of the call, so later changes do
        // not reach this event. The dynamic ones are added when it is sent.
        e.distinctId = distinctId_;
        merged = superProperties_;
    }
    if (properties.is_object()) {
        // The event's own values win over super properties of the same name: super {"level": 1}
        // with {"level": 3} gives 3. Null counts as no properties, and other non-objects are
        // refused.
        for (const auto& [key, value] : properties.items()) merged[key] = value;
    } else if (!properties.is_null()) {
        Engine::Console::LogError("ThinkingAnalytics: properties of '" + eventName + "' must be a JSON object");
        return false;
    }
    // Invalid UTF-8 is replaced with the Unicode replacement character; the default handler would
    // throw and the event would be lost.
    e.properties = merged.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // Runs without mutex_, so waiting for the disk does not hold up the sender or the setters.
    std::string why = queue_.Append(e);
    if (!why.empty()) {
        Engine::Console::LogError("ThinkingAnalytics: cannot queue '" + eventName + "': " + why);
        return false;
    }
    ++tracked_;
    Flush();
    return true;
}

void Instance::Flush() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The flag remembers the request if the sender is busy. It does not shorten a back-off,
        // whose wait looks only at stop_.
        wake_ = true;
    }
    wakeup_.notify_all();
}

// Waits until the sender finds nothing due, a post fails, the instance stops or the limit passes,
// and returns true only in the first case. Postponed events may still be in the queue then.
bool Instance::Drain(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stop_ || !sender_.joinable()) {
        return false;
    }
    // Forgets an idle state from before this call. With wake_ set as well, the sender has to look
    // at the queue afresh before it can report idle again.
    idle_ = false;
    wake_ = true;
    wakeup_.notify_all();
    drained_.wait_for(lock, limit, [this] { return stop_ || idle_ || backingOff_; });
    return idle_;
}

ThinkingAnalyticsAPI::SendStats Instance::Stats() {
    ThinkingAnalyticsAPI::SendStats s;
    // Read without mutex_ while the sender may be counting, so the numbers can come from slightly
    // different moments.
    s.tracked = tracked_;
    s.delivered = delivered_;
    s.duplicates = duplicates_;
    s.dropped = dropped_;
    s.pending = queue_.Count();
    return s;
}

std::string Instance::FormatTime(std::int64_t timeMs) const {
    // Shifts the time by the zone and then formats it as if it were UTC: 1500 ms at offset 5.5
    // gives 1 + 19800 seconds, printed as 1970-01-01 05:30:01.500.
    std::time_t seconds = static_cast<std::time_t>(timeMs / 1000) + static_cast<std::time_t>(zoneOffsetHours_ * 3600);
    std::tm t{};
    gmtime_r(&seconds, &t);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(timeMs % 1000));
    return text;
}

nlohmann::ordered_json Instance::WireEvent(const QueuedEvent& e, const nlohmann::ordered_json* dynamic) const {
    nlohmann::ordered_json properties = nlohmann::ordered_json::parse(e.properties, nullptr, false);
    // Stored text that does not parse to an object is replaced by an empty one, so one damaged row
    // does not hold back its batch.
    if (!properties.is_object()) {
        properties = nlohmann::ordered_json::object();
    }
    if (dynamic) {
        // Merged last, so a dynamic value replaces a static or event property of the same name.
        for (const auto& [key, value] : dynamic->items()) properties[key] = value;
    }
    nlohmann::ordered_json w;
    w["#uuid"] = e.uuid;
    w["#type"] = e.type;
    w["#event_name"] = e.event;
    w["#distinct_id"] = e.distinctId;
    w["#app_id"] = token_.appid;
    w["#time"] = FormatTime(e.timeMs);
    // Sent beside the local time above so that the two together name one instant. The zone is this
    // run's, also for events queued by an earlier one, whose stored time does not depend on a
    // zone.
    w["#zone_offset"] = zoneOffsetHours_;
    w["properties"] = std::move(properties);
    return w;
}

// Returns false when the post failed or the answer has no usable results; the batch then stays
// queued untouched and the caller backs off. True means the server answered per event, even if it
// accepted none.
bool Instance::SendBatch(const std::vector<QueuedEvent>& batch) {
    std::shared_ptr<IDynamicSuperProperties> provider;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied so the provider can be called without the lock: it may call back into this
        // instance, and a concurrent replacement cannot destroy it during use.
        provider = provider_;
    }
    nlohmann::ordered_json body;
    body["#app_id"] = token_.appid;
    body["data"] = nlohmann::ordered_json::array();
    for (const auto& e : batch) {
        // Asked per event and per attempt: its values (a signature's time and nonce) must be fresh.
        std::optional<nlohmann::ordered_json> dynamic;
        if (provider) {
            try {
                dynamic = provider->GetDynamicSuperProperties();
                // If the provider throws or returns something other than an object, the event goes
                // out without dynamic properties rather than not at all.
                if (!dynamic->is_object()) dynamic.reset();
            } catch (const std::exception& ex) {
                Engine::Console::LogError(std::string("ThinkingAnalytics: dynamic super properties failed: ") + ex.what());
            } catch (...) {
                Engine::Console::LogError("ThinkingAnalytics: dynamic super properties failed");
            }
        }
        body["data"].push_back(WireEvent(e, dynamic ? &*dynamic : nullptr));
    }
    const std::string target = token_.serverUrl + "/sync";
    // Logged without a password the address may carry.
    const std::string url = Base::MaskUrlCredentials(target);
    PostResult r = Post(target, body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace), stopping_);
    if (!r.ok) {
        // An aborted transfer during Stop is expected and is not logged as a failure.
        if (!stopping_) {
            Engine::Console::LogWarning("ThinkingAnalytics: sending " + std::to_string(batch.size()) + " events to " + url +
                                        " failed: " + r.error);
        }
        return false;
    }
    auto answer = nlohmann::json::parse(r.body, nullptr, false);
    if (!answer.is_object() || !answer.contains("results") || !answer["results"].is_array()) {
        Engine::Console::LogWarning("ThinkingAnalytics: " + url + " answered without per-event results");
        return false;
    }
    std::map<std::string, std::pair<std::string, std::string>> results;
    for (const auto& item : answer["results"]) {
        if (item.is_object() && item.contains("#uuid") && item["#uuid"].is_string()) {
            // Keyed by event id, so the answer may list the events in any order. An event it
            // leaves out gets an empty status below and is postponed.
            results[item["#uuid"].get<std::string>()] = {item.value("status", std::string()), item.value("reason", std::string())};
        }
    }
    std::vector<std::string> done;
    std::uint64_t stored = 0;
    for (const auto& e : batch) {
        auto found = results.find(e.uuid);
        const std::string status = found == results.end() ? std::string() : found->second.first;
        // A duplicate is as good as stored: the server has the event, for instance because the
        // answer to an earlier post was lost. Both leave the queue.
        if (status == "stored" || status == "duplicate") {
            done.push_back(e.uuid);
            ++(status == "stored" ? delivered_ : duplicates_);
            ++stored;
        } else if (status == "forged") {
            done.push_back(e.uuid);
            ++dropped_;
            Engine::Console::LogError("ThinkingAnalytics: " + url + " refused event '" + e.event + "' " + e.uuid + " (" +
                                      found->second.second + "); dropped");
        } else {
            // Kept, but behind the rest of the queue for a while, so it never holds the others up.
            auto wait = std::min<std::int64_t>(settings_.mostRetry.count(),
                                               settings_.firstRetry.count() << std::min(e.attempts, 16));
            // With a first delay of 1000 ms and a longest of 60000, an event with 0 attempts waits
            // 1 s, with 3 it waits 1000 << 3 = 8 s, and with 6 the 64 s are cut to 60 s. The shift
            // stops at 16 so that many attempts cannot overflow it.
            queue_.Postpone(e.uuid, NowMs() + wait);
        }
    }
    // Removed only after the answer is in. If the process ends before this, the events are sent
    // again under the same ids.
    queue_.Remove(done);
    if (token_.mode == "DEBUG") {
        Engine::Console::Log("ThinkingAnalytics: " + url + " took " + std::to_string(stored) + " of " +
                             std::to_string(batch.size()) + " events");
    }
    return true;
}

void Instance::SenderLoop() {
    auto backoff = settings_.firstRetry;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        // Cleared before the queue is read: an event added after the read sets it again, so the
        // loop takes another look instead of sleeping past it.
        wake_ = false;
        lock.unlock();
        auto batch = queue_.Due(settings_.batchSize, NowMs());
        if (batch.empty()) {
            auto next = queue_.NextDue();
            lock.lock();
            if (stop_) break;
            // If wake_ was set during the look, the empty result may be out of date, so idle is
            // not reported. The waits below then return at once and the queue is read again.
            if (!wake_) {
                idle_ = true;
                drained_.notify_all();
            }
            if (next) {
                // Sleeps until the earliest postponed event is due, at least 1 ms in case that
                // time has just passed.
                auto wait = std::chrono::milliseconds(std::max<std::int64_t>(1, *next - NowMs()));
                wakeup_.wait_for(lock, wait, [this] { return stop_ || wake_; });
            } else {
                wakeup_.wait(lock, [this] { return stop_ || wake_; });
            }
            continue;
        }
        bool sent = SendBatch(batch);
        lock.lock();
        if (!sent) {
            // Lets Drain give up at once, since a server that does not answer would only use up
            // its limit.
            backingOff_ = true;
            drained_.notify_all();
            // Only stop_ ends this wait early; otherwise each tracked event would trigger a new
            // attempt against a failing server.
            wakeup_.wait_for(lock, backoff, [this] { return stop_; });
            backingOff_ = false;
            // The waits run 1, 2, 4, 8, 16, 32 and then 60 seconds with the default settings; one
            // answered post starts them over.
            backoff = std::min(settings_.mostRetry, backoff * 2);
        } else {
            backoff = settings_.firstRetry;
        }
    }
}

} // namespace ThinkingAnalytics::Detail
