/*
 * Plays the Java side of the bridge in memory: scripts fill a table of classes, calls are answered
 * from it, and what was called is kept in a list. Static calls, calls on ordinary objects and
 * scripted constructors go through Invoke, which copies the overloads, picks one, records the call
 * and then runs its answer; a proxy's calls go straight to its handler. One mutex guards the table
 * and the list. It is not recursive, so it is released before an answer, a handler or Record runs.
 */
#include "fenwix/engine/java/StandInBackend.h"

#include "fenwix/engine/Console.h"
#include "fenwix/engine/java/detail/Resolve.h"

#include <set>

namespace Engine::Java {

// What was scripted for one class. Constructors live in `methods` under the key OnNew uses, since
// their answers also get the object. `supertypes` is a flat set that is not followed further: with
// A defined under B and B under C, an object of A does not fit C unless A names C too.
struct StandInBackend::ClassInfo {
    std::string name;
    std::set<std::string, std::less<>> supertypes;
    std::map<std::string, std::vector<Method>, std::less<>> statics;
    std::map<std::string, std::vector<Method>, std::less<>> methods;
    std::map<std::string, Stored, std::less<>> fields;
};

namespace {

// Holds just the name, which is looked up again at each use, so scripts added after FindClass are
// seen through older handles.
struct ClassRef : Ref {
    std::string name;
};

// Must be owned by a shared_ptr: CallMethod gets a plain reference and recovers the owner through
// shared_from_this to build `self`.
struct ObjectRef : Ref, std::enable_shared_from_this<ObjectRef> {
    std::string cls;
    ProxyHandler proxy;  // set for objects made by MakeProxy
};

const ClassRef& AsClass(const Ref& ref) {
    // Casting the pointer gives null for a foreign ref instead of std::bad_cast, so callers see a
    // BridgeError.
    auto* c = dynamic_cast<const ClassRef*>(&ref);
    if (!c) {
        throw BridgeError("Java stand-in: not one of its class handles");
    }
    return *c;
}

const ObjectRef& AsObject(const Ref& ref) {
    auto* o = dynamic_cast<const ObjectRef*>(&ref);
    if (!o) {
        throw BridgeError("Java stand-in: not one of its objects");
    }
    return *o;
}

} // namespace

std::shared_ptr<StandInBackend> StandInBackend::Create() {
    return std::shared_ptr<StandInBackend>(new StandInBackend());
}

// Finds or creates the entry. The caller must hold mutex_; locking again here would deadlock.
StandInBackend::ClassInfo& StandInBackend::Define(const std::string& name) {
    auto& info = classes_[name];
    if (!info) {
        info = std::make_shared<ClassInfo>();
        info->name = name;
    }
    return *info;
}

void StandInBackend::DefineClass(const std::string& name, const std::vector<std::string>& supertypes) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& info = Define(name);
    info.supertypes.insert(supertypes.begin(), supertypes.end());
}

// Adds an overload and replaces none. A missing parameter list (nullopt) means any arguments; of
// several such answers Invoke uses the last one added.
void StandInBackend::OnStatic(const std::string& cls, const std::string& method, StaticAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    Define(cls).statics[method].push_back({std::nullopt, std::move(answer), nullptr});
}

// An empty `params` differs from a missing one: it declares a method without parameters.
void StandInBackend::OnStatic(const std::string& cls, const std::string& method, Params params, StaticAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    Define(cls).statics[method].push_back({std::move(params), std::move(answer), nullptr});
}

void StandInBackend::OnMethod(const std::string& cls, const std::string& method, MethodAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    Define(cls).methods[method].push_back({std::nullopt, nullptr, std::move(answer)});
}

void StandInBackend::OnMethod(const std::string& cls, const std::string& method, Params params, MethodAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    Define(cls).methods[method].push_back({std::move(params), nullptr, std::move(answer)});
}

