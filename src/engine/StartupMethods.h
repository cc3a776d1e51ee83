// Methods that run at application start-up: each player's Start runs every registered method
// once, in registration order, before it loads its boot scene (so before any scene object's
// Awake). Code registers from a static initialiser of its own translation unit:
//
//   static void InstallRules() { ... }
//   ENGINE_STARTUP_METHOD(InstallRules);
//
// A method that throws is logged and the others still run. Main thread only.
#pragma once

#include "fenwix/Export.h"

#include <string>
#include <vector>

namespace Engine {

class FENWIX_API StartupMethods {
public:
    using Method = void (*)();

    // Adds `method` under `name` (for log lines and Names()); the same method twice is kept
    // once. Returns true, so a static initialiser can call it.
    static bool Register(const char* name, Method method);
    // Drops a method (a module going away). False when it was not registered.
    static bool Unregister(Method method);
    // What is registered, in order.
    static std::vector<std::string> Names();
    // Runs each once; the player calls it at its start.
    static void RunAll();
};

} // namespace Engine

#define ENGINE_STARTUP_METHOD_CAT2(a, b) a##b
#define ENGINE_STARTUP_METHOD_CAT(a, b) ENGINE_STARTUP_METHOD_CAT2(a, b)
// Registers `method` (a function or static member function without arguments) when the
// translation unit is loaded.
#define ENGINE_STARTUP_METHOD(method)                                                        \
    static const bool ENGINE_STARTUP_METHOD_CAT(engineStartupMethod_, __LINE__) =           \
        ::Engine::StartupMethods::Register(#method, &method)
