// fenwix analytics send: a headless game start for scripts and checks. Runs the analytics
// initializer of the built-in template (server selection included) in a player, tracks the
// event N times and waits until the queue is empty or the time-out passes.
#include "Command.h"

#include "fenwix/analytics/ThinkingAnalyticsInitializer.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/Resources.h"
#include "fenwix/platform/analytics/ThinkingAnalyticsAPI.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace FenwixTool {

namespace {

using ThinkingAnalytics::ThinkingAnalyticsAPI;

// Sends a number of analytics events from a player without a window and reports how many arrived.
// The command line fills one SendArgs, which RunSend uses to start the player, set up the
// template's components, wait for initialization, track the events and wait for the queue to
// drain. The player moves only when RunSend steps it, so both waits are loops of frames. They
// share one deadline, and the final counts decide the exit status.
struct SendArgs {
    std::vector<std::string> servers;
    std::string appId;
    std::string secret;
    std::string queue;
    std::string event;
    std::string properties = "{}";
    int count = 1;
    double timeout = 30;
    bool printTracked = false;
};

// Returns 0 when all events were delivered, 1 when some were not and 2 for bad properties. A
// template that does not load is thrown as an exception instead.
int RunSend(const SendArgs& args) {
    // The false turns parse exceptions off: broken text gives a discarded value, which is not an
    // object, so the one test below catches both bad JSON and valid JSON such as [1].
    auto properties = nlohmann::ordered_json::parse(args.properties, nullptr, false);
    if (!properties.is_object()) {
        std::fprintf(stderr, "fenwix analytics send: PROPERTIES_JSON must be a JSON object\n");
        return 2;
    }
    namespace fs = std::filesystem;
    // Made absolute so that there is a parent folder to use: a bare "q.dat" has an empty parent
    // path, while /tmp/q.dat has /tmp.
    const fs::path queue = fs::absolute(args.queue);
    // The queue's folder is the persistent folder of this headless game (device id, install mark).
    fs::create_directories(queue.parent_path());
    Engine::PlayerConfig config;
    config.dataPath = queue.parent_path();
    config.persistentDataPath = queue.parent_path();
    config.clock = Engine::ClockMode::Manual;
    Engine::Player player(config);
    player.Start();
    ThinkingAnalyticsAPI::SetQueueFile(queue.string());

    auto object = Engine::Resources::Instantiate("ThinkingAnalytics/ThinkingAnalytics");
    auto api = object ? object->GetComponent<ThinkingAnalyticsAPI>() : nullptr;
    auto initializer = object ? object->GetComponent<Fenwix::ThinkingAnalyticsInitializer>() : nullptr;
    // The order matters: api is tested before its tokens are read, and the empty test guards the
    // front() below.
    if (!api || !initializer || api->tokens.empty()) {
        throw std::runtime_error("the built-in analytics template did not load");
    }
    // These values replace the template's own and have to be in place before Initialize starts.
    api->tokens.front().appid = args.appId;
    initializer->ServerList = args.servers;
    initializer->ingestAuthSecret = args.secret;

    using Clock = std::chrono::steady_clock;
    // One deadline covers both waits: with 30 s, a server selection of 12 s leaves 18 s for
    // delivery. The cast is needed because a floating-point duration does not convert to the
    // clock's integer one by itself.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(args.timeout));
    // Each frame gives the player 1/60 s but sleeps only 5 ms, so player time can run about three
    // times as fast as real time. The deadline counts real time.
    auto frame = [&player] {
        player.Step(1.0 / 60.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    initializer->StartCoroutine(initializer->Initialize(), "analytics send");
    while (!initializer->IsInitialized() && Clock::now() < deadline) frame();
    // Stays 0 when initialization ran out of time; with a count above 0 that alone makes the exit
    // status 1.
    int tracked = 0;
    if (initializer->IsInitialized()) {
        for (int i = 0; i < args.count; ++i) {
            // A fresh copy for each event, so the number added below does not reach the caller's
            // properties. It replaces an "n" the caller gave.
            nlohmann::ordered_json p = properties;
            if (args.printTracked) p["n"] = i;
            if (ThinkingAnalyticsAPI::Track(args.event, p, "")) {
                ++tracked;
                if (args.printTracked) {
                    // Printed only once Track has returned: the event is in the queue by then.
                    std::printf("tracked %d\n", i);
                    // Output to a pipe is buffered, so without the flush a script would see the
                    // line late, or not at all if this process were killed.
                    std::fflush(stdout);
                }
            }
        }
    }
    auto stats = ThinkingAnalyticsAPI::GetSendStats("");
    // The queue is looked at before a frame is run, so an empty one ends the wait at once. When
    // initialization failed the loop is skipped.
    while (initializer->IsInitialized() && Clock::now() < deadline) {
        stats = ThinkingAnalyticsAPI::GetSendStats("");
        if (stats.pending == 0) break;
        frame();
    }
    // Read again because the deadline may have ended the loop just after a frame that delivered
    // more.
    stats = ThinkingAnalyticsAPI::GetSendStats("");
    // The sender stops before the player ends, so the end-of-session event stays out of a queue
    // nobody would send.
    ThinkingAnalyticsAPI::Shutdown();
    player.Shutdown();
    std::printf("tracked %d, delivered %llu, duplicates %llu, refused %llu, pending %llu\n", tracked,
                static_cast<unsigned long long>(stats.delivered), static_cast<unsigned long long>(stats.duplicates),
                static_cast<unsigned long long>(stats.dropped), static_cast<unsigned long long>(stats.pending));
    // Duplicates do not count as failure. With a count of 5, all tracked and none pending, a
    // single refused event still gives status 1.
    const bool allDelivered = tracked == args.count && stats.pending == 0 && stats.dropped == 0;
    return allDelivered ? 0 : 1;
}

// The options are bound to the fields of args and filled in by parsing, after this function has
// returned. The shared pointer held by the returned function keeps them alive until then.
const RegisterCommand registered(75, [](CLI::App& app) -> std::function<int()> {
    auto args = std::make_shared<SendArgs>();
    auto* cmd = app.add_subcommand("analytics", "Drive the analytics client headless: send");
    cmd->require_subcommand(1);
    auto* s = cmd->add_subcommand("send", "Start analytics on the fastest healthy server, track EVENT N times, wait until sent");
    // Each --server takes exactly one value, so the EVENT after it is not swallowed as another
    // address; TakeAll keeps the values of all repeats, in order.
    s->add_option("--server", args->servers, "Ingest server base address (repeat for several; the first is the fallback)")
        ->required()->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    s->add_option("--app-id", args->appId, "Analytics app id")->required();
    s->add_option("--secret", args->secret, "Signing secret shared with the ingest server");
    s->add_option("--queue", args->queue, "The client's queue file (its folder is this run's persistent folder)")->required();
    s->add_option("EVENT", args->event, "Event name")->required();
    s->add_option("PROPERTIES_JSON", args->properties, "Event properties, a JSON object");
    // A count of 0 is allowed: nothing is tracked, and the run succeeds if the queue ends up empty
    // with nothing refused.
    s->add_option("--count", args->count, "How many events to track")->capture_default_str()->check(CLI::Range(0, 1000000));
    s->add_option("--timeout", args->timeout, "Seconds to wait for the server selection and the delivery")
        ->capture_default_str()->check(CLI::Range(0.0, 86400.0));
    s->add_flag("--print-tracked", args->printTracked,
                "Give each event the property \"n\" (0, 1, ...) and print \"tracked N\" once its Track returned");
    s->footer("Exit status 0 when every event was delivered; 1 when some are still queued or were refused.");
    return [args] { return RunSend(*args); };
});

} // namespace

} // namespace FenwixTool
