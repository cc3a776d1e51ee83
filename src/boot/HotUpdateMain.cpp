#include "fenwix/boot/HotUpdateMain.h"

#include "fenwix/analytics/ThinkingAnalyticsInitializer.h"
#include "fenwix/core/Log.h"
#include "fenwix/engine/Console.h"
#include "fenwix/engine/PlayerPrefs.h"
#include "fenwix/engine/Resources.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/engine/hotupdate/HotUpdateRuntime.h"
#include "fenwix/locale/LocaleCode.h"
#include "fenwix/locale/Localization.h"
#include "fenwix/package/PackageConfig.h"
#include "fenwix/package/PackageConfigBuilder.h"
#include "fenwix/package/PackageExtractor.h"
#include "fenwix/package/PackageHost.h"
#include "fenwix/package/PackageLoader.h"
#include "fenwix/package/PackageTips.h"
#include "fenwix/platform/analytics/ThinkingAnalyticsAPI.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <filesystem>
#include <memory>
#include <span>

namespace Fenwix {

namespace {

using Engine::Console;
using Locale::LocaleCode;
using Locale::Localization;
using Package::PackageConfig;
using Package::PackageLoader;

constexpr const char* kLocaleCodeKey = "LocaleCode";

// "Packages/<package file>" of a logical path; empty (logged) when the loader cannot say.
std::string PackageOf(const std::string& file) {
    try {
        return (std::filesystem::path(PackageConfig::PackagePath) / PackageLoader::ResolvePackage(file)).string();
    } catch (const std::exception& e) {
        Console::LogError("setuplocalization cannot resolve " + file + ": " + e.what());
        return {};
    }
}

bool InPersistentStorage(const std::string& package) {
    if (package.empty()) return true;  // nothing that could be extracted
    std::error_code ec;
    const std::filesystem::path persistent = Package::PackageHost::Current().PersistentDataPath();
    return std::filesystem::is_regular_file(persistent / package, ec);
}

// A package that does not open is the same as a missing file here: English is tried instead.
bool HasFile(const std::string& file) {
    try {
        return PackageLoader::HasFile(file);
    } catch (const std::exception& e) {
        Console::LogError("setuplocalization cannot look into the package of " + file + ": " + e.what());
        return false;
    }
}

// A locale file that does not parse is logged; the boot goes on with the locale it had.
void ApplyLocale(const std::string& code) {
    try {
        Localization::SetLocaleCode(code);
    } catch (const std::exception& e) {
        Console::LogError("setuplocalization cannot apply " + code + ": " + e.what());
    }
}

void LoadMetadata(const Engine::AssetPtr& asset) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(asset->bytes.data());
    const auto code = Engine::HotUpdate::HotUpdateRuntime::LoadMetadataForAOTAssembly(
        std::span<const std::uint8_t>(data, asset->bytes.size()), Engine::HotUpdate::MetadataMode::SuperSet);
    Console::Log("LoadMetadataForAOTAssembly " + asset->key + " " + Engine::HotUpdate::ToString(code));
}

void LoadModule(const Engine::AssetPtr& asset) {
    if (!asset->module) {
        // Only module assets of a verified bundle carry loader bytes; anything else is refused here.
        Console::LogError("Assembly.Load " + asset->key + " refused: it is not a module asset");
        return;
    }
    // The runtime logs a refusal itself; the launch goes on either way.
    auto loaded = Engine::HotUpdate::HotUpdateRuntime::LoadModule(*asset->module);
    if (loaded.Ok()) Console::Log("Assembly.Load " + loaded.name + " success");
}

// Routines are members of one object, not free or static functions (docs/ENGINE.md, compiler
// workarounds).
struct BootRoutines {
    Engine::Routine SetupLocalization();
};

BootRoutines& Routines() {
    static BootRoutines routines;
    return routines;
}

Engine::Routine BootRoutines::SetupLocalization() {
    std::string code = Engine::PlayerPrefs::GetString(kLocaleCodeKey, "");
    Console::Log("setuplocalization " + code);
    if (code.empty()) {
        Console::Log("setuplocalization isnull");
        SystemLanguage language = DeviceSystemLanguage();
        Console::Log("setuplocalization systemLauguage " + SystemLanguageName(language));
        if (language == SystemLanguage::Chinese) language = SystemLanguage::ChineseSimplified;
        code = LocaleCode::GetCode(static_cast<int>(language));
        Console::Log("setuplocalization systemLauguage " + code);
    }
    if (PackageConfig::EnablePackageMode) {
        // The packages are read before ExtractPackage runs: finish a swap a kill cut short first.
        Package::PackageExtractor::FinishInterruptedSwap();
        std::string file = Localization::LocaleFile(code);
        Console::Log("setuplocalization file " + file);
        std::string package = PackageOf(file);
        if (!InPersistentStorage(package)) co_await Package::PackageExtractor::ExtractFile(package);
        if (!HasFile(file)) {
            Console::Log("setuplocalization not hasFile " + file);
            code = LocaleCode::GetCode(LocaleCode::kEnglish);
            file = Localization::LocaleFile(code);
            package = PackageOf(file);
            if (!InPersistentStorage(package)) co_await Package::PackageExtractor::ExtractFile(package);
        }
    }
    Console::Log("setuplocalization setlocaleCode " + code);
    ApplyLocale(code);
    Engine::PlayerPrefs::SetString(kLocaleCodeKey, code);
    Engine::PlayerPrefs::Save();
}

} // namespace

