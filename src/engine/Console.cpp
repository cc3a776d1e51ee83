/*
 * Passes console entries to a replaceable sink, or to standard error when none is set, and hands
 * caught errors to registered listeners as well. The sink and the listener list each sit behind a
 * shared pointer with its own mutex. Callers copy the pointer under the lock and call through the
 * copy after releasing it. A sink or listener can therefore write another entry, or replace or
 * remove itself, without a deadlock.
 */
#include "fenwix/engine/Console.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Engine {

namespace {

std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}

// Held as a shared_ptr so a sink can be swapped while another thread is inside the old one.
std::shared_ptr<Console::Sink>& CurrentSink() {
    static std::shared_ptr<Console::Sink> sink;
    return sink;
}

} // namespace

void Console::WriteToTerminal(LogType, std::string_view text) {
    // One fwrite per entry keeps lines from different threads whole.
    std::string line(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void Console::Write(LogType type, std::string_view text, LogOption) {
    std::shared_ptr<Sink> sink;
    {
        std::lock_guard<std::mutex> lock(SinkMutex());
        sink = CurrentSink();
    }
    if (sink && *sink) {
        (*sink)(type, text);
    } else {
        WriteToTerminal(type, text);
    }
}

namespace {

struct CaughtErrorListeners {
    std::mutex mutex;
    int nextId = 0;
    std::shared_ptr<const std::vector<std::pair<int, Console::CaughtErrorListener>>> list =
        std::make_shared<std::vector<std::pair<int, Console::CaughtErrorListener>>>();
};

// Never destroyed, so a listener removed during exit finds it.
CaughtErrorListeners& Listeners() {
    static CaughtErrorListeners& listeners = *new CaughtErrorListeners;
    return listeners;
}

} // namespace

void Console::LogCaughtError(std::string_view text) {
    LogError(text);
    std::shared_ptr<const std::vector<std::pair<int, CaughtErrorListener>>> list;
    {
        std::lock_guard<std::mutex> lock(Listeners().mutex);
        list = Listeners().list;
    }
    // Walks the list as it stood when copied, so a listener removed meanwhile can still get this
    // one error.
    for (const auto& [id, listener] : *list) {
        listener(text);
    }
}

int Console::AddCaughtErrorListener(CaughtErrorListener listener) {
    auto& l = Listeners();
    std::lock_guard<std::mutex> lock(l.mutex);
    // A published list is never changed, only replaced by an edited copy, so loops over the old
    // one stay valid.
    auto next = std::make_shared<std::vector<std::pair<int, CaughtErrorListener>>>(*l.list);
    // Ids start at 1 and are not handed out again after a removal.
    int id = ++l.nextId;
    next->emplace_back(id, std::move(listener));
    l.list = std::move(next);
    return id;
}

void Console::RemoveCaughtErrorListener(int id) {
    auto& l = Listeners();
    std::lock_guard<std::mutex> lock(l.mutex);
    auto next = std::make_shared<std::vector<std::pair<int, CaughtErrorListener>>>(*l.list);
    // An unknown id matches no entry and leaves the list as it was.
    std::erase_if(*next, [id](const auto& entry) { return entry.first == id; });
    l.list = std::move(next);
}

void Console::SetSink(Sink sink) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    CurrentSink() = sink ? std::make_shared<Sink>(std::move(sink)) : nullptr;
}

} // namespace Engine
