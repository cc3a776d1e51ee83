// The fenwix tool's commands register themselves here, one file each, so adding a command
// never touches main.cpp.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace FenwixTool {

// Adds a subcommand to `app`. The returned function runs after parsing and gives the exit status.
using CommandFactory = std::function<std::function<int()>(CLI::App& app)>;

struct CommandRegistry {
    static std::vector<std::pair<int, CommandFactory>>& Factories() {
        static std::vector<std::pair<int, CommandFactory>> list;
        return list;
    }
};

// `order` fixes where the command appears in --help.
struct RegisterCommand {
    RegisterCommand(int order, CommandFactory factory) {
        CommandRegistry::Factories().emplace_back(order, std::move(factory));
    }
};

} // namespace FenwixTool
