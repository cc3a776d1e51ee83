// Scene and template files: reading the document, making its objects and components, and
// reading their fields once every object exists.
#include "fenwix/engine/Console.h"
#include "fenwix/engine/TypeRegistry.h"
#include "fenwix/engine/detail/SceneSystem.h"
#include "fenwix/engine/detail/World.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace Engine::Detail {

namespace fs = std::filesystem;
using nlohmann::json;

// Throws a runtime_error naming the file when it cannot be opened, parsed, or lacks the outer
// shape. The entries inside "objects" are not looked at here; Builder checks them one by one as it
// reads them.
std::shared_ptr<json> ReadSceneDocument(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error(file.string() + ": cannot be read");
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    // The last argument turns parse exceptions off: bad JSON gives a discarded value, tested next,
    // so the error can carry the file name.
    auto doc = std::make_shared<json>(json::parse(buffer.str(), nullptr, false));
    if (doc->is_discarded()) {
        throw std::runtime_error(file.string() + ": not valid JSON");
    }
    // The order matters: contains runs before operator[], which would insert a null "objects" into
    // this non-const document if the key were missing.
    if (!doc->is_object() || !doc->contains("objects") || !(*doc)["objects"].is_array()) {
        throw std::runtime_error(file.string() + ": expected an object with an \"objects\" array");
    }
    return doc;
}

namespace {

// Builds the objects of one document in two passes. MakeObject creates the tree, records ids and
// queues the fields of the components; ApplyFields then runs the field readers, which look up ids
// through Resolve. Bad input is logged and that part left out, so the rest still loads. The queue
// points into the document, which must stay alive and unchanged until ApplyFields has run.
class Builder final : public FieldContext {
public:
    Builder(World& world, std::string file, int scene) : world_(world), file_(std::move(file)), scene_(scene) {}

    // Gives null for an id the file does not define. During the first pass the table is still
    // filling, so an answer is complete only once the tree is built.
    Object* Resolve(long long localId) const override {
        auto it = ids_.find(localId);
        return it == ids_.end() ? nullptr : it->second.Get();
    }
    const std::string& File() const override { return file_; }

    void Error(const std::string& where, const std::string& what) const {
        Console::LogError(file_ + ": " + where + ": " + what);
    }

    // Objects and components share one table of ids: an object with id 5 and a component with id 5
    // clash. An entry without an id is fine, but no field can refer to it.
    void Remember(const json& entry, Object* o, const std::string& where) {
        auto it = entry.find("id");
        if (it == entry.end()) {
            return;
        }
        if (!it->is_number_integer()) {
            Error(where, "\"id\" must be an integer");
            return;
        }
        long long id = it->get<long long>();
        // emplace leaves an existing entry alone, which is how the first holder of an id keeps it.
        if (!ids_.emplace(id, Ref<Object>(o)).second) {
            Error(where, "local id " + std::to_string(id) + " is used twice; the first one keeps it");
        }
    }

    // Objects are read recursively: a file must not be able to exhaust the stack. A level takes
    // up to 2 KB of stack in a debug build, and the main thread of a process that runs a JVM
    // keeps well under 1 MB of its stack for us, so the cut sits far below that.
    static constexpr int kMaxDepth = 250;

