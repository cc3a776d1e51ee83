#include "fenwix/engine/hotupdate/HotUpdateRuntime.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/engine/hotupdate/Module.h"
#include "fenwix/engine/hotupdate/detail/VerifiedBytesFactory.h"

#include <nlohmann/json.hpp>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <iterator>
#include <string_view>

namespace Engine::HotUpdate {

namespace {

struct LoadedModule {
    std::string name;
    // Holds the sealed file open while its image is mapped (see OpenSealed).
    VerifiedBytes file;
    void* handle = nullptr;
    std::vector<std::string> types;
};

struct State {
    // Recursive: an entry point runs under it and may ask what is loaded.
    std::recursive_mutex mutex;
    std::vector<std::string> metadata;
    std::vector<LoadedModule> modules;
    // Images whose entry point threw, or that the dynamic loader kept after dlclose: their code
    // may still be referenced, so they stay mapped (and their files open, see OpenSealed).
    std::vector<std::pair<void*, VerifiedBytes>> kept;
};

State& TheState() {
    static State s;
    return s;
}

// The registered names in name order (the registry's own order; sorted again should it change),
// so what a load added is a merge rather than a set built per load.
std::vector<std::string> RegisteredNames() {
    auto names = TypeRegistry::Names();
    if (!std::is_sorted(names.begin(), names.end())) std::sort(names.begin(), names.end());
    return names;
}

// Names registered since `before`, in name order.
std::vector<std::string> AddedSince(const std::vector<std::string>& before) {
    auto now = RegisteredNames();
    std::vector<std::string> added;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(added));
    return added;
}

std::optional<AbiDescriptor> ParseDescriptor(std::span<const std::uint8_t> bytes, int& format, std::string& kind) {
    auto j = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto str = [&](const nlohmann::json& o, const char* key) -> const std::string* {
        auto it = o.find(key);
        return it != o.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    };
    auto uint = [&](const char* key) -> std::optional<std::uint32_t> {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > 0xffffffffu) return std::nullopt;
        return static_cast<std::uint32_t>(it->get<std::uint64_t>());
    };
    auto f = j.find("format");
    if (f == j.end() || !f->is_number_integer()) return std::nullopt;
    format = f->get<int>();
    if (format > kDescriptorFormat) return AbiDescriptor{};  // not read further; the caller answers by format
    const std::string* k = str(j, "kind");
    const std::string* name = str(j, "name");
    auto c = j.find("compiler");
    if (!k || !name || c == j.end() || !c->is_object()) return std::nullopt;
    const std::string* id = str(*c, "id");
    const std::string* version = str(*c, "version");
    const std::string* library = str(j, "standardLibrary");
    auto engine = uint("engineAbi");
    auto registry = uint("typeRegistry");
    if (!id || !version || !library || !engine || !registry) return std::nullopt;
    kind = *k;
    AbiDescriptor d;
    d.name = *name;
    d.compilerId = *id;
    d.compilerVersion = *version;
    d.standardLibrary = *library;
    d.engineAbi = *engine;
    d.typeRegistry = *registry;
    return d;
}

std::string PathOf(const VerifiedBytes& file) { return "/proc/self/fd/" + std::to_string(file.Descriptor()); }

// The verified bytes' sealed memory file, opened by the dynamic loader through its
// /proc/self/fd path: nothing reaches the disk, and the bytes are not copied again. The loader
// knows a loaded object by the path it was opened with, so the descriptor must stay open as long
// as the image is mapped: a later file under the same number would be answered with this one.
void* OpenSealed(const VerifiedBytes& module, std::string& error) {
    int seals = fcntl(module.Descriptor(), F_GET_SEALS);
    if (seals < 0 || (seals & Detail::kVerifiedSeals) != Detail::kVerifiedSeals) {
        error = "its memory file is not sealed";
        return nullptr;
    }
    void* handle = dlopen(PathOf(module).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = why ? why : "dlopen failed";
    }
    return handle;
}