ENGINE_REGISTER_TYPE(HotUpdateMain, builder) {
    auto language = [](const nlohmann::json& v) {
        if (v.is_number_integer()) return static_cast<SystemLanguage>(v.get<int>());
        if (v.is_string()) return ParseSystemLanguage(v.get<std::string>());
        throw std::runtime_error("expected a system language (its name or number)");
    };
    builder
        .Field("DefaultLanguage",
               [language](HotUpdateMain& c, const nlohmann::json& v, const Engine::FieldContext&) {
                   c.DefaultLanguage = language(v);
               })
        .Field("SupportedLanguageList",
               [language](HotUpdateMain& c, const nlohmann::json& v, const Engine::FieldContext&) {
                   if (!v.is_array()) throw std::runtime_error("expected an array");
                   c.SupportedLanguageList.clear();
                   for (const auto& e : v) c.SupportedLanguageList.push_back(language(e));
               })
        .Field("NextScene", [](HotUpdateMain& c, const nlohmann::json& v, const Engine::FieldContext&) {
            c.NextScene = Engine::AssetReference::FromJson(v);
        })
        .Field("AddressablesUpdater", &HotUpdateMain::AddressablesUpdater);
}

std::string HotUpdateMain::AnalyticsTemplatePath(const std::string& channel) {
    const bool tav = channel == "Tav" || channel == "TavAppStore" || channel == "TavSorvik";
    return std::string("ThinkingAnalytics/") + (tav ? "TavThinkingAnalytics" : "ThinkingAnalytics");
}

void HotUpdateMain::Start() { StartCoroutine(StartUp(), "HotUpdateMain.StartUp"); }

Engine::Routine HotUpdateMain::StartUp() {
    // Phase A: the first use of the builder sets up the whole package configuration, before
    // anything opens a package (the loader's folder depends on the package mode).
    Package::PackageConfigBuilder::RefreshHashSalt();
    // The package pipeline's tips come from the locale tables, which sit above it.
    Package::PackageTips::SetLookup([](std::string_view key) { return Localization::Get(key); });

    // Phase B: the channel's analytics object, and its initializer's run.
    Engine::Resources::Instantiate(AnalyticsTemplatePath(PackageConfig::AppStore.value_or("")));
    auto initializer = ThinkingAnalyticsInitializer::Instance();
    co_await initializer->Initialize();

    // Phase C.
    TrackLaunch("SetupLocalization");
    co_await SetupLocalization();

    // Phase D: the content update. Its callback starts the launch whenever the content is
    // current: at once, or after the download the player confirmed (a retry may come first).
    TrackLaunch("CheckAddressablesUpdate");
    if (!AddressablesUpdater) {
        Console::LogError("HotUpdateMain: no AddressablesUpdater is set; the content is not checked and the launch never starts");
        co_return;
    }
    // A named local, not a lambda inside the co_await (docs/ENGINE.md, compiler workarounds).
    Engine::Ref<HotUpdateMain> self(this);
    std::function<void()> launch = [self] {
        if (self) self->StartCoroutine(self->Launch(), "HotUpdateMain.Launch");
    };
    co_await AddressablesUpdater->CheckUpdate(launch);
}

Engine::Routine HotUpdateMain::Launch() {
    TrackLaunch("AOTMetadataAssembly");
    co_await LoadAssemblyAsync("AOTMetadataAssembly", LoadMetadata);
    TrackLaunch("HotUpdateDlls");
    co_await LoadAssemblyAsync("HotUpdateDlls", LoadModule);
    // Single mode replaces the boot scene too: this component and its routines end with it.
    auto load = NextScene.LoadSceneAsync(Engine::LoadSceneMode::Single, true, 100);
    co_await load;
}

Engine::Routine HotUpdateMain::SetupLocalization() { return Routines().SetupLocalization(); }

Engine::Routine HotUpdateMain::LoadAssemblyAsync(std::string key, std::function<void(const Engine::AssetPtr&)> callback) {
    auto load = Engine::Content::LoadAssetsAsync(key, [callback](const Engine::AssetPtr& asset) {
        if (callback) callback(asset);
    });
    std::weak_ptr<Engine::ContentOperation<std::vector<Engine::AssetPtr>>> weak = load;
    // The assets' bytes have been consumed by the time it completes.
    load->Subscribe([weak](Engine::ContentOperationBase&) {
        if (auto op = weak.lock()) Engine::Content::Release(op);
    });
    co_await load;
}

void HotUpdateMain::TrackLaunch(const std::string& step) {
    Log::Info(step);
    nlohmann::ordered_json properties = nlohmann::ordered_json::object();
    properties["launch_step"] = step;
    ThinkingAnalytics::ThinkingAnalyticsAPI::Track("gt_launch_step", properties, "");
}

} // namespace Fenwix