    // Makes the object, then its components, then its children, depth first. A wrong value costs
    // that value and a log line, while the object itself is still made. `where` serves until the
    // name is read; later messages use the name, as in "object 'Door'".
    GameObject* MakeObject(const json& entry, Transform* parent, const std::string& where, int depth = 1) {
        std::string name = GameObject::kDefaultName;
        if (auto it = entry.find("name"); it != entry.end()) {
            if (it->is_string()) {
                name = it->get<std::string>();
            } else {
                Error(where, "\"name\" must be a string");
            }
        }
        std::string here = "object '" + name + "'";
        GameObject* o = world_.CreateObject(name, scene_);
        // Parented before ReadPlacement, which sets position, rotation and scale as values local
        // to that parent.
        if (parent) {
            world_.SetParent(o->transform(), parent, false);
        }
        if (auto it = entry.find("active"); it != entry.end()) {
            if (it->is_boolean()) {
                world_.SetActiveSelfQuiet(*o, it->get<bool>());
            } else {
                Error(here, "\"active\" must be true or false");
            }
        }
        Remember(entry, o, here);
        ReadPlacement(entry, o->transform(), here);

        if (auto it = entry.find("components"); it != entry.end()) {
            if (!it->is_array()) {
                Error(here, "\"components\" must be an array");
            } else {
                for (size_t i = 0; i < it->size(); ++i) {
                    MakeComponent((*it)[i], *o, here, i);
                }
            }
        }
        if (auto it = entry.find("children"); it != entry.end()) {
            if (!it->is_array()) {
                // Roots are at depth 1, so an object at depth 250 is still built but its children
                // are not. An empty "children" array at that depth logs nothing.
                Error(here, "\"children\" must be an array");
            } else if (depth >= kMaxDepth && !it->empty()) {
                Error(here, "children nested more than " + std::to_string(kMaxDepth) + " levels deep are left out");
            } else {
                for (size_t i = 0; i < it->size(); ++i) {
                    const json& child = (*it)[i];
                    if (!child.is_object()) {
                        Error(here, "child " + std::to_string(i) + " is not an object");
                        continue;
                    }
                    MakeObject(child, &o->transform(), here + " child " + std::to_string(i), depth + 1);
                }
            }
        }
        return o;
    }

    // "position": [x, y(, z)], "rotation": degrees, "scale": [x, y(, z)] or one number.
    void ReadPlacement(const json& entry, Transform& t, const std::string& where) {
        // Position, rotation and scale are checked separately, so a bad position does not stop the
        // other two from being read.
        try {
            if (auto it = entry.find("position"); it != entry.end()) {
                t.SetLocalPosition(Vector3::ReadField(*it));
            }
        } catch (const std::exception& e) {
            Error(where, std::string("\"position\": ") + e.what());
        }
        if (auto it = entry.find("rotation"); it != entry.end()) {
            if (it->is_number() && std::isfinite(it->get<double>())) {
                t.SetLocalRotation(it->get<float>());
            } else {
                Error(where, "\"rotation\" must be a number of degrees");
            }
        }
        if (auto it = entry.find("scale"); it != entry.end()) {
            try {
                if (it->is_number()) {
                    // A single number scales the three axes alike: 2 gives (2, 2, 2).
                    float k = it->get<float>();
                    t.SetLocalScale({k, k, k});
                } else {
                    Vector3 s = Vector3::ReadField(*it);
                    // With two numbers z is set to 1, so [2, 3] gives (2, 3, 1) and depth is left
                    // unscaled.
                    if (it->size() == 2) s.z = 1;
                    t.SetLocalScale(s);
                }
            } catch (const std::exception& e) {
                Error(where, std::string("\"scale\": ") + e.what());
            }
        }
    }