// Once a constructor is scripted, NewObject stops taking any arguments and goes through overload
// resolution.
void StandInBackend::OnNew(const std::string& cls, Params params, MethodAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    Define(cls).methods["<init>"].push_back({std::move(params), nullptr, std::move(answer)});
}

void StandInBackend::PutStatic(const std::string& cls, const std::string& field, Value value) {
    std::lock_guard<std::mutex> lock(mutex_);
    Define(cls).fields[field] = Keep(value);
}

// A set `object` marks a stored object; everything else, null included, stays in `value`. This
// works because a Value made from a null Object has kind Null.
StandInBackend::Stored StandInBackend::Keep(const Value& value) {
    if (value.GetKind() == Kind::Object) {
        return {Value(), value.AsObject().GetRef()};
    }
    return {value, nullptr};
}

Value StandInBackend::Restore(const Stored& stored) { return stored.object ? Value(Wrap(stored.object)) : stored.value; }

StandInBackend::Call StandInBackend::Restore(const Recorded& recorded) {
    Call call{recorded.kind, recorded.className, recorded.member, {}, recorded.thread};
    for (const auto& a : recorded.args) {
        call.args.push_back(Restore(a));
    }
    return call;
}

Object StandInBackend::MakeObject(const std::string& cls) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Define(cls);
    }
    auto ref = std::make_shared<ObjectRef>();
    ref->cls = cls;
    return Wrap(ref);
}

// Copies under the lock and rebuilds the Values after it, so the result is a snapshot that later
// calls do not change.
std::vector<StandInBackend::Call> StandInBackend::Calls() const {
    std::vector<Recorded> recorded;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        recorded = calls_;
    }
    auto* self = const_cast<StandInBackend*>(this);  // re-wrapping objects needs the shared owner
    std::vector<Call> out;
    for (const auto& r : recorded) {
        out.push_back(self->Restore(r));
    }
    return out;
}

// Constructor calls are recorded with an empty member, so an empty name finds them and the class
// name does not.
std::vector<StandInBackend::Call> StandInBackend::CallsOf(std::string_view member) const {
    std::vector<Call> out;
    for (auto& c : Calls()) {
        if (c.member == member) {
            out.push_back(std::move(c));
        }
    }
    return out;
}

void StandInBackend::ClearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

// Takes the lock itself, so callers must have released it. The thread in `call` is ignored; the id
// is read here, on the thread that made the call.
void StandInBackend::Record(Call call) {
    Recorded r{call.kind, std::move(call.className), std::move(call.member), {}, std::this_thread::get_id()};
    for (const auto& a : call.args) {
        r.args.push_back(Keep(a));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(r));
}

RefPtr StandInBackend::FindClass(std::string_view name) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (classes_.find(name) == classes_.end()) {
        throw JavaException("java.lang.NoClassDefFoundError", std::string(name));
    }
    auto ref = std::make_shared<ClassRef>();
    ref->name = std::string(name);
    return ref;
}

RefPtr StandInBackend::ClassOf(const Ref& object) {
    const auto& o = AsObject(object);
    auto ref = std::make_shared<ClassRef>();
    ref->name = o.cls;
    return ref;
}

std::string StandInBackend::ClassName(const Ref& cls) { return AsClass(cls).name; }

// The object exists before its constructor's answer runs, and `self` wraps the same ref that is
// returned, so the script and the caller hold one object. Without a scripted constructor the
// arguments are recorded as passed.
RefPtr StandInBackend::NewObject(const Ref& cls, std::span<const Value> args) {
    const auto& c = AsClass(cls);
    auto ref = std::make_shared<ObjectRef>();
    ref->cls = c.name;
    Object self = Wrap(ref);
    bool scripted = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = classes_.find(c.name);
        // Only the check happens under the lock, as Invoke and Record both take it again.
        scripted = it != classes_.end() && it->second->methods.count("<init>");
    }
    if (scripted) {
        Invoke(c.name, Call::Kind::New, "<init>", args, &self);
    } else {
        Record({Call::Kind::New, c.name, "", std::vector<Value>(args.begin(), args.end()), {}});
    }
    return ref;
}

