// What extraction and update share and nobody else needs: the tip texts, the routine runner,
// and a few path helpers. Files are written through src/base (File.h, DownloadFile.h).
#pragma once

#include "fenwix/core/Format.h"
#include "fenwix/engine/GameObject.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Fenwix::Package::Detail {

// The current locale's text for a tip key (PackageTips), or none.
std::optional<std::string> LookUpTip(std::string_view key);

// The locale's format text for `key` filled with `args`. A key the locale lacks (or a text
// whose placeholders do not fit the arguments) falls back to `fallback`, so a failure tip
// never loses its URL or error text.
std::string FormatTip(std::string_view key, std::string_view fallback, std::span<const FormatArg> args);

// The shared routine runner the package downloads run on (kept across scene loads). Null when
// no player runs or the runner is gone.
Engine::MonoBehaviour* RoutineRunner();

// Runs `step` and returns the text of the error it raised, or empty. The routines run every
// step that may fail through this instead of a try block of their own: clang 14 cannot emit a
// catch handler inside a coroutine when building with sanitizers and coverage (make fuzz; see
// docs/ENGINE.md, "Compiler workarounds for routines").
std::string Attempt(const std::function<void()>& step);

// `base` and `part` with one "/" between them.
std::string JoinPath(std::string_view base, std::string_view part);

// A file:// URL for a local path (made absolute, unsafe characters percent-encoded); a text
// that already has a scheme is returned as it is.
std::string ToFileUrl(const std::string& path);

// Creates the folder that will hold `file`; false (and `error` set) when it cannot.
bool EnsureParentFolder(const std::string& file, std::string& error);

} // namespace Fenwix::Package::Detail
