#include "fenwix/engine/StartupMethods.h"

#include "fenwix/engine/Console.h"

#include <algorithm>
#include <utility>

namespace Engine {

namespace {

struct Entry {
    std::string name;
    StartupMethods::Method method;
};

// A function-local list: registrations come from static initialisers of other units.
std::vector<Entry>& List() {
    static std::vector<Entry> list;
    return list;
}

} // namespace

bool StartupMethods::Register(const char* name, Method method) {
    if (!method) return true;
    auto& list = List();
    bool known = std::any_of(list.begin(), list.end(), [&](const Entry& e) { return e.method == method; });
    if (!known) list.push_back(Entry{name ? name : "", method});
    return true;
}

bool StartupMethods::Unregister(Method method) {
    auto& list = List();
    auto it = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.method == method; });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

std::vector<std::string> StartupMethods::Names() {
    std::vector<std::string> out;
    for (const auto& e : List()) out.push_back(e.name);
    return out;
}

void StartupMethods::RunAll() {
    // A copy: a method may register or drop others; those take effect at the next start.
    const auto list = List();
    for (const auto& e : list) {
        InvokeSafely([&] { e.method(); }, "Start-up method " + e.name);
    }
}

} // namespace Engine