namespace {

// An object of this stand-in fits its own class and the supertypes it was defined with.
class StandInAssignability : public Detail::Assignability {
public:
    explicit StandInAssignability(std::function<int(const ObjectRef&, const std::string&)> fit) : fit_(std::move(fit)) {}
    // Gives -1 for a ref that is null or not an ObjectRef. The lookup comes in as a function
    // because the class table is private to StandInBackend.
    int Assignable(const Object& arg, const Detail::JavaType& param) const override {
        auto* o = dynamic_cast<const ObjectRef*>(arg.GetRef().get());
        return o ? fit_(*o, param.name) : -1;
    }

private:
    std::function<int(const ObjectRef&, const std::string&)> fit_;
};

} // namespace

// `self` must be set for New and Instance, where it is dereferenced. The call is recorded after
// its arguments are converted but before the answer runs, so an answer that throws still leaves
// its call in the list, and calls made by the answer come after it.
Value StandInBackend::Invoke(const std::string& cls, Call::Kind kind, std::string_view method,
                             std::span<const Value> args, const Object* self) {
    const bool isStatic = kind == Call::Kind::Static;
    std::vector<Method> overloads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An instance method may come from a supertype the class was defined with.
        std::vector<std::string> search = {cls};
        // Statics and constructors are looked up in the class alone.
        if (kind == Call::Kind::Instance) {
            auto it = classes_.find(cls);
            if (it != classes_.end()) {
                search.insert(search.end(), it->second->supertypes.begin(), it->second->supertypes.end());
            }
        }
        for (const auto& name : search) {
            auto it = classes_.find(name);
            if (it == classes_.end()) {
                continue;
            }
            auto& table = isStatic ? it->second->statics : it->second->methods;
            auto m = table.find(method);
            if (m != table.end()) {
                // The first class with the name wins: the object's own, then its supertypes in
                // sorted order. Overloads of several classes are not merged. The copy keeps
                // `chosen` valid without the lock while other threads add scripts.
                overloads = m->second;
                break;
            }
        }
    }
    const std::string what = kind == Call::Kind::New ? "constructor of " + cls
                                                     : std::string(isStatic ? "static method " : "method ") + cls + "." +
                                                           std::string(method);
    if (overloads.empty()) {
        throw BridgeError("Java: no " + what);
    }
    std::vector<const std::vector<Detail::JavaType>*> candidates;
    std::vector<std::vector<Detail::JavaType>> types;
    // Maps a candidate back to its overload, since untyped ones are left out: for untyped, (int),
    // (String) it holds 1, 2, so a pick of 1 means overloads[2].
    std::vector<size_t> index;
    types.reserve(overloads.size());
    const Method* untyped = nullptr;
    for (size_t i = 0; i < overloads.size(); ++i) {
        if (!overloads[i].params) {
            untyped = &overloads[i];
            continue;
        }
        auto& t = types.emplace_back();
        for (const auto& p : *overloads[i].params) {
            t.push_back(Detail::JavaType::FromName(p));
        }
        index.push_back(i);
    }
    // Pointers are taken once `types` is complete, so no growth can move its elements.
    for (auto& t : types) {
        candidates.push_back(&t);
    }
    // The untyped answer is the fallback, kept when there are no typed overloads or none can be
    // picked.
    const Method* chosen = untyped;
    std::vector<Value> received(args.begin(), args.end());
    if (!candidates.empty()) {
        // Grades a fit as 0 for the object's own class, 1 for a listed supertype and -1 for
        // neither. It locks mutex_ itself, so Pick must run with the lock released.
        StandInAssignability objects([this](const ObjectRef& o, const std::string& type) {
            if (o.cls == type) {
                return 0;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = classes_.find(o.cls);
            return it != classes_.end() && it->second->supertypes.count(type) ? 1 : -1;
        });
        try {
            size_t pick = Detail::Pick(candidates, args, objects, [&] { return what; });
            chosen = &overloads[index[pick]];
            for (size_t a = 0; a < received.size(); ++a) {
                received[a] = Detail::Coerce(types[pick][a], args[a]);
            }
        } catch (const BridgeError&) {
            if (!untyped) {
                throw;
            }
        }
    }
    Record({kind, cls, kind == Call::Kind::New ? std::string() : std::string(method), received, {}});
    if (isStatic) {
        return chosen->staticAnswer ? chosen->staticAnswer(received) : Value();
    }
    return chosen->methodAnswer ? chosen->methodAnswer(*self, received) : Value();
}

