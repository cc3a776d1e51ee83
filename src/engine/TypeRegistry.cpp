/*
 * Maps type names to what is needed to create a component, set its fields and pass it messages.
 * Registration goes through Modify, which swaps in a changed copy of an entry under the registry's
 * mutex, so readers can go on using an entry after the lock is released. Fields and messages may
 * be registered before their type; until Add supplies the type info, Find and Names leave the
 * entry out.
 */
#include "fenwix/engine/TypeRegistry.h"

#include "fenwix/engine/ui/detail/UiDetail.h"

#include <mutex>

namespace Engine {

namespace Detail {
void RegisterRenderTypes(); // SpriteRenderer.cpp
}

namespace {

// Entries are immutable once stored: a change stores a changed copy, so Find hands out the
// entry itself rather than a copy of its tables. Changes come from registration, at start-up.
struct Registry {
    // Guards the map only; stored entries need no lock as they do not change.
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const ComponentType>, std::less<>> types;
};

// Function-local, so static initialisers of other units can register before this unit's own
// statics are set up.
Registry& TheRegistry() {
    static Registry r;
    return r;
}

// The engine's own components are there in every program that can read a scene file.
[[maybe_unused]] const bool builtInTypes = (UI::Detail::RegisterTypes(), Detail::RegisterRenderTypes(), true);

// The caller must hold the mutex. Anyone who got the earlier entry from Find keeps that one
// unchanged and sees the new state only by asking again.
template <class Change>
void Modify(Registry& r, std::string_view name, Change change) {
    auto it = r.types.find(name);
    std::shared_ptr<ComponentType> next;
    if (it == r.types.end()) {
        next = std::make_shared<ComponentType>();
        next->name = std::string(name);
    } else {
        next = std::make_shared<ComponentType>(*it->second);
    }
    // Works on the private copy before it is stored, so if this throws the registered entry stays
    // as it was.
    change(*next);
    r.types.insert_or_assign(std::string(name), std::move(next));
}

} // namespace

void TypeRegistry::Add(ComponentType type) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Only info and create are replaced. Fields and messages registered earlier under this name
    // survive, whichever came first.
    Modify(r, type.name, [&](ComponentType& e) {
        e.info = type.info;
        e.create = std::move(type.create);
    });
}

void TypeRegistry::AddField(std::string_view type, const std::string& field, FieldReader reader) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The same field registered twice keeps the later reader.
    Modify(r, type, [&](ComponentType& e) { e.fields[field] = std::move(reader); });
}

void TypeRegistry::AddMessage(std::string_view type, const std::string& method, MessageHandler handler) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    Modify(r, type, [&](ComponentType& e) { e.messages[method] = std::move(handler); });
}

std::shared_ptr<const ComponentType> TypeRegistry::Find(std::string_view name) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.types.find(name);
    // An entry without info holds only fields or messages so far and counts as not found.
    if (it == r.types.end() || !it->second->info) {
        return nullptr;
    }
    return it->second;
}

std::vector<std::string> TypeRegistry::Names() {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<std::string> out;
    for (auto& [name, type] : r.types) {
        if (type->info) {
            out.push_back(name);
        }
    }
    return out;
}

// Drops the fields and messages along with the type. An entry already handed out by Find lives on
// until its holder lets go of it.
bool TypeRegistry::Unregister(std::string_view name) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.types.find(name);
    if (it == r.types.end()) {
        return false;
    }
    r.types.erase(it);
    return true;
}

namespace {

// The entry named `key` in the `table` of `type` or of its nearest base that has one.
template <class Table>
typename Table::mapped_type FindInHierarchy(const TypeInfo& type, std::string_view key,
                                            Table ComponentType::*table) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Starts at the type itself, so its own entry wins over one of the same name in a base. A type
    // that is not registered is skipped and the walk goes on to its base.
    for (const TypeInfo* t = &type; t; t = t->base) {
        auto it = r.types.find(std::string_view(t->name));
        if (it == r.types.end()) {
            continue;
        }
        const auto& entries = (*it->second).*table;
        auto found = entries.find(key);
        if (found != entries.end()) {
            // Returned by value, so the caller runs its own copy after the lock is released and
            // that call may use the registry again.
            return found->second;
        }
    }
    // An empty function tells the caller that neither the type nor a base has the key.
    return nullptr;
}

} // namespace

FieldReader TypeRegistry::FindField(const TypeInfo& type, std::string_view field) {
    return FindInHierarchy(type, field, &ComponentType::fields);
}

MessageHandler TypeRegistry::FindMessage(const TypeInfo& type, std::string_view method) {
    return FindInHierarchy(type, method, &ComponentType::messages);
}

} // namespace Engine
