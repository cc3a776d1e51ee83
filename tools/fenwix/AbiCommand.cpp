// `fenwix abi`: the running shell's ABI descriptor, which a game build packs under the
// "AOTMetadataAssembly" label next to the modules it built against this shell.
#include "Command.h"

#include "fenwix/base/File.h"
#include "fenwix/engine/hotupdate/Abi.h"

#include <iostream>

namespace {

using FenwixTool::RegisterCommand;

const RegisterCommand registered(80, [](CLI::App& app) -> std::function<int()> {
    auto* cmd = app.add_subcommand("abi", "Print or write the shell's ABI descriptor for game modules");
    auto out = std::make_shared<std::string>();
    auto name = std::make_shared<std::string>("Fenwix");
    cmd->add_option("--out", *out, "Write the descriptor to FILE instead of standard output");
    cmd->add_option("--name", *name, "The descriptor's name (default Fenwix)");
    return [out, name]() -> int {
        auto descriptor = Engine::HotUpdate::AbiDescriptor::RunningShell();
        descriptor.name = *name;
        std::string json = descriptor.ToJson();
        if (out->empty()) {
            std::cout << json;
            return 0;
        }
        if (auto error = Base::WriteFileAtomically(*out, json); !error.empty()) {
            std::cerr << "fenwix abi: " << error << "\n";
            return 1;
        }
        return 0;
    };
});

} // namespace