    // Creates and attaches one component and queues its fields without reading them. Until the
    // type is known, messages name the component by its index in the array. An early return leaves
    // the component out with its id and fields, and the caller goes on with the next.
    void MakeComponent(const json& entry, GameObject& o, const std::string& where, size_t index) {
        std::string here = where + ", component " + std::to_string(index);
        if (!entry.is_object()) {
            Error(here, "not an object");
            return;
        }
        auto t = entry.find("type");
        if (t == entry.end() || !t->is_string()) {
            Error(here, "needs a \"type\" string");
            return;
        }
        std::string typeName = t->get<std::string>();
        here = where + ", component '" + typeName + "'";
        auto type = TypeRegistry::Find(typeName);
        // A registered type that has no create function is reported as unknown as well.
        if (!type || !type->create) {
            Error(where, "unknown component type '" + typeName + "'");
            return;
        }
        std::unique_ptr<Component> owned;
        // Whatever the component's own construction throws is caught here, so it costs this
        // component and not the whole load.
        try {
            owned = type->create();
        } catch (const std::exception& e) {
            Error(here, std::string("could not be made: ") + e.what());
            return;
        } catch (...) {
            Error(here, "could not be made");
            return;
        }
        if (auto e = entry.find("enabled"); e != entry.end()) {
            if (!e->is_boolean()) {
                Error(here, "\"enabled\" must be true or false");
            } else if (auto* b = dynamic_cast<MonoBehaviour*>(owned.get())) {
                b->SetEnabled(e->get<bool>());
            }
        }
        // Ownership passes to the world here; from now on the component is reached through `c` or
        // a Ref.
        Component* c = world_.AttachQuiet(o, std::move(owned));
        Remember(entry, c, here);
        if (auto f = entry.find("fields"); f != entry.end()) {
            if (!f->is_object()) {
                Error(here, "\"fields\" must be an object");
            } else {
                // Stores the address of the JSON object, not a copy of it.
                pendingFields_.push_back({Ref<Component>(c), &*f, here});
            }
        }
    }

    // After every object exists, so references may point forward in the file.
    void ApplyFields() {
        // Runs in the order the components were made, so a parent's fields are read before those
        // of its children.
        for (auto& p : pendingFields_) {
            // Looked up again through the Ref, since a reader that ran earlier in this loop may
            // have had side effects; a component that is gone is skipped.
            Component* c = p.component.Get();
            if (!c) {
                continue;
            }
            // nlohmann::json keeps object keys sorted, so fields are applied in key order and not
            // as written in the file: "alpha" comes before "speed" wherever they stand. A reader
            // must not count on another field being set first.
            for (auto it = p.fields->begin(); it != p.fields->end(); ++it) {
                FieldReader reader = TypeRegistry::FindField(c->GetType(), it.key());
                if (!reader) {
                    Error(p.where, "unknown field '" + it.key() + "'");
                    continue;
                }
                try {
                    // The builder passes itself as the context, through which the reader can
                    // resolve ids and learn the file name. A reader that throws loses its own
                    // field; the loop goes on with the next.
                    reader(*c, it.value(), *this);
                } catch (const std::exception& e) {
                    Error(p.where, "field '" + it.key() + "': " + e.what());
                } catch (...) {
                    Error(p.where, "field '" + it.key() + "': the reader failed");
                }
            }
        }
    }

private:
    // Fields waiting for the second pass; `fields` is borrowed from the document.
    struct PendingFields {
        Ref<Component> component;
        const json* fields;
        std::string where;
    };
    World& world_;
    std::string file_;
    int scene_;
    std::unordered_map<long long, Ref<Object>> ids_;
    std::vector<PendingFields> pendingFields_;
};

} // namespace

// The document must have passed ReadSceneDocument, because "objects" is read here without a check.
// Entries that are not objects are skipped, so the result can be shorter than the array or empty.
std::vector<GameObject*> BuildObjects(World& world, const json& doc, const std::string& file, int scene,
                                      Transform* parent, bool awaken) {
    Builder builder(world, file, scene);
    std::vector<GameObject*> roots;
    const json& objects = doc["objects"];
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!objects[i].is_object()) {
            builder.Error("objects entry " + std::to_string(i), "not an object");
            continue;
        }
        roots.push_back(builder.MakeObject(objects[i], parent, "objects entry " + std::to_string(i)));
    }
    // Fields come before waking, so a component that wakes finds its values and references in
    // place.
    builder.ApplyFields();
    if (awaken) {
        // Waking runs component code, which may destroy another root. Refs to the roots are
        // therefore taken before the first one wakes, and a root that is gone by its turn is
        // passed over.
        std::vector<Ref<GameObject>> refs(roots.begin(), roots.end());
        for (auto& r : refs) {
            if (GameObject* o = r.Get()) {
                world.AwakenTree(*o);
            }
        }
    }
    return roots;
}

} // namespace Engine::Detail
