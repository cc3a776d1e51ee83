/*
 * Keeps the process-wide back end behind a mutex and forwards class handle operations to the back
 * end each handle was made with. A lookup or a new proxy takes the back end in use at that moment
 * and pairs it with the result, so a later switch does not touch existing handles. Scene messages
 * take another way: they go to the current player.
 */
#include "fenwix/engine/java/Bridge.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"

#include <mutex>

namespace Engine::Java {

namespace {
std::mutex g_mutex;
std::shared_ptr<Backend> g_backend;
} // namespace

Backend::~Backend() = default;

// Without a back end the reference is dropped too, so testing ref_ alone is enough to tell an
// empty handle.
Class::Class(std::shared_ptr<Backend> backend, RefPtr ref) : backend_(std::move(backend)), ref_(std::move(ref)) {
    if (!backend_) {
        ref_.reset();
    }
}

Class Class::Find(std::string_view name) {
    auto backend = Bridge::Required();
    RefPtr ref = backend->FindClass(name);
    return Class(std::move(backend), std::move(ref));
}

const Ref& Class::Checked() const {
    if (!ref_) {
        throw NullObjectError("Java: use of an empty class handle");
    }
    return *ref_;
}

std::string Class::Name() const { return backend_->ClassName(Checked()); }

Value Class::CallStaticWith(std::string_view method, std::span<const Value> args) const {
    // Checked first, so an empty handle ends in NullObjectError before backend_, which is null
    // then, is used.
    const Ref& ref = Checked();
    return backend_->CallStatic(ref, method, args);
}

Object Class::NewWith(std::span<const Value> args) const {
    const Ref& ref = Checked();
    return Object(backend_, backend_->NewObject(ref, args));
}

Value Class::GetStatic(std::string_view field) const {
    const Ref& ref = Checked();
    return backend_->GetStaticField(ref, field);
}

void Class::SetStatic(std::string_view field, const Value& value) const {
    const Ref& ref = Checked();
    backend_->SetStaticField(ref, field, value);
}

Object MakeProxy(std::string_view interfaceName, ProxyHandler handler) {
    auto backend = Bridge::Required();
    RefPtr ref = backend->MakeProxy(interfaceName, std::move(handler));
    return Object(std::move(backend), std::move(ref));
}

void Bridge::Use(std::shared_ptr<Backend> backend) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_backend = std::move(backend);
}

std::shared_ptr<Backend> Bridge::Current() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The copy made under the lock keeps the back end alive for the caller even when another
    // thread replaces it meanwhile.
    return g_backend;
}

std::shared_ptr<Backend> Bridge::Required() {
    auto backend = Current();
    if (!backend) {
        throw BridgeError("Java: no bridge in use (Bridge::Use a back end first)");
    }
    return backend;
}

void SendMessage(std::string objectName, std::string method, std::string text) {
    Player* player = Player::Current();
    if (!player || player->HasEnded()) {
        Console::LogWarning("SendMessage: no running player for '" + method + "' on '" + objectName + "'; dropped");
        return;
    }
    player->SendMessage(std::move(objectName), std::move(method), std::move(text));
}

} // namespace Engine::Java
