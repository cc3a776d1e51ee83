/*
 * Builds objects from templates named by a path. A file under the game folder's "resources" wins
 * over a built-in text registered under the same path, so a game can replace a built-in.
 * Instantiate picks the document, checks it and hands it to the scene builder; built-in texts and
 * their parsed forms sit in one process-wide table behind a mutex.
 */
#include "fenwix/engine/Resources.h"

#include "fenwix/base/Guard.h"
#include "fenwix/engine/Console.h"
#include "fenwix/engine/Player.h"
#include "fenwix/engine/SceneManager.h"
#include "fenwix/engine/detail/SceneSystem.h"
#include "fenwix/engine/detail/World.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace Engine {

namespace {

// The mutex guards both maps. An entry in documents is the parsed form of the text under the same
// path and must go when that text changes.
struct BuiltIns {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<nlohmann::json>, std::less<>> documents;
    std::map<std::string, std::string, std::less<>> texts;
};

BuiltIns& Table() {
    // Made on the first call, so AddBuiltIn works from static initializers in whatever order they
    // run.
    static BuiltIns table;
    return table;
}

// The game folder's own copy of a resource, when it has one.
std::optional<std::filesystem::path> GameFile(const std::string& path) {
    Player* player = Player::Current();
    if (!player) {
        return std::nullopt;
    }
    auto file = Detail::SceneSystem::Resolve(player->Config().dataPath / "resources", path);
    if (!file || !std::filesystem::is_regular_file(*file)) {
        return std::nullopt;
    }
    return file;
}

// Parsed on first use, so a static initializer only stores text.
std::shared_ptr<nlohmann::json> BuiltInDocument(const std::string& path) {
    auto& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (auto found = table.documents.find(path); found != table.documents.end()) {
        return found->second;
    }
    auto text = table.texts.find(path);
    if (text == table.texts.end()) {
        // Null means an unknown path, while a text that is no template throws; Instantiate reports
        // the two differently.
        return nullptr;
    }
    auto doc = std::make_shared<nlohmann::json>(nlohmann::json::parse(text->second, nullptr, false));
    if (doc->is_discarded() || !doc->is_object() || !doc->contains("objects") || !(*doc)["objects"].is_array()) {
        throw std::runtime_error("built-in resource is not a template document");
    }
    // Stored only after the checks, so a bad text throws again at each use.
    table.documents[path] = doc;
    return doc;
}

} // namespace

void Resources::AddBuiltIn(std::string path, std::string templateText) {
    auto& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    // Dropping the parsed copy makes the next use parse the new text. It has to come before the
    // next line, which moves from path.
    table.documents.erase(path);
    table.texts[std::move(path)] = std::move(templateText);
}

bool Resources::Exists(const std::string& path) {
    if (GameFile(path)) {
        return true;
    }
    auto& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    // The text is not parsed here, so Instantiate can still fail for a path that exists.
    return table.texts.contains(path);
}

Ref<GameObject> Resources::Instantiate(const std::string& path, const Ref<Transform>& parent) {
    Player* player = Player::Current();
    if (!player) {
        Console::LogError("Resources '" + path + "': no player is running");
        return nullptr;
    }
    std::shared_ptr<nlohmann::json> doc;
    std::string label = "resource " + path;
    const bool read = Base::CallGuarded(
        [&] {
            if (auto file = GameFile(path)) {
                // Set before the read, so the builder gets the file's own path as its label.
                label = file->string();
                doc = Detail::ReadSceneDocument(*file);
            } else {
                doc = BuiltInDocument(path);
            }
        },
        [&path](const std::string& why) { Console::LogError("Resources '" + path + "': " + why); });
    if (!read) {
        return nullptr;
    }
    if (!doc) {
        Console::LogError("Resources '" + path + "': no such resource");
        return nullptr;
    }
    // Refused before anything is built, so an empty array or two roots leave no objects behind.
    if ((*doc)["objects"].size() != 1) {
        Console::LogError("Resources '" + path + "': a template holds exactly one root object");
        return nullptr;
    }
    Transform* under = parent.Get();
    // A child goes into its parent's scene; without a parent the object becomes a root of the
    // active scene.
    int scene = under ? under->gameObject().scene().handle : player->Scenes().ActiveSceneHandle();
    auto roots = Detail::BuildObjects(player->World(), *doc, label, scene, under, true);
    return roots.empty() ? nullptr : Ref<GameObject>(roots.front());
}

} // namespace Engine