ModuleLoadResult Refuse(ModuleLoadResult result, ModuleLoadStatus status, std::string error) {
    result.status = status;
    result.error = std::move(error);
    result.types.clear();
    Console::LogError("Hot-update module " + result.name + " refused: " + ToString(status) + ": " + result.error);
    return result;
}

// Whether two sealed files hold the same bytes: the same file, or equal contents; read back only
// for files of the same size, so a load pays nothing for the check in the common case.
bool SameBytes(const VerifiedBytes& a, const VerifiedBytes& b) {
    if (a.Size() != b.Size()) return false;
    struct stat sa, sb;
    if (fstat(a.Descriptor(), &sa) == 0 && fstat(b.Descriptor(), &sb) == 0 && sa.st_dev == sb.st_dev &&
        sa.st_ino == sb.st_ino)
        return true;
    return a.Bytes() == b.Bytes();
}

// Unloads an image; one the dynamic loader keeps mapped anyway (it took a unique symbol) keeps
// its file open, so its path is not given to another file.
void Close(State& s, void* handle, const VerifiedBytes& file) {
    dlclose(handle);
    if (void* still = dlopen(PathOf(file).c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        s.kept.emplace_back(handle, file);
    }
}

void Unregister(const std::vector<std::string>& types) {
    for (auto& t : types) TypeRegistry::Unregister(t);
}

} // namespace

const char* ToString(MetadataLoadResult code) {
    switch (code) {
    case MetadataLoadResult::OK: return "OK";
    case MetadataLoadResult::BAD_IMAGE: return "BAD_IMAGE";
    case MetadataLoadResult::NOT_IMPLEMENT: return "NOT_IMPLEMENT";
    case MetadataLoadResult::AOT_ASSEMBLY_NOT_FIND: return "AOT_ASSEMBLY_NOT_FIND";
    case MetadataLoadResult::HOMOLOGOUS_ONLY_SUPPORT_AOT_ASSEMBLY: return "HOMOLOGOUS_ONLY_SUPPORT_AOT_ASSEMBLY";
    case MetadataLoadResult::HOMOLOGOUS_ASSEMBLY_HAS_LOADED: return "HOMOLOGOUS_ASSEMBLY_HAS_LOADED";
    case MetadataLoadResult::INVALID_HOMOLOGOUS_MODE: return "INVALID_HOMOLOGOUS_MODE";
    }
    return "UNKNOWN";
}

const char* ToString(ModuleLoadStatus status) {
    switch (status) {
    case ModuleLoadStatus::Loaded: return "Loaded";
    case ModuleLoadStatus::BadImage: return "BadImage";
    case ModuleLoadStatus::NoAbiRecord: return "NoAbiRecord";
    case ModuleLoadStatus::AbiMismatch: return "AbiMismatch";
    case ModuleLoadStatus::NoEntryPoint: return "NoEntryPoint";
    case ModuleLoadStatus::RegistrationFailed: return "RegistrationFailed";
    case ModuleLoadStatus::AlreadyLoaded: return "AlreadyLoaded";
    }
    return "Unknown";
}

MetadataLoadResult HotUpdateRuntime::LoadMetadataForAOTAssembly(std::span<const std::uint8_t> bytes,
                                                                 MetadataMode mode) {
    if (mode != MetadataMode::SuperSet) return MetadataLoadResult::INVALID_HOMOLOGOUS_MODE;
    int format = 0;
    std::string kind;
    auto descriptor = ParseDescriptor(bytes, format, kind);
    if (!descriptor) return MetadataLoadResult::BAD_IMAGE;
    if (format > kDescriptorFormat || format < 1) return MetadataLoadResult::NOT_IMPLEMENT;
    if (kind != kDescriptorKind) return MetadataLoadResult::HOMOLOGOUS_ONLY_SUPPORT_AOT_ASSEMBLY;
    auto& s = TheState();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (std::find(s.metadata.begin(), s.metadata.end(), descriptor->name) != s.metadata.end())
        return MetadataLoadResult::HOMOLOGOUS_ASSEMBLY_HAS_LOADED;
    if (!descriptor->Matches(AbiDescriptor::RunningShell())) return MetadataLoadResult::AOT_ASSEMBLY_NOT_FIND;
    s.metadata.push_back(descriptor->name);
    return MetadataLoadResult::OK;
}

