// What the boot tests share: the process-wide state the boot touches, reset before and after
// each case, and a real package set of locale files in the player's streaming folder.
#pragma once

#include "fenwix/boot/Settings.h"
#include "fenwix/core/SingletonBehaviour.h"
#include "fenwix/engine/Player.h"
#include "fenwix/locale/Localization.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageConfigBuilder.h"
#include "fenwix/package/PackageHost.h"
#include "fenwix/package/PackageLoader.h"
#include "fenwix/package/PackageTips.h"
#include "fenwix/package/PackageWriter.h"

#include "support/Files.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace BootTest {

namespace fs = std::filesystem;

inline void ResetBootState() {
    using namespace Fenwix::Package;
    Fenwix::SingletonBehaviour<>::ResetForTests();
    PackageConfig::ResetForTests();
    PackageConfigBuilder::ResetForTests();
    PackageLoader::ResetForTests();
    PackageHost::ResetForTests();
    PackageTips::SetLookup({});
    Fenwix::Locale::Localization::ResetForTests();
    Fenwix::Settings::ResetForTests();
}

// Locale files by code, as a game ships them.
inline std::map<std::string, std::string> DefaultLocales() {
    return {{"en", R"({"Hello": "Hello"})"}, {"fr", R"({"Hello": "Bonjour"})"}, {"zh-hans", R"({"Hello": "ni hao"})"}};
}

// Packs Locales/<code>.json into <streaming>/Packages with the running player's version, under
// the salt the package configuration has now (set it up first).
inline void PackLocales(const fs::path& scratch, const std::map<std::string, std::string>& locales = DefaultLocales()) {
    const fs::path source = scratch / "locale-source";
    for (const auto& [code, text] : locales) TestSupport::WriteFile(source / "Locales" / (code + ".json"), text);
    const std::string version = Engine::Application::Version();
    Fenwix::Package::PackageWriter::PackFolder(source.string(), Engine::Application::StreamingAssetsPath(), version,
                                               version + ".1");
}

// "Packages/<file>" of a logical path.
inline std::string PackageOf(const std::string& logicalPath) {
    return (fs::path(Fenwix::Package::PackageConfig::PackagePath) / Fenwix::Package::PackageLoader::ResolvePackage(logicalPath))
        .string();
}

// Files below <persistent>/Packages, as "Packages/<name>".
inline std::set<std::string> ExtractedPackages() {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(Engine::Application::PersistentDataPath()) / "Packages", ec)) {
        out.insert("Packages/" + e.path().filename().string());
    }
    return out;
}

} // namespace BootTest
