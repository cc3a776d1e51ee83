// fenwix: builds and checks package sets, and runs a game folder in the desktop player.
#include "Command.h"

#include <fenwix/BuildSettings.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>

int main(int argc, char** argv) {
    CLI::App app{"fenwix - the Fenwix game shell's tool: build and check package sets, run a game folder"};
    app.set_version_flag("--version", std::string("fenwix ") + Fenwix::BuildSettings::kVersion);
    app.require_subcommand(1);

    auto factories = FenwixTool::CommandRegistry::Factories();
    std::stable_sort(factories.begin(), factories.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::map<CLI::App*, std::function<int()>> runners;
    for (auto& [order, factory] : factories) {
        size_t before = app.get_subcommands({}).size();
        auto run = factory(app);
        auto subs = app.get_subcommands({});
        if (subs.size() > before) {
            runners[subs.back()] = std::move(run);
        }
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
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