std::vector<std::string> HotUpdateRuntime::LoadedMetadata() {
    auto& s = TheState();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return s.metadata;
}

ModuleLoadResult HotUpdateRuntime::LoadModule(const VerifiedBytes& module) {
    auto& s = TheState();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    ModuleLoadResult result;
    result.name = module.Name();
    // Before anything of it runs: a second copy's static initializers would register over the
    // first's types.
    for (auto& m : s.modules) {
        if (SameBytes(m.file, module))
            return Refuse(result, ModuleLoadStatus::AlreadyLoaded, "the same bytes were loaded as " + m.name);
    }

    // Static initializers run inside dlopen; whatever they register counts as the module's.
    auto before = RegisteredNames();
    std::string error;
    void* handle = OpenSealed(module, error);
    if (!handle) return Refuse(result, ModuleLoadStatus::BadImage, error);
    auto close = [&] {
        Unregister(AddedSince(before));
        Close(s, handle, module);
    };

    auto* record = static_cast<const ModuleAbiRecord*>(dlsym(handle, kModuleRecordSymbol));
    if (!record || record->recordFormat != kModuleRecordFormat || !record->name || !record->compilerId ||
        !record->compilerVersion || !record->standardLibrary) {
        close();
        return Refuse(result, ModuleLoadStatus::NoAbiRecord,
                      record ? "an ABI record of another layout" : std::string("no ") + kModuleRecordSymbol);
    }
    result.name = record->name;
    AbiDescriptor built;
    built.compilerId = record->compilerId;
    built.compilerVersion = record->compilerVersion;
    built.standardLibrary = record->standardLibrary;
    built.engineAbi = record->engineAbi;
    built.typeRegistry = record->typeRegistry;
    if (auto diff = built.Difference(AbiDescriptor::RunningShell()); !diff.empty()) {
        close();
        return Refuse(result, ModuleLoadStatus::AbiMismatch, "built with " + diff);
    }
    for (auto& m : s.modules) {
        if (m.name == result.name) {
            close();
            return Refuse(result, ModuleLoadStatus::AlreadyLoaded, "a module of that name is loaded");
        }
    }
    auto entry = reinterpret_cast<ModuleEntry>(dlsym(handle, kModuleEntrySymbol));
    if (!entry) {
        close();
        return Refuse(result, ModuleLoadStatus::NoEntryPoint, std::string("no ") + kModuleEntrySymbol);
    }

    ModuleContext context{kEngineAbiVersion, kTypeRegistryVersion, record->name};
    std::string thrown;
    bool failed = false;
    try {
        entry(&context);
    } catch (const std::exception& e) {
        failed = true;
        thrown = e.what();
    } catch (...) {
        failed = true;
        thrown = "a value that is not a std::exception";
    }
    auto added = AddedSince(before);
    if (failed) {
        // Its code may be referenced from tables it changed before throwing: keep it mapped.
        Unregister(added);
        s.kept.emplace_back(handle, module);
        return Refuse(result, ModuleLoadStatus::RegistrationFailed, "its entry point threw " + thrown);
    }
    result.status = ModuleLoadStatus::Loaded;
    result.types = added;
    s.modules.push_back({result.name, module, handle, added});
    return result;
}

std::vector<std::string> HotUpdateRuntime::LoadedModules() {
    auto& s = TheState();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    std::vector<std::string> names;
    for (auto& m : s.modules) names.push_back(m.name);
    return names;
}

void HotUpdateRuntime::ResetForTests() {
    auto& s = TheState();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.metadata.clear();
    for (auto it = s.modules.rbegin(); it != s.modules.rend(); ++it) {
        Unregister(it->types);
        Close(s, it->handle, it->file);
    }
    s.modules.clear();
}

} // namespace Engine::HotUpdate
