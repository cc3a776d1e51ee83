// fenwix: builds and checks package sets, and runs a game folder in the desktop player.
#include "Command.h"

#include <fenwix/BuildSettings.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>

// Turns registered factories into CLI11 subcommands, parses the arguments and runs the handler of
// the chosen one. The exit status is the handler's own, 2 for a usage error, or 1 when a handler
// throws.
int main(int argc, char** argv) {
    CLI::App app{"fenwix - the Fenwix game shell's tool: build and check package sets, run a game folder"};
    app.set_version_flag("--version", std::string("fenwix ") + Fenwix::BuildSettings::kVersion);
    app.require_subcommand(1);

    auto factories = FenwixTool::CommandRegistry::Factories();
    // Stable, so factories with equal order values keep their registry order.
    std::stable_sort(factories.begin(), factories.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::map<CLI::App*, std::function<int()>> runners;
    for (auto& [order, factory] : factories) {
        size_t before = app.get_subcommands({}).size();
        auto run = factory(app);
        auto subs = app.get_subcommands({});
        // A factory that adds no subcommand has its runner dropped; if it adds several, only the
        // last gets the runner.
        if (subs.size() > before) {
            runners[subs.back()] = std::move(run);
        }
    }

    auto known = [&](const char* name) {
        for (auto* sub : app.get_subcommands({})) {
            if (sub->check_name(name)) return true;
        }
        return false;
    };
    // Must follow registration, since it searches the subcommands added above. Options such as
    // --help skip it and go to the parser.
    if (argc > 1 && argv[1][0] != '-' && !known(argv[1])) {
        std::fprintf(stderr, "fenwix: unknown command '%s' (see fenwix --help)\n", argv[1]);
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version are successes; every usage error is status 2.
        int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }
    // Without a filter argument this returns just the parsed subcommands, unlike the {} calls
    // above.
    for (auto* sub : app.get_subcommands()) {
        auto it = runners.find(sub);
        if (it == runners.end()) {
            continue;
        }
        try {
            return it->second();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "fenwix %s: %s\n", sub->get_name().c_str(), e.what());
            return 1;
        }
    }
    return 1;
}