Value StandInBackend::CallStatic(const Ref& cls, std::string_view method, std::span<const Value> args) {
    return Invoke(AsClass(cls).name, Call::Kind::Static, method, args, nullptr);
}

Value StandInBackend::CallMethod(const Ref& object, std::string_view method, std::span<const Value> args) {
    const auto& o = AsObject(object);
    // A proxy has no scripted methods: whatever the name, the call goes to its handler without
    // overload lookup.
    if (o.proxy) {
        // What Java would hand the proxy: primitives boxed.
        std::vector<Value> boxed;
        for (const auto& a : args) {
            boxed.push_back(Box(a));
        }
        Record({Call::Kind::Instance, o.cls, std::string(method), boxed, {}});
        Value result;
        InvokeSafely([&] { result = o.proxy(method, boxed); }, "A Java proxy's " + std::string(method));
        return result;
    }
    Object self = Wrap(std::const_pointer_cast<ObjectRef>(o.shared_from_this()));
    return Invoke(o.cls, Call::Kind::Instance, method, args, &self);
}

Value StandInBackend::GetStaticField(const Ref& cls, std::string_view field) {
    const auto& c = AsClass(cls);
    Value value;
    Stored stored;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = classes_.find(c.name);
        // For an unknown class this is a placeholder iterator; the test below stops at its first
        // half and does not compare it.
        auto f = it == classes_.end() ? decltype(it->second->fields)::iterator{} : it->second->fields.find(field);
        if (it == classes_.end() || f == it->second->fields.end()) {
            throw BridgeError("Java: no static field " + c.name + "." + std::string(field));
        }
        stored = f->second;
    }
    value = Restore(stored);
    // Reached only when the field was found, so a failed read is not recorded.
    Record({Call::Kind::GetStatic, c.name, std::string(field), {}, {}});
    return value;
}

void StandInBackend::SetStaticField(const Ref& cls, std::string_view field, const Value& value) {
    const auto& c = AsClass(cls);
    // Has to come before the lock, since Record takes the same mutex. An unknown class or field is
    // then created, where a read would throw.
    Record({Call::Kind::SetStatic, c.name, std::string(field), {value}, {}});
    std::lock_guard<std::mutex> lock(mutex_);
    Define(c.name).fields[std::string(field)] = Keep(value);
}

RefPtr StandInBackend::MakeProxy(std::string_view interfaceName, ProxyHandler handler) {
    // CallMethod tells proxies from other objects by a non-empty `proxy`, so an empty handler
    // cannot be let in.
    if (!handler) {
        throw BridgeError("Java: a proxy needs a handler");
    }
    std::string cls = "$Proxy(" + std::string(interfaceName) + ")";
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (classes_.find(interfaceName) == classes_.end()) {
            throw JavaException("java.lang.NoClassDefFoundError", std::string(interfaceName));
        }
        // Proxies of one interface share a class, such as $Proxy(com.example.Listener). Naming the
        // interface as its supertype lets a proxy fit parameters of that type.
        Define(cls).supertypes.insert(std::string(interfaceName));
    }
    auto ref = std::make_shared<ObjectRef>();
    ref->cls = cls;
    ref->proxy = std::move(handler);
    return ref;
}

// Wrappers of one object share its ObjectRef, so the address is the identity.
bool StandInBackend::IsSameObject(const Ref& a, const Ref& b) { return &a == &b; }

} // namespace Engine::Java
