// RunDrawn in the tool: the drawing lives in fenwix_draw.so beside it, loaded by the first run
// that draws. Every other command starts without SDL2 and the libraries it pulls in.
#include "PlayWindow.h"

#include "fenwix/core/Log.h"

#include <dlfcn.h>

#include <filesystem>

namespace FenwixTool {

int RunDrawn(Engine::Player& player, const Engine::RunLimit& limit, const DrawOptions& options) {
    using Entry = int (*)(Engine::Player&, const Engine::RunLimit&, const DrawOptions&);
    std::error_code ec;
    const std::filesystem::path module =
        std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "fenwix_draw.so";
    // Kept loaded: SDL may leave handlers behind that run at exit.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        Fenwix::Log::Error("No picture can be drawn: the drawing module does not load:", why ? why : module.string());
        return 2;
    }
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, "FenwixToolRunDrawn"));
    if (entry == nullptr) {
        Fenwix::Log::Error("No picture can be drawn:", module.string(), "has no entry point");
        return 2;
    }
    return entry(player, limit, options);
}

} // namespace FenwixTool
