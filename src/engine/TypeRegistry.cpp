#include "engine/TypeRegistry.h"

#include <mutex>

namespace Engine {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, ComponentType, std::less<>> types;
};

Registry& TheRegistry() {
    static Registry r;
    return r;
}

ComponentType& Entry(Registry& r, std::string_view name) {
    auto it = r.types.find(name);
    if (it == r.types.end()) {
        it = r.types.emplace(std::string(name), ComponentType{}).first;
        it->second.name = std::string(name);
    }
    return it->second;
}

} // namespace

void TypeRegistry::Add(ComponentType type) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    ComponentType& e = Entry(r, type.name);
    e.info = type.info;
    e.create = std::move(type.create);
}

void TypeRegistry::AddField(std::string_view type, const std::string& field, FieldReader reader) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    Entry(r, type).fields[field] = std::move(reader);
}

void TypeRegistry::AddMessage(std::string_view type, const std::string& method, MessageHandler handler) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    Entry(r, type).messages[method] = std::move(handler);
}

std::shared_ptr<const ComponentType> TypeRegistry::Find(std::string_view name) {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.types.find(name);
    if (it == r.types.end() || !it->second.info) {
        return nullptr;
    }
    return std::make_shared<ComponentType>(it->second);
}

std::vector<std::string> TypeRegistry::Names() {
    auto& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<std::string> out;
    for (auto& [name, type] : r.types) {
        if (type.info) {
            out.push_back(name);
        }
    }
    return out;
}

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
    for (const TypeInfo* t = &type; t; t = t->base) {
        auto it = r.types.find(std::string_view(t->name));
        if (it == r.types.end()) {
            continue;
        }
        auto& entries = it->second.*table;
        auto found = entries.find(key);
        if (found != entries.end()) {
            return found->second;
        }
    }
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
