/*
 * Keeps what the singleton kinds share outside the template: the parent transform, the resets they
 * register for tests, and the checks on the running player that decide whether an object may be
 * made.
 */
#include "fenwix/core/SingletonBehaviour.h"

#include "fenwix/base/Guard.h"
#include "fenwix/engine/Player.h"

#include <vector>

namespace Fenwix {

Engine::Ref<Engine::Transform> SingletonBehaviour<void>::parent_;

namespace {
std::vector<void (*)()>& KindResets() {
    // Built on first use, so a kind can register even while another source file's statics are
    // being initialized.
    static std::vector<void (*)()> resets;
    return resets;
}
} // namespace

void SingletonBehaviour<void>::TrackForTests(void (*reset)()) {
    KindResets().push_back(reset);
}

void SingletonBehaviour<void>::ResetForTests() {
    for (auto reset : KindResets()) {
        reset();
    }
    parent_ = nullptr;
}

Engine::Ref<Engine::Transform> SingletonBehaviour<void>::Parent() {
    // Also true once the parent has been destroyed, so a fresh one is made then.
    if (!parent_) {
        if (!Detail::CanMakeSingleton("The object SingletonBehaviour")) {
            return nullptr;
        }
        Engine::Ref<Engine::GameObject> object = Engine::GameObject::Create("SingletonBehaviour");
        Engine::DontDestroyOnLoad(object);
        parent_ = &object->transform();
    }
    return parent_;
}

namespace Detail {

std::uint64_t PlayerGeneration() {
    Engine::Player* player = Engine::Player::Current();
    return player ? player->Generation() : 0;
}

bool CanMakeSingleton(std::string_view what) {
    Engine::Player* player = Engine::Player::Current();
    if (!player) {
        Log::Errorf("{0} cannot be made: no player is running", what);
        return false;
    }
    // A player can still be current after it has ended, so the null check alone is not enough.
    if (player->HasEnded()) {
        Log::Errorf("{0} cannot be made: the player has ended", what);
        return false;
    }
    return true;
}

void ReportOnAwakeError(const char* fullName, std::exception_ptr error) {
    Log::Errorf("{0} (Singleton) OnAwake failed: {1}", fullName, Base::ErrorText(error));
}

} // namespace Detail

} // namespace Fenwix
