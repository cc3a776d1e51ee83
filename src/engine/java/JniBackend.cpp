/*
 * Runs bridge calls in a real JVM through JNI; a build without JNI gets stubs whose start throws.
 * Start or Adopt must come first: they set the VM, fill the cache of classes and ids and register
 * the callbacks Java uses. A call then goes from a handle to its class data, to overloads
 * collected by reflection, to the one chosen for the arguments, and through JNI back to a Value.
 * Java exceptions are cleared and rethrown as C++ ones, while C++ exceptions in callbacks stop
 * before the JVM. Handles own global references, so they may cross threads.
 */
#include "fenwix/engine/java/JniBackend.h"

#include "fenwix/base/Utf8.h"
#include "fenwix/engine/Console.h"
#include "fenwix/engine/java/detail/Resolve.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#if FENWIX_WITH_JNI
#include <dlfcn.h>
#include <jni.h>
#endif

namespace Engine::Java {

#if !FENWIX_WITH_JNI

// Start throws and Adopt goes through it, so neither hands out an instance in this build. The
// other members exist to complete the class and return empty values.
struct JniBackend::State {};
JniBackend::JniBackend() = default;
JniBackend::~JniBackend() = default;
bool JniBackend::Built() { return false; }
std::shared_ptr<JniBackend> JniBackend::Start(const JvmOptions&) {
    throw BridgeError("Java: this build has no JNI back end (no jni.h was found)");
}
std::shared_ptr<JniBackend> JniBackend::Adopt(void*) { return Start({}); }
std::string JniBackend::JvmOutput() { return {}; }
void* JniBackend::Env() { return nullptr; }
void* JniBackend::Handle(const Ref&) { return nullptr; }
RefPtr JniBackend::FindClass(std::string_view) { return nullptr; }
RefPtr JniBackend::ClassOf(const Ref&) { return nullptr; }
std::string JniBackend::ClassName(const Ref&) { return {}; }
RefPtr JniBackend::NewObject(const Ref&, std::span<const Value>) { return nullptr; }
Value JniBackend::CallStatic(const Ref&, std::string_view, std::span<const Value>) { return {}; }
Value JniBackend::CallMethod(const Ref&, std::string_view, std::span<const Value>) { return {}; }
Value JniBackend::GetStaticField(const Ref&, std::string_view) { return {}; }
void JniBackend::SetStaticField(const Ref&, std::string_view, const Value&) {}
RefPtr JniBackend::MakeProxy(std::string_view, ProxyHandler) { return nullptr; }
bool JniBackend::IsSameObject(const Ref&, const Ref&) { return false; }

#else

namespace {

using Detail::JavaType;
using Shape = JavaType::Shape;

// Set by Start or Adopt before the cache is filled and not cleared afterwards. CurrentEnv reads it
// without a lock, so the bridge has to be started before other threads use it.
JavaVM* g_vm = nullptr;

// The JVM is never destroyed and its threads (-Xcheck:jni's periodic signal check among them)
// may print while the process exits, after static destructors: the buffer is never freed.
std::mutex& OutputMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::string& Output() {
    static auto* output = new std::string;
    return *output;
}

// The JVM's printing goes through here, so a test can read what -Xcheck:jni said.
jint JNICALL JvmPrint(FILE* stream, const char* format, va_list args) {
    va_list copy;
    // Formatting consumes a va_list, and args is still needed for the real print below, so the
    // buffer is filled from a copy.
    va_copy(copy, args);
    char buffer[1024];
    int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n > 0) {
        std::lock_guard<std::mutex> lock(OutputMutex());
        // vsnprintf returns the length the text wanted, not what fitted: a line of 3000 characters
        // returns 3000 while the buffer holds 1023 and the closing NUL. The minimum keeps the
        // append inside the buffer; the stream below still gets the whole line.
        Output().append(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
    }
    return std::vfprintf(stream ? stream : stderr, format, args);
}

struct ClassData;
struct Overloads;

// The last methods a thread asked for: a hot call skips the lock and the hash. An entry stays
// valid while its class data lives, and that is as long as the back end (they are never removed).
struct RecentOverloads {
    // Compared by address. Null marks an unused entry, which matches no lookup.
    const ClassData* data = nullptr;
    bool isStatic = false;
    std::string name;
    const Overloads* overloads = nullptr;
};

// Attached on first use by threads the JVM did not make; detached when such a thread ends.
// One thread-local for all a call needs, so it costs one TLS lookup.
struct ThreadEnv {
    JNIEnv* env = nullptr;
    bool attachedHere = false;
    std::array<RecentOverloads, 8> recent;
    // Counts fills and is taken modulo the array's size, so the slots are reused in turn: fills 0
    // to 7 use the eight slots and fill 8 overwrites slot 0.
    size_t recentNext = 0;
    ~ThreadEnv() {
        // A thread that Java created, or that other code attached, has attachedHere false and is
        // left attached, since its owner may still have Java frames on it.
        if (attachedHere && g_vm) {
            g_vm->DetachCurrentThread();
        }
    }
};
thread_local ThreadEnv t_env;

// A JNIEnv belongs to one thread and must not be passed to another, so each thread gets and
// remembers its own. The first call on a thread asks the VM; later ones return the stored pointer.
JNIEnv* CurrentEnv() {
    if (t_env.env) {
        return t_env.env;
    }
    if (!g_vm) {
        throw BridgeError("Java: no JVM");
    }
    void* env = nullptr;
    // Asked before attaching, so a thread that is already attached is recognised and does not get
    // marked for detaching at its end.
    jint r = g_vm->GetEnv(&env, JNI_VERSION_1_8);
    if (r == JNI_EDETACHED) {
        JavaVMAttachArgs args{JNI_VERSION_1_8, const_cast<char*>("bridge-native"), nullptr};
        // As a daemon, so a thread left attached never keeps the JVM from ending.
        if (g_vm->AttachCurrentThreadAsDaemon(&env, &args) != JNI_OK) {
            throw BridgeError("Java: cannot attach this thread to the JVM");
        }
        // Set only once attaching has worked; the thread-local's destructor then undoes exactly
        // this attachment.
        t_env.attachedHere = true;
    } else if (r != JNI_OK) {
        throw BridgeError("Java: JVM environment unavailable");
    }
    t_env.env = static_cast<JNIEnv*>(env);
    return t_env.env;
}

// Every local reference made inside is gone when it ends, exception or not.
class LocalFrame {
public:
    LocalFrame(JNIEnv* env, size_t capacity) : env_(env) {
        // A failed push leaves an OutOfMemoryError pending, and most JNI calls are forbidden in
        // that state, so it is cleared before the C++ exception leaves. The destructor does not
        // run for an object whose constructor threw, so a failed push is not popped.
        if (env_->PushLocalFrame(static_cast<jint>(capacity)) != JNI_OK) {
            env_->ExceptionClear();
            throw BridgeError("Java: out of local references");
        }
    }
    // Null means no reference is carried out to the outer frame. JNI allows this call with a Java
    // exception pending, so it also works during unwinding.
    ~LocalFrame() { env_->PopLocalFrame(nullptr); }
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;

private:
    JNIEnv* env_;
};

// The local references one call makes (its arguments' texts and boxes, its result), freed when
// it ends. Cheaper than a local frame for the few a call makes; many fall back to one.
class CallLocals {
public:
    // expected is the upper limit of references the caller will keep, and it selects the way of
    // freeing. Callers pass the argument count plus one for the result: 15 arguments give 16 and
    // stay in the inline array, 16 give 17 and push a frame.
    CallLocals(JNIEnv* env, size_t expected) : env_(env), framed_(expected > kInline) {
        if (framed_ && env_->PushLocalFrame(static_cast<jint>(expected)) != JNI_OK) {
            env_->ExceptionClear();
            throw BridgeError("Java: out of local references");
        }
    }
    ~CallLocals() {
        if (framed_) {
            env_->PopLocalFrame(nullptr);
            return;
        }
        for (size_t i = 0; i < count_; ++i) {
            env_->DeleteLocalRef(refs_[i]);
        }
    }
    CallLocals(const CallLocals&) = delete;
    CallLocals& operator=(const CallLocals&) = delete;
    // Returns its argument, so a JNI call can be wrapped in place. Null is not recorded. In the
    // inline case there is no bound check: keeping more references than were announced to the
    // constructor could run past refs_. Global references must not be passed, as the destructor
    // deletes what it holds as local ones.
    jobject Keep(jobject local) {
        if (local && !framed_) {
            refs_[count_++] = local;
        }
        return local;
    }

private:
    static constexpr size_t kInline = 16;
    JNIEnv* env_;
    bool framed_;
    size_t count_ = 0;
    std::array<jobject, kInline> refs_;
};

// The global class reference of one Java wrapper type, its static valueOf and its instance method
// that gives the primitive back.
struct BoxType {
    jclass cls = nullptr;
    jmethodID valueOf = nullptr;
    jmethodID unbox = nullptr;
};

// Classes and ids looked up once.
struct Cache {
    jclass string = nullptr;
    jclass classClass = nullptr;
    jmethodID classGetName = nullptr;
    jmethodID classGetMethods = nullptr;
    jmethodID classGetConstructors = nullptr;
    jmethodID classGetField = nullptr;
    jmethodID methodGetName = nullptr;
    jmethodID methodParams = nullptr;
    jmethodID methodReturn = nullptr;
    jmethodID methodModifiers = nullptr;
    jmethodID methodIsBridge = nullptr;
    jmethodID ctorParams = nullptr;
    jmethodID fieldType = nullptr;
    jmethodID fieldModifiers = nullptr;
    jmethodID throwableMessage = nullptr;
    jclass handler = nullptr;
    jmethodID handlerImplement = nullptr;
    std::array<BoxType, 8> boxes;  // by Kind::Boolean .. Kind::Double
    // The index is the distance from Kind::Boolean, so Boolean gives 0. The kind must be a
    // primitive one: Null, String or Object has no entry here and must be sorted out by the
    // caller.
    BoxType& BoxOf(Kind k) { return boxes[static_cast<size_t>(k) - static_cast<size_t>(Kind::Boolean)]; }
};
// Written by InitCache during the start and only read afterwards, which is why no lock guards it.
// The ids stay usable because the global references made along with them keep their classes
// loaded.
Cache g_cache;

// The bit that marks a static member in the result of getModifiers, for methods and fields alike.
constexpr jint kStatic = 0x0008;

// Turns a Java string, which is UTF-16, into standard UTF-8. A null reference gives an empty text,
// so callers cannot tell null from "" here. The reference stays the caller's to free.
std::string StringFromJava(JNIEnv* env, jstring s) {
    if (!s) {
        return {};
    }
    jsize length = env->GetStringLength(s);
    jsize utfLength = env->GetStringUTFLength(s);
    std::string out;
    // The second length counts bytes of modified UTF-8, where NUL takes two and other characters
    // above 127 take two or more. "ab" gives 2 and 2 and is copied directly; "a" followed by
    // U+00E9 gives 2 and 3 and takes the slow way.
    if (utfLength == length) {
        // Every char is 1..127: modified UTF-8 is plain ASCII then.
        out.resize(static_cast<size_t>(length));
        env->GetStringUTFRegion(s, 0, length, out.data());
        return out;
    }
    const jchar* chars = env->GetStringChars(s, nullptr);
    // Enough for the whole result: a surrogate pair takes six bytes in modified UTF-8 but four in
    // the output, and NUL takes two against one.
    out.reserve(static_cast<size_t>(utfLength));
    for (jsize i = 0; i < length; ++i) {
        char32_t c = chars[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && chars[i + 1] >= 0xDC00 && chars[i + 1] < 0xE000) {
            // Joins a surrogate pair. For D83D DE00 the high half gives 3D shifted by 10 = F400,
            // the low half adds 200, and with 10000 the result is U+1F600. The index then steps
            // over the low half so it is not read again.
            c = 0x10000 + ((c - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            // A surrogate without its partner has no valid UTF-8 form, so the replacement
            // character stands in for it.
            c = 0xFFFD;
        }
        Base::AppendUtf8(out, c);
    }
    env->ReleaseStringChars(s, chars);
    return out;
}

// Returns a new local reference that the caller must free or leave to a frame. Null means the JVM
// could not make the string and has an exception pending; checking for that is the caller's part.
jstring StringToJava(JNIEnv* env, const std::string& text) {
    bool ascii = true;
    for (unsigned char c : text) {
        // NUL is excluded as well as non-ASCII bytes: NewStringUTF reads up to the first NUL, so
        // "a\0b" would arrive in Java as "a".
        if (c == 0 || c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        return env->NewStringUTF(text.c_str());
    }
    // Java's modified UTF-8 differs from UTF-8 for NUL and characters beyond U+FFFF: go by UTF-16.
    std::u16string wide;
    // No sequence gives more UTF-16 units than it has bytes: one byte gives one unit, four bytes
    // give at most two.
    wide.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The defaults for a byte that starts no complete sequence: one replacement character, and
        // decoding goes on at the very next byte. C3 28 therefore gives U+FFFD and then "(", while
        // C3 A9 takes the two-byte branch and gives 3 shifted by 6, plus 29 = U+00E9.
        char32_t cp = 0xFFFD;
        size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < text.size() && (text[i + 1] & 0xC0) == 0x80) {
            cp = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F);
            n = 2;
        } else if ((c >> 4) == 0xE && i + 2 < text.size() && (text[i + 1] & 0xC0) == 0x80 && (text[i + 2] & 0xC0) == 0x80) {
            cp = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
            n = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < text.size() && (text[i + 1] & 0xC0) == 0x80 &&
                   (text[i + 2] & 0xC0) == 0x80 && (text[i + 3] & 0xC0) == 0x80) {
            cp = ((c & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) | (text[i + 3] & 0x3F);
            n = 4;
        }
        // Characters beyond FFFF need two units: 1F600 less 10000 is F600, whose upper ten bits 3D
        // give D83D and whose lower ten bits 200 give DE00. Four bytes can also encode numbers
        // above 10FFFF, which are no characters; those fall to the other branch and become U+FFFD.
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            wide.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            wide.push_back(cp > 0x10FFFF ? u'\uFFFD' : static_cast<char16_t>(cp));
        }
        i += n;
    }
    return env->NewString(reinterpret_cast<const jchar*>(wide.data()), static_cast<jsize>(wide.size()));
}

// Gives the name as Class.getName writes it: dotted for classes, "int" for the primitive, "[I" for
// an int array. These are the spellings JavaType::FromName is given. The local string is deleted
// by hand because callers may run without a frame of their own.
std::string ClassNameOf(JNIEnv* env, jclass cls) {
    auto name = static_cast<jstring>(env->CallObjectMethod(cls, g_cache.classGetName));
    if (env->ExceptionCheck()) {
        env->ExceptionClear();  // only as bad as running out of memory; the name is a courtesy
        return "?";
    }
    std::string out = StringFromJava(env, name);
    env->DeleteLocalRef(name);
    return out;
}

// A pending Java exception becomes a JavaException (and is cleared on the Java side).
void ThrowIfPending(JNIEnv* env) {
    if (!env->ExceptionCheck()) {
        return;
    }
    jthrowable error = env->ExceptionOccurred();
    // Cleared before the exception is examined, because reading its class and message are JNI
    // calls themselves. The local reference taken above keeps the object available.
    env->ExceptionClear();
    jclass cls = env->GetObjectClass(error);
    std::string name = ClassNameOf(env, cls);
    auto message = static_cast<jstring>(env->CallObjectMethod(error, g_cache.throwableMessage));
    std::string text;
    if (env->ExceptionCheck()) {
        env->ExceptionClear();  // getMessage itself failed; the class still says what happened
    } else {
        text = StringFromJava(env, message);
    }
    // Freed before the throw, since the caller may have no frame. The message may be null here,
    // which DeleteLocalRef accepts, and then the text is empty.
    env->DeleteLocalRef(message);
    env->DeleteLocalRef(cls);
    env->DeleteLocalRef(error);
    throw JavaException(std::move(name), std::move(text));
}

// The name is in JNI form, with slashes. FindClass gives a local reference that dies when the
// native call or frame ends, so a global one is made for keeping; the caller owns it.
jclass GlobalClass(JNIEnv* env, const char* name) {
    jclass local = env->FindClass(name);
    if (!local) {
        env->ExceptionClear();
        throw BridgeError(std::string("Java: class ") + name + " not found");
    }
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

// The signature must match exactly, return type included. A failed lookup leaves a
// NoSuchMethodError pending, which is cleared so the BridgeError is the single report of it.
jmethodID MethodId(JNIEnv* env, jclass cls, const char* name, const char* sig, bool isStatic = false) {
    jmethodID id = isStatic ? env->GetStaticMethodID(cls, name, sig) : env->GetMethodID(cls, name, sig);
    if (!id) {
        env->ExceptionClear();
        throw BridgeError(std::string("Java: method ") + name + sig + " not found");
    }
    return id;
}

// One callable overload: its id, its parameter types in declared order and the type that decides
// which JNI call function fits.
struct MethodData {
    jmethodID id = nullptr;
    std::vector<JavaType> params;
    JavaType result;
};

struct Overloads {
    std::vector<MethodData> list;
    std::vector<const std::vector<JavaType>*> params;  // for Pick, kept next to the list
};

struct FieldData {
    jfieldID id = nullptr;
    JavaType type;
};

// One per class name, shared by every handle on the class; filled as names are asked for.
struct ClassData {
    std::string name;
    jclass cls = nullptr;  // global
    // Guards the three maps and the constructors pointer. The tables they point to are const once
    // stored, so they can be read after the lock is released.
    std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<const Overloads>> statics, methods;
    std::shared_ptr<const Overloads> constructors;
    std::unordered_map<std::string, std::shared_ptr<const FieldData>> fields;
};

// One handle on a Java object or class. Each handle owns a global reference of its own, so it is
// independent of the thread and frame that made it and of other handles on the same object.
struct JRef : Ref {
    jobject global = nullptr;
    std::shared_ptr<ClassData> data;  // class handles only
    // The last holder may let go on a thread the JVM has not seen yet; CurrentEnv attaches it
    // then. That can throw, and an exception leaving a destructor would end the process, hence the
    // catch.
    ~JRef() override {
        if (global && g_vm) {
            try {
                CurrentEnv()->DeleteGlobalRef(global);
            } catch (const std::exception&) {
                // no environment at the very end of the process: the JVM goes with it
            }
        }
    }
};

const JRef& AsJRef(const Ref& ref) {
    auto* r = dynamic_cast<const JRef*>(&ref);
    // Another back end's handle fails the cast and is refused here instead of having foreign
    // memory read as a JNI reference.
    if (!r) {
        throw BridgeError("Java: not a handle of the JNI back end");
    }
    return *r;
}

// The type named by a java.lang.Class object; reference types keep a global ref for matching.
JavaType TypeOf(JNIEnv* env, jclass cls) {
    JavaType t = JavaType::FromName(ClassNameOf(env, cls));
    // The reference has to be global because the type is stored in the class data and used later
    // from other calls and threads. Primitives, void and String are matched without a class object
    // and get none.
    if (t.shape == Shape::Reference || t.shape == Shape::Box) {
        t.native = env->NewGlobalRef(cls);
    }
    return t;
}

std::vector<JavaType> TypesOf(JNIEnv* env, jobjectArray types) {
    std::vector<JavaType> out;
    jsize n = env->GetArrayLength(types);
    for (jsize i = 0; i < n; ++i) {
        auto c = static_cast<jclass>(env->GetObjectArrayElement(types, i));
        out.push_back(TypeOf(env, c));
        // Deleted in each round, so a long parameter list does not use up the frame of the caller.
        env->DeleteLocalRef(c);
    }
    return out;
}

// A reflected method or constructor's id and parameter types; `getParams` is its class's
// getParameterTypes.
MethodData Reflected(JNIEnv* env, jobject member, jmethodID getParams) {
    MethodData md;
    md.id = env->FromReflectedMethod(member);
    auto params = static_cast<jobjectArray>(env->CallObjectMethod(member, getParams));
    ThrowIfPending(env);
    md.params = TypesOf(env, params);
    return md;
}

// Calls `each` with every member `list` (getMethods, getConstructors) gives for `cls`, each in a
// local frame of its own so a class of many members does not run out of references.
template <class Each>
void ForEachMember(JNIEnv* env, jclass cls, jmethodID list, Each&& each) {
    // This array's reference lives in the caller's frame; both callers push one before coming
    // here.
    auto members = static_cast<jobjectArray>(env->CallObjectMethod(cls, list));
    ThrowIfPending(env);
    jsize n = env->GetArrayLength(members);
    for (jsize i = 0; i < n; ++i) {
        // Popped at the end of each round, also when the visitor returns early or throws. What a
        // visitor wants to keep must be an id, a C++ value or a global reference.
        LocalFrame frame(env, 8);
        each(env->GetObjectArrayElement(members, i));
    }
}

// Gathers the public methods of that name, inherited ones included, as getMethods reports them.
// The name is tested first so most members cost a single reflective call. No match gives an empty
// list, which is stored like any other and handed to Pick.
Overloads Collect(JNIEnv* env, ClassData& data, std::string_view name, bool isStatic) {
    LocalFrame frame(env, 16);
    Overloads out;
    ForEachMember(env, data.cls, g_cache.classGetMethods, [&](jobject m) {
        auto mname = static_cast<jstring>(env->CallObjectMethod(m, g_cache.methodGetName));
        ThrowIfPending(env);
        if (StringFromJava(env, mname) != name) {
            return;
        }
        bool methodStatic = (env->CallIntMethod(m, g_cache.methodModifiers) & kStatic) != 0;
        ThrowIfPending(env);
        bool bridge = env->CallBooleanMethod(m, g_cache.methodIsBridge);
        ThrowIfPending(env);
        // Java compilers add bridge methods for generics and narrowed return types. A class
        // implementing Comparable<Foo> has compareTo(Foo) and a bridge compareTo(Object); with
        // both listed, one source method would compete with itself.
        if (methodStatic != isStatic || bridge) {
            return;
        }
        MethodData md = Reflected(env, m, g_cache.methodParams);
        auto ret = static_cast<jclass>(env->CallObjectMethod(m, g_cache.methodReturn));
        ThrowIfPending(env);
        md.result = TypeOf(env, ret);
        out.list.push_back(std::move(md));
    });
    return out;
}

Overloads CollectConstructors(JNIEnv* env, ClassData& data) {
    LocalFrame frame(env, 16);
    Overloads out;
    ForEachMember(env, data.cls, g_cache.classGetConstructors, [&](jobject c) {
        MethodData md = Reflected(env, c, g_cache.ctorParams);
        // A constructor's result type is not consulted: NewObject takes the reference from
        // NewObjectA directly.
        md.result = JavaType::FromName("void");
        out.list.push_back(std::move(md));
    });
    return out;
}

// The pointers are taken after the list has reached its final place on the heap. Adding to the
// list later could move its elements and leave them dangling, so the result is handed out as
// const.
std::shared_ptr<const Overloads> Finish(Overloads o) {
    auto p = std::make_shared<Overloads>(std::move(o));
    for (const auto& m : p->list) {
        p->params.push_back(&m.params);
    }
    return p;
}

class JniAssignability : public Detail::Assignability {
public:
    explicit JniAssignability(JNIEnv* env) : env_(env) {}
    // Gives -1 when the object cannot be passed, 0 when its class is the parameter type itself and
    // 1 when that is a superclass or an interface. An ArrayList scores 0 for a parameter of type
    // ArrayList and 1 for List, so the closer overload can be told apart.
    int Assignable(const Object& arg, const JavaType& param) const override {
        auto* r = dynamic_cast<const JRef*>(arg.GetRef().get());
        // A handle of another back end, or a parameter type that carries no class reference,
        // cannot be matched by instance and counts as not assignable.
        if (!r || !param.native) {
            return -1;
        }
        auto cls = static_cast<jclass>(const_cast<void*>(param.native));
        if (!env_->IsInstanceOf(r->global, cls)) {
            return -1;
        }
        jclass own = env_->GetObjectClass(r->global);
        bool same = env_->IsSameObject(own, cls);
        env_->DeleteLocalRef(own);
        return same ? 0 : 1;
    }

private:
    JNIEnv* env_;
};

// The value must hold a primitive, because its kind indexes the table of wrappers. It may leave a
// Java exception pending; both ways into this function check for it afterwards.
jobject BoxToJava(JNIEnv* env, const Value& v) {
    BoxType& box = g_cache.BoxOf(v.GetKind());
    // A union: the member set below has to be the one valueOf's signature names, since JNI reads
    // it by that signature without any check.
    jvalue arg;
    switch (v.GetKind()) {
    case Kind::Boolean: arg.z = v.AsBool() ? JNI_TRUE : JNI_FALSE; break;
    case Kind::Byte: arg.b = static_cast<jbyte>(v.AsInt()); break;
    case Kind::Char: arg.c = v.AsChar(); break;
    case Kind::Short: arg.s = static_cast<jshort>(v.AsInt()); break;
    case Kind::Int: arg.i = v.AsInt(); break;
    case Kind::Long: arg.j = v.AsLong(); break;
    case Kind::Float: arg.f = v.AsFloat(); break;
    default: arg.d = v.AsDouble(); break;
    }
    return env->CallStaticObjectMethodA(box.cls, box.valueOf, &arg);
}

// A reference argument: texts, boxes of primitives, objects; local refs die with the frame.
jobject ObjectToJava(JNIEnv* env, const Value& v) {
    switch (v.GetKind()) {
    case Kind::Null: return nullptr;
    case Kind::String: return StringToJava(env, v.AsString());
    case Kind::Object: return AsJRef(*v.AsObject().GetRef()).global;
    default: return BoxToJava(env, v);
    }
}

// Converts one argument for an overload already found to accept it. A reference in the result
// stays valid while both locals and arg live.
jvalue ToJava(JNIEnv* env, const JavaType& param, const Value& arg, CallLocals& locals) {
    jvalue out;
    // Zeroes the union first, so a null argument for a reference parameter goes out as a null
    // reference without a branch of its own.
    out.j = 0;
    if (param.shape != Shape::Primitive) {
        if (arg.GetKind() == Kind::String) {
            // Null only with an exception pending; a string made means none is, so the check
            // (a JVM transition on the hottest path) is needed only then.
            out.l = locals.Keep(StringToJava(env, arg.AsString()));
            if (!out.l) {
                ThrowIfPending(env);
            }
        } else if (arg.GetKind() == Kind::Object) {
            out.l = AsJRef(*arg.AsObject().GetRef()).global;  // global: nothing to free
        } else if (!arg.IsNull()) {
            // Coerced to the parameter's type before boxing because JNI converts nothing: an
            // Integer box passed for a java.lang.Long parameter would reach Java as an object of
            // the wrong class.
            out.l = locals.Keep(BoxToJava(env, Detail::Coerce(param, arg)));
            ThrowIfPending(env);
        }
        return out;
    }
    // Goes by the parameter's kind, not the argument's. An int 5 given for a long parameter is
    // read with AsLong and stored in the member for J, which is the one the JVM will read.
    switch (param.kind) {
    case Kind::Boolean: out.z = arg.AsBool() ? JNI_TRUE : JNI_FALSE; break;
    case Kind::Byte: out.b = static_cast<jbyte>(arg.AsInt()); break;
    case Kind::Char: out.c = arg.AsChar(); break;
    case Kind::Short: out.s = static_cast<jshort>(arg.AsInt()); break;
    case Kind::Int: out.i = arg.AsInt(); break;
    case Kind::Long: out.j = arg.AsLong(); break;
    case Kind::Float: out.f = arg.AsFloat(); break;
    default: out.d = arg.AsDouble(); break;
    }
    return out;
}

} // namespace

struct JniBackend::State {
    std::mutex mutex;
    // Keyed by class name. Entries are not removed, and the per-thread lists of recent overloads
    // depend on that, as they hold plain pointers into this data.
    std::unordered_map<std::string, std::shared_ptr<ClassData>> classes;
    std::weak_ptr<JniBackend> self;
};

namespace {

// Proxies' C++ handlers by the id their Java half carries.
std::mutex g_proxyMutex;
// Shared pointers, so a handler that is running survives its entry being erased by another thread.
std::unordered_map<jlong, std::shared_ptr<ProxyHandler>> g_proxies;
// Raised before use, so ids start at 1. They are not reused, so a late call with an old id finds
// no entry rather than someone else's handler.
jlong g_nextProxy = 0;
std::mutex g_startMutex;
// The one JNI back end of the process, guarded by g_startMutex. This strong reference keeps it and
// its class data alive after callers drop theirs.
std::shared_ptr<JniBackend> g_backend;

Value FromJavaObject(JNIEnv* env, jobject obj, const std::shared_ptr<Backend>& backend, const JavaType* declared);

std::shared_ptr<JniBackend> BackendForNatives() {
    std::lock_guard<std::mutex> lock(g_startMutex);
    return g_backend;
}

// Where Java enters when a method of a proxy is called. It finds the handler by id, turns the
// arguments into Values, runs it and turns the answer into a reference. An id with no handler
// answers null.
jobject JNICALL NativeProxyCall(JNIEnv* env, jclass, jlong id, jstring method, jobjectArray args) {
    std::shared_ptr<ProxyHandler> handler;
    {
        // The lock covers just the lookup. The handler runs without it, because it may make
        // proxies itself, and MakeProxy takes this same mutex.
        std::lock_guard<std::mutex> lock(g_proxyMutex);
        auto it = g_proxies.find(id);
        if (it != g_proxies.end()) {
            handler = it->second;
        }
    }
    if (!handler) {
        return nullptr;
    }
    jobject result = nullptr;
    // Nothing may leave toward Java as a C++ exception: it would unwind through the JVM's frames.
    InvokeSafely(
        [&] {
            // A thread coming from Java is attached already. Its environment is stored without
            // setting attachedHere, so it is not detached when it ends.
            if (!t_env.env) {
                t_env.env = env;
            }
            auto backend = BackendForNatives();
            jsize n = env->GetArrayLength(args);
            // Room for two references for each argument and eight for the rest: three arguments
            // give 14.
            LocalFrame frame(env, static_cast<size_t>(n) * 2 + 8);
            std::string name = StringFromJava(env, method);
            std::vector<Value> values;
            values.reserve(static_cast<size_t>(n));
            for (jsize i = 0; i < n; ++i) {
                jobject a = env->GetObjectArrayElement(args, i);
                values.push_back(FromJavaObject(env, a, backend, nullptr));
                env->DeleteLocalRef(a);
            }
            // The name and the arguments are views of locals in this block; a handler that needs
            // them after it returns has to copy them.
            Value r = (*handler)(name, values);
            jobject local = ObjectToJava(env, r);
            ThrowIfPending(env);
            // The frame ends before we return: hand the result out through a global for a moment.
            if (local) {
                result = env->NewGlobalRef(local);
            }
        },
        "A Java proxy's handler");
    // A pending exception would be raised in the Java caller on return. It is printed and dropped
    // instead, and it is also cleared before the reference calls below.
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
    }
    if (!result) {
        return nullptr;
    }
    // This local reference belongs to the native call's own frame, which the JVM frees after
    // taking the result. The temporary global has to be deleted here, since nothing else knows of
    // it.
    jobject local = env->NewLocalRef(result);
    env->DeleteGlobalRef(result);
    return local;
}

// Called from the Java half of a proxy to drop its handler. An unknown id is ignored, and a call
// under way keeps its own hold on the handler.
void JNICALL NativeProxyRelease(JNIEnv*, jclass, jlong id) {
    std::lock_guard<std::mutex> lock(g_proxyMutex);
    g_proxies.erase(id);
}

// Where Messages.post arrives, on whatever thread Java called it. Null strings become empty ones,
// and SendMessage passes the texts on to the player.
void JNICALL NativePost(JNIEnv* env, jclass, jstring object, jstring method, jstring text) {
    InvokeSafely(
        [&] {
            if (!t_env.env) {
                t_env.env = env;
            }
            SendMessage(StringFromJava(env, object), StringFromJava(env, method), StringFromJava(env, text));
        },
        "A message from Java");
}

// Needs g_vm set and runs under the start lock. It throws at the first class or method it cannot
// find, which includes the bridge's own Java classes when they are not on the class path. The back
// end is published after this returns, so a failed start leaves none behind.
void InitCache(JNIEnv* env) {
    Cache& c = g_cache;
    c.string = GlobalClass(env, "java/lang/String");
    c.classClass = GlobalClass(env, "java/lang/Class");
    c.classGetName = MethodId(env, c.classClass, "getName", "()Ljava/lang/String;");
    c.classGetMethods = MethodId(env, c.classClass, "getMethods", "()[Ljava/lang/reflect/Method;");
    c.classGetConstructors = MethodId(env, c.classClass, "getConstructors", "()[Ljava/lang/reflect/Constructor;");
    c.classGetField = MethodId(env, c.classClass, "getField", "(Ljava/lang/String;)Ljava/lang/reflect/Field;");
    jclass method = GlobalClass(env, "java/lang/reflect/Method");
    c.methodGetName = MethodId(env, method, "getName", "()Ljava/lang/String;");
    c.methodParams = MethodId(env, method, "getParameterTypes", "()[Ljava/lang/Class;");
    c.methodReturn = MethodId(env, method, "getReturnType", "()Ljava/lang/Class;");
    c.methodModifiers = MethodId(env, method, "getModifiers", "()I");
    c.methodIsBridge = MethodId(env, method, "isBridge", "()Z");
    jclass ctor = GlobalClass(env, "java/lang/reflect/Constructor");
    c.ctorParams = MethodId(env, ctor, "getParameterTypes", "()[Ljava/lang/Class;");
    jclass field = GlobalClass(env, "java/lang/reflect/Field");
    c.fieldType = MethodId(env, field, "getType", "()Ljava/lang/Class;");
    c.fieldModifiers = MethodId(env, field, "getModifiers", "()I");
    jclass throwable = GlobalClass(env, "java/lang/Throwable");
    c.throwableMessage = MethodId(env, throwable, "getMessage", "()Ljava/lang/String;");
    struct BoxName {
        Kind kind;
        const char* cls;
        const char* valueOfSig;
        const char* unboxName;
        const char* unboxSig;
    };
    const BoxName boxes[] = {
        {Kind::Boolean, "java/lang/Boolean", "(Z)Ljava/lang/Boolean;", "booleanValue", "()Z"},
        {Kind::Byte, "java/lang/Byte", "(B)Ljava/lang/Byte;", "byteValue", "()B"},
        {Kind::Char, "java/lang/Character", "(C)Ljava/lang/Character;", "charValue", "()C"},
        {Kind::Short, "java/lang/Short", "(S)Ljava/lang/Short;", "shortValue", "()S"},
        {Kind::Int, "java/lang/Integer", "(I)Ljava/lang/Integer;", "intValue", "()I"},
        {Kind::Long, "java/lang/Long", "(J)Ljava/lang/Long;", "longValue", "()J"},
        {Kind::Float, "java/lang/Float", "(F)Ljava/lang/Float;", "floatValue", "()F"},
        {Kind::Double, "java/lang/Double", "(D)Ljava/lang/Double;", "doubleValue", "()D"},
    };
    for (const auto& b : boxes) {
        BoxType& box = c.BoxOf(b.kind);
        box.cls = GlobalClass(env, b.cls);
        box.valueOf = MethodId(env, box.cls, "valueOf", b.valueOfSig, true);
        box.unbox = MethodId(env, box.cls, b.unboxName, b.unboxSig);
    }
    c.handler = GlobalClass(env, "engine/bridge/NativeHandler");
    // A static Java method that takes the interface name and the handler's id and returns the
    // proxy object; MakeProxy calls it.
    c.handlerImplement =
        MethodId(env, c.handler, "implement", "(Ljava/lang/String;J)Ljava/lang/Object;", true);
    // Bound by pointer, so these functions need no exported names of the Java_ form. Each
    // signature lists what follows the environment and class parameters of its function; a
    // mismatch would make the JVM pass the arguments wrongly. The count given to RegisterNatives
    // must equal the rows.
    const JNINativeMethod handlerNatives[] = {
        {const_cast<char*>("call"), const_cast<char*>("(JLjava/lang/String;[Ljava/lang/Object;)Ljava/lang/Object;"),
         reinterpret_cast<void*>(&NativeProxyCall)},
        {const_cast<char*>("release"), const_cast<char*>("(J)V"), reinterpret_cast<void*>(&NativeProxyRelease)},
    };
    if (env->RegisterNatives(c.handler, handlerNatives, 2) != JNI_OK) {
        env->ExceptionClear();
        throw BridgeError("Java: cannot register engine.bridge.NativeHandler's natives");
    }
    jclass messages = GlobalClass(env, "engine/bridge/Messages");
    const JNINativeMethod messageNatives[] = {
        {const_cast<char*>("post"), const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
         reinterpret_cast<void*>(&NativePost)},
    };
    if (env->RegisterNatives(messages, messageNatives, 1) != JNI_OK) {
        env->ExceptionClear();
        throw BridgeError("Java: cannot register engine.bridge.Messages' natives");
    }
}

// The object must be of the wrapper class for kind, because that class's method id is called on it
// unchecked. Callers know it from the declared type or from an instance test.
Value Unbox(JNIEnv* env, jobject obj, Kind kind) {
    jmethodID id = g_cache.BoxOf(kind).unbox;
    Value v;
    switch (kind) {
    case Kind::Boolean: v = Value(env->CallBooleanMethod(obj, id) == JNI_TRUE); break;
    case Kind::Byte: v = Value::Byte(env->CallByteMethod(obj, id)); break;
    case Kind::Char: v = Value::Char(env->CallCharMethod(obj, id)); break;
    case Kind::Short: v = Value::Short(env->CallShortMethod(obj, id)); break;
    case Kind::Int: v = Value(static_cast<int>(env->CallIntMethod(obj, id))); break;
    case Kind::Long: v = Value::Long(env->CallLongMethod(obj, id)); break;
    case Kind::Float: v = Value(env->CallFloatMethod(obj, id)); break;
    default: v = Value(env->CallDoubleMethod(obj, id)); break;
    }
    // A failed call returns a meaningless number, so this comes before the value is handed on.
    ThrowIfPending(env);
    return Box(v);
}

// A reference coming out of Java: texts and boxes become values, anything else an Object.
Value FromJavaObject(JNIEnv* env, jobject obj, const std::shared_ptr<Backend>& backend, const JavaType* declared) {
    if (!obj) {
        return {};
    }
    // With a declared String or wrapper type the class is certain, as these are final classes, and
    // the instance tests below are skipped. Proxy arguments come with no declared type and go
    // through the tests.
    if (declared && declared->shape == Shape::String) {
        return Value(StringFromJava(env, static_cast<jstring>(obj)));
    }
    if (declared && declared->shape == Shape::Box) {
        return Unbox(env, obj, declared->kind);
    }
    if (env->IsInstanceOf(obj, g_cache.string)) {
        return Value(StringFromJava(env, static_cast<jstring>(obj)));
    }
    // Reached for declared types such as Object or Number too, so an Integer returned as Object
    // still becomes a number. The wrapper classes are final, so no more than one of them can
    // match.
    for (int k = static_cast<int>(Kind::Boolean); k <= static_cast<int>(Kind::Double); ++k) {
        if (env->IsInstanceOf(obj, g_cache.BoxOf(static_cast<Kind>(k)).cls)) {
            return Unbox(env, obj, static_cast<Kind>(k));
        }
    }
    auto ref = std::make_shared<JRef>();
    // The handle gets its own global reference; obj remains the caller's to free.
    ref->global = env->NewGlobalRef(obj);
    return Value(Object(backend, std::move(ref)));
}

// Tries the path in the options, then JAVA_HOME, then a path set at build time, then the system's
// search, and takes the first that opens. A wrong path in the options is therefore not an error
// while a later one works. The library is not closed again, because the JVM runs from it.
void* LoadJvmLibrary(const JvmOptions& options) {
    std::vector<std::string> tries;
    if (!options.jvmLibrary.empty()) {
        tries.push_back(options.jvmLibrary);
    }
    if (const char* home = std::getenv("JAVA_HOME"); home && *home) {
        tries.push_back(std::string(home) + "/lib/server/libjvm.so");
    }
#ifdef FENWIX_JVM_LIBRARY
    tries.push_back(FENWIX_JVM_LIBRARY);
#endif
    tries.push_back("libjvm.so");
    std::string errors;
    for (const auto& path : tries) {
        if (void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            return lib;
        }
        // Read at once, because the next dlopen replaces the message. All the reasons are gathered
        // so the final error shows each path tried.
        errors += "\n  " + path + ": " + dlerror();
    }
    throw BridgeError("Java: cannot load libjvm.so (set JAVA_HOME):" + errors);
}

} // namespace

JniBackend::JniBackend() : state_(std::make_unique<State>()) {}
JniBackend::~JniBackend() = default;

bool JniBackend::Built() { return true; }

// The first successful start decides: later calls return the same back end and ignore their
// options. The lock is held throughout, so two threads cannot both try to create a JVM, of which a
// process can have one.
std::shared_ptr<JniBackend> JniBackend::Start(const JvmOptions& options) {
    std::lock_guard<std::mutex> lock(g_startMutex);
    if (g_backend) {
        return g_backend;
    }
    void* lib = LoadJvmLibrary(options);
    using Create = jint(JNICALL*)(JavaVM**, void**, void*);
    using Created = jint(JNICALL*)(JavaVM**, jsize, jsize*);
    auto create = reinterpret_cast<Create>(dlsym(lib, "JNI_CreateJavaVM"));
    auto created = reinterpret_cast<Created>(dlsym(lib, "JNI_GetCreatedJavaVMs"));
    if (!create || !created) {
        throw BridgeError("Java: libjvm.so lacks JNI_CreateJavaVM");
    }
    JavaVM* vm = nullptr;
    jsize count = 0;
    // Class path and options have no effect on a JVM that already exists, and its printing does
    // not pass through JvmPrint. This branch is also taken after an earlier start created the JVM
    // but failed while filling the cache.
    if (created(&vm, 1, &count) == JNI_OK && count > 0) {
        g_vm = vm;  // someone in this process already made one: there can be only one
    } else {
        // The bridge's own classes come first, from the options, else the environment variable,
        // else a build-time path. The game's entries follow: "bridge.jar" with "a.jar" and "b.jar"
        // gives "bridge.jar:a.jar:b.jar".
        std::string classPath = options.bridgeClassPath;
        if (classPath.empty()) {
            if (const char* env = std::getenv("FENWIX_JAVA_CLASS_PATH"); env && *env) {
                classPath = env;
            }
#ifdef FENWIX_JAVA_CLASS_PATH
            else {
                classPath = FENWIX_JAVA_CLASS_PATH;
            }
#endif
        }
        for (const auto& entry : options.classPath) {
            classPath += (classPath.empty() ? "" : ":") + entry;
        }
        std::vector<std::string> texts = {"-Djava.class.path=" + classPath};
        texts.insert(texts.end(), options.options.begin(), options.options.end());
        std::vector<JavaVMOption> jvmOptions;
        for (auto& t : texts) {
            // The option points into the string, so texts must be complete before this loop and
            // stay unchanged until the JVM is created. Growing it could move short strings, whose
            // characters lie inside the string objects.
            jvmOptions.push_back({t.data(), nullptr});
        }
        // A special option name of JNI: its extra pointer is the function the JVM then uses for
        // its messages.
        jvmOptions.push_back({const_cast<char*>("vfprintf"), reinterpret_cast<void*>(&JvmPrint)});
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_1_8;
        args.nOptions = static_cast<jint>(jvmOptions.size());
        args.options = jvmOptions.data();
        // An option the JVM does not know makes the creation fail instead of passing unnoticed.
        args.ignoreUnrecognized = JNI_FALSE;
        JNIEnv* env = nullptr;
        jint r = create(&vm, reinterpret_cast<void**>(&env), &args);
        if (r != JNI_OK) {
            throw BridgeError("Java: JNI_CreateJavaVM failed (" + std::to_string(r) + ")");
        }
        g_vm = vm;
        // Creating the JVM attaches the creating thread. attachedHere stays false, so this thread
        // is not detached by its thread-local.
        t_env.env = env;
    }
    InitCache(CurrentEnv());
    auto backend = std::shared_ptr<JniBackend>(new JniBackend());
    backend->state_->self = backend;
    g_backend = backend;
    return backend;
}

// For a process whose JVM was made elsewhere; javaVm must be a JavaVM pointer. If a back end
// exists already it is returned and the argument is ignored. The calling thread is attached when
// it is not yet.
std::shared_ptr<JniBackend> JniBackend::Adopt(void* javaVm) {
    std::lock_guard<std::mutex> lock(g_startMutex);
    if (g_backend) {
        return g_backend;
    }
    g_vm = static_cast<JavaVM*>(javaVm);
    InitCache(CurrentEnv());
    auto backend = std::shared_ptr<JniBackend>(new JniBackend());
    backend->state_->self = backend;
    g_backend = backend;
    return backend;
}

// Everything printed since the start, as a copy. Text arrives here only when Start created the JVM
// itself, since only then is JvmPrint installed.
std::string JniBackend::JvmOutput() {
    std::lock_guard<std::mutex> lock(OutputMutex());
    return Output();
}

void* JniBackend::Env() { return CurrentEnv(); }

// The reference is borrowed: it stays valid while ref lives and must not be deleted by the caller.
void* JniBackend::Handle(const Ref& ref) { return AsJRef(ref).global; }

namespace {

// Finds or makes the data of a class under the state's lock, so threads asking for the same new
// name get one object. cls may be a local reference, as the data makes its own global one. The
// name serves as the key before it is moved into the data.
std::shared_ptr<ClassData> DataFor(JNIEnv* env, JniBackend::State& state, jclass cls, std::string name) {
    std::lock_guard<std::mutex> lock(state.mutex);
    auto& data = state.classes[name];
    if (!data) {
        data = std::make_shared<ClassData>();
        data->name = std::move(name);
        data->cls = static_cast<jclass>(env->NewGlobalRef(cls));
    }
    return data;
}

RefPtr ClassRef(JNIEnv* env, std::shared_ptr<ClassData> data) {
    auto ref = std::make_shared<JRef>();
    // Separate from the reference in the class data, because the handle's destructor deletes the
    // one it owns.
    ref->global = env->NewGlobalRef(data->cls);
    ref->data = std::move(data);
    return ref;
}

// Class and Object pair each ref with the back end that made it, so the cast is safe.
const ClassData& ClassDataOf(const Ref& cls) {
    const JRef& r = static_cast<const JRef&>(cls);
    // Handles from NewObject, MakeProxy and returned values have no class data; only class handles
    // do.
    if (!r.data) {
        throw BridgeError("Java: an object handle used as a class");
    }
    return *r.data;
}

// Looks in the thread's recent list, then in the class's table under its lock, and last collects
// by reflection and stores the result. The reference returned points into the stored table, not
// into the recent list, so it stays valid when its slot is reused.
const Overloads& FindOverloads(JNIEnv* env, ClassData& data, std::string_view name, bool isStatic) {
    ThreadEnv& thread = t_env;
    for (const auto& r : thread.recent) {
        if (r.data == &data && r.isStatic == isStatic && r.name == name) {
            return *r.overloads;
        }
    }
    auto& table = isStatic ? data.statics : data.methods;
    const Overloads* found = nullptr;
    {
        std::lock_guard<std::mutex> lock(data.mutex);
        auto it = table.find(std::string(name));
        if (it != table.end()) {
            found = it->second.get();
        }
    }
    if (!found) {
        // Collected without the lock, because reflection is slow and runs Java code. Two threads
        // may do the work twice; emplace then keeps the first table and drops the second, so
        // pointers already handed out stay good.
        auto collected = Finish(Collect(env, data, name, isStatic));
        std::lock_guard<std::mutex> lock(data.mutex);
        found = table.emplace(std::string(name), collected).first->second.get();
    }
    auto& slot = thread.recent[thread.recentNext++ % thread.recent.size()];
    slot = {&data, isStatic, std::string(name), found};
    return *found;
}

// Calls and converts; `target` is the class for a static call, the object otherwise.
Value Invoke(JNIEnv* env, Backend& backend, jobject target, bool isStatic, const MethodData& m,
             std::span<const Value> args) {
    // One more than the arguments, for a reference that comes back as the result.
    CallLocals locals(env, args.size() + 1);
    std::array<jvalue, 12> small;
    std::vector<jvalue> large;
    jvalue* jargs = small.data();
    // Up to 12 arguments stay on the stack; the thirteenth moves them all to the heap.
    if (args.size() > small.size()) {
        large.resize(args.size());
        jargs = large.data();
    }
    for (size_t i = 0; i < args.size(); ++i) {
        // Relies on the chosen overload having as many parameters as there are arguments; the
        // index is not checked here.
        jargs[i] = ToJava(env, m.params[i], args[i], locals);
    }
    auto cls = static_cast<jclass>(target);
    Value out;
    // JNI has a separate call function for each return type, and using the wrong one is undefined,
    // so the declared result type selects it.
    switch (m.result.shape) {
    case Shape::Void:
        isStatic ? env->CallStaticVoidMethodA(cls, m.id, jargs) : env->CallVoidMethodA(target, m.id, jargs);
        break;
    case Shape::Primitive:
        switch (m.result.kind) {
        case Kind::Boolean:
            out = Value((isStatic ? env->CallStaticBooleanMethodA(cls, m.id, jargs)
                                  : env->CallBooleanMethodA(target, m.id, jargs)) == JNI_TRUE);
            break;
        case Kind::Byte:
            out = Value::Byte(isStatic ? env->CallStaticByteMethodA(cls, m.id, jargs) : env->CallByteMethodA(target, m.id, jargs));
            break;
        case Kind::Char:
            out = Value::Char(isStatic ? env->CallStaticCharMethodA(cls, m.id, jargs) : env->CallCharMethodA(target, m.id, jargs));
            break;
        case Kind::Short:
            out = Value::Short(isStatic ? env->CallStaticShortMethodA(cls, m.id, jargs) : env->CallShortMethodA(target, m.id, jargs));
            break;
        case Kind::Int:
            out = Value(static_cast<int>(isStatic ? env->CallStaticIntMethodA(cls, m.id, jargs) : env->CallIntMethodA(target, m.id, jargs)));
            break;
        case Kind::Long:
            out = Value::Long(isStatic ? env->CallStaticLongMethodA(cls, m.id, jargs) : env->CallLongMethodA(target, m.id, jargs));
            break;
        case Kind::Float:
            out = Value(isStatic ? env->CallStaticFloatMethodA(cls, m.id, jargs) : env->CallFloatMethodA(target, m.id, jargs));
            break;
        default:
            out = Value(isStatic ? env->CallStaticDoubleMethodA(cls, m.id, jargs) : env->CallDoubleMethodA(target, m.id, jargs));
            break;
        }
        break;
    default: {
        jobject r = locals.Keep(isStatic ? env->CallStaticObjectMethodA(cls, m.id, jargs)
                                         : env->CallObjectMethodA(target, m.id, jargs));
        // Checked before the conversion, which makes JNI calls of its own. The result's local
        // reference is freed by locals after the Value has been built.
        ThrowIfPending(env);
        return FromJavaObject(env, r, backend.shared_from_this(), &m.result);
    }
    }
    // When the method threw, out holds no meaningful value, and the exception takes its place.
    ThrowIfPending(env);
    return out;
}

// The method returned is part of overloads, so that table must outlive its use. The description
// comes as a function, so callers do not build its text for each call.
const MethodData& Choose(JNIEnv* env, const Overloads& overloads, std::span<const Value> args,
                         const std::function<std::string()>& what) {
    JniAssignability objects(env);
    return overloads.list[Detail::Pick(overloads.params, args, objects, what)];
}

} // namespace

RefPtr JniBackend::FindClass(std::string_view name) {
    JNIEnv* env = CurrentEnv();
    {
        // A class found before needs just a new handle; neither the JVM's lookup nor the name
        // conversion is repeated.
        std::lock_guard<std::mutex> lock(state_->mutex);
        auto it = state_->classes.find(std::string(name));
        if (it != state_->classes.end()) {
            auto data = it->second;
            auto ref = std::make_shared<JRef>();
            ref->global = env->NewGlobalRef(data->cls);
            ref->data = std::move(data);
            return ref;
        }
    }
    // JNI wants slashes where Java names have dots: "java.lang.String" becomes "java/lang/String".
    // The "$" of a nested class stays as it is.
    std::string slashed(name);
    for (char& c : slashed) {
        if (c == '.') {
            c = '/';
        }
    }
    LocalFrame frame(env, 4);
    jclass cls = env->FindClass(slashed.c_str());
    if (!cls) {
        env->ExceptionClear();
        // Whatever the JVM's reason was, the caller gets this one exception class with the name as
        // it was asked for.
        throw JavaException("java.lang.NoClassDefFoundError", std::string(name));
    }
    // The lock was released during the lookup, so another thread may have added the class; DataFor
    // checks again and returns the data already there.
    return ClassRef(env, DataFor(env, *state_, cls, std::string(name)));
}

// Gives the class the object really has, which may be a subclass of the type it was declared as.
RefPtr JniBackend::ClassOf(const Ref& object) {
    JNIEnv* env = CurrentEnv();
    LocalFrame frame(env, 4);
    jclass cls = env->GetObjectClass(AsJRef(object).global);
    return ClassRef(env, DataFor(env, *state_, cls, ClassNameOf(env, cls)));
}

std::string JniBackend::ClassName(const Ref& cls) { return ClassDataOf(cls).name; }

RefPtr JniBackend::NewObject(const Ref& cls, std::span<const Value> args) {
    JNIEnv* env = CurrentEnv();
    // Handles expose the data as const, but the tables inside are filled on demand under its
    // mutex. The object itself was created non-const, so the cast is allowed.
    auto& data = const_cast<ClassData&>(ClassDataOf(cls));
    std::shared_ptr<const Overloads> ctors;
    {
        std::lock_guard<std::mutex> lock(data.mutex);
        ctors = data.constructors;
    }
    if (!ctors) {
        ctors = Finish(CollectConstructors(env, data));
        std::lock_guard<std::mutex> lock(data.mutex);
        // Two threads may both get here, and the later table replaces the earlier. Each keeps
        // using its own through the shared pointer ctors, so the replaced one lives until its call
        // is over.
        data.constructors = ctors;
    }
    CallLocals locals(env, args.size() + 1);
    const MethodData& m = Choose(env, *ctors, args, [&] { return "constructor of " + data.name; });
    std::array<jvalue, 12> small;
    std::vector<jvalue> large(args.size() > small.size() ? args.size() : 0);
    jvalue* jargs = large.empty() ? small.data() : large.data();
    for (size_t i = 0; i < args.size(); ++i) {
        jargs[i] = ToJava(env, m.params[i], args[i], locals);
    }
    jobject obj = locals.Keep(env->NewObjectA(data.cls, m.id, jargs));
    ThrowIfPending(env);
    auto ref = std::make_shared<JRef>();
    ref->global = env->NewGlobalRef(obj);
    // The handle carries no class data, so it is an object handle, and using it as a class is
    // refused.
    return ref;
}

Value JniBackend::CallStatic(const Ref& cls, std::string_view method, std::span<const Value> args) {
    JNIEnv* env = CurrentEnv();
    auto& data = const_cast<ClassData&>(ClassDataOf(cls));
    const Overloads& overloads = FindOverloads(env, data, method, true);
    const MethodData& m =
        Choose(env, overloads, args, [&] { return "static method " + data.name + "." + std::string(method); });
    return Invoke(env, *this, data.cls, true, m, args);
}

Value JniBackend::CallMethod(const Ref& object, std::string_view method, std::span<const Value> args) {
    JNIEnv* env = CurrentEnv();
    jobject obj = AsJRef(object).global;
    std::shared_ptr<ClassData> data;
    {
        // The class reference is needed just for the lookup; the block frees it before the Java
        // method runs, which may take long or call back into C++.
        LocalFrame frame(env, 4);
        jclass cls = env->GetObjectClass(obj);
        data = DataFor(env, *state_, cls, ClassNameOf(env, cls));
    }
    // Looked up on the object's own class, so methods that a subclass adds are found without a
    // cast.
    const Overloads& overloads = FindOverloads(env, *data, method, false);
    const MethodData& m = Choose(env, overloads, args, [&] { return "method " + data->name + "." + std::string(method); });
    return Invoke(env, *this, obj, false, m, args);
}

namespace {

// Fields are cached by name after the first use. A field that is missing or not static is an error
// and is not cached, so it is looked up anew each time.
std::shared_ptr<const FieldData> FindStaticField(JNIEnv* env, ClassData& data, std::string_view name) {
    {
        std::lock_guard<std::mutex> lock(data.mutex);
        auto it = data.fields.find(std::string(name));
        if (it != data.fields.end()) {
            return it->second;
        }
    }
    LocalFrame frame(env, 8);
    // getField reports public fields, including inherited ones. A name it does not know raises a
    // Java exception, which the next lines turn into a BridgeError.
    jobject field = env->CallObjectMethod(data.cls, g_cache.classGetField, StringToJava(env, std::string(name)));
    if (env->ExceptionCheck() || !field) {
        env->ExceptionClear();
        throw BridgeError("Java: no static field " + data.name + "." + std::string(name));
    }
    jint modifiers = env->CallIntMethod(field, g_cache.fieldModifiers);
    ThrowIfPending(env);
    if ((modifiers & kStatic) == 0) {
        throw BridgeError("Java: " + data.name + "." + std::string(name) + " is not static");
    }
    auto fd = std::make_shared<FieldData>();
    fd->id = env->FromReflectedField(field);
    auto type = static_cast<jclass>(env->CallObjectMethod(field, g_cache.fieldType));
    ThrowIfPending(env);
    fd->type = TypeOf(env, type);
    std::lock_guard<std::mutex> lock(data.mutex);
    // If another thread stored the field first, emplace keeps that entry and both threads return
    // it.
    return data.fields.emplace(std::string(name), fd).first->second;
}

} // namespace

Value JniBackend::GetStaticField(const Ref& cls, std::string_view field) {
    JNIEnv* env = CurrentEnv();
    auto& data = const_cast<ClassData&>(ClassDataOf(cls));
    auto fd = FindStaticField(env, data, field);
    LocalFrame frame(env, 8);
    jclass c = data.cls;
    jfieldID id = fd->id;
    // Texts, boxes and objects share one JNI getter; the declared type then guides the conversion,
    // and a null field gives an empty Value.
    if (fd->type.shape != Shape::Primitive) {
        return FromJavaObject(env, env->GetStaticObjectField(c, id), shared_from_this(), &fd->type);
    }
    switch (fd->type.kind) {
    case Kind::Boolean: return Value(env->GetStaticBooleanField(c, id) == JNI_TRUE);
    case Kind::Byte: return Value::Byte(env->GetStaticByteField(c, id));
    case Kind::Char: return Value::Char(env->GetStaticCharField(c, id));
    case Kind::Short: return Value::Short(env->GetStaticShortField(c, id));
    case Kind::Int: return Value(static_cast<int>(env->GetStaticIntField(c, id)));
    case Kind::Long: return Value::Long(env->GetStaticLongField(c, id));
    case Kind::Float: return Value(env->GetStaticFloatField(c, id));
    default: return Value(env->GetStaticDoubleField(c, id));
    }
}

void JniBackend::SetStaticField(const Ref& cls, std::string_view field, const Value& value) {
    JNIEnv* env = CurrentEnv();
    auto& data = const_cast<ClassData&>(ClassDataOf(cls));
    auto fd = FindStaticField(env, data, field);
    JniAssignability objects(env);
    // Tested before anything is written, because JNI does not check the type of a value stored in
    // a field. A negative score means the value does not fit.
    if (Detail::Score(fd->type, value, objects) < 0) {
        throw BridgeError("Java: static field " + data.name + "." + std::string(field) + " of type " + fd->type.name +
                          " cannot take " + value.Describe());
    }
    CallLocals locals(env, 2);
    jvalue v = ToJava(env, fd->type, value, locals);
    jclass c = data.cls;
    jfieldID id = fd->id;
    if (fd->type.shape != Shape::Primitive) {
        // The Java field holds the object from here on, so the temporary text or box in locals can
        // be freed on return.
        env->SetStaticObjectField(c, id, v.l);
        return;
    }
    switch (fd->type.kind) {
    case Kind::Boolean: env->SetStaticBooleanField(c, id, v.z); break;
    case Kind::Byte: env->SetStaticByteField(c, id, v.b); break;
    case Kind::Char: env->SetStaticCharField(c, id, v.c); break;
    case Kind::Short: env->SetStaticShortField(c, id, v.s); break;
    case Kind::Int: env->SetStaticIntField(c, id, v.i); break;
    case Kind::Long: env->SetStaticLongField(c, id, v.j); break;
    case Kind::Float: env->SetStaticFloatField(c, id, v.f); break;
    default: env->SetStaticDoubleField(c, id, v.d); break;
    }
}

RefPtr JniBackend::MakeProxy(std::string_view interfaceName, ProxyHandler handler) {
    if (!handler) {
        throw BridgeError("Java: a proxy needs a handler");
    }
    JNIEnv* env = CurrentEnv();
    jlong id;
    {
        std::lock_guard<std::mutex> lock(g_proxyMutex);
        id = ++g_nextProxy;
        // Stored before the Java object is made, so the handler can be found from the first call
        // on it.
        g_proxies[id] = std::make_shared<ProxyHandler>(std::move(handler));
    }
    LocalFrame frame(env, 8);
    jstring name = StringToJava(env, std::string(interfaceName));
    // The id must be passed as a jlong: the arguments are variadic, and the JVM reads 64 bits for
    // the J in the signature.
    jobject proxy = env->CallStaticObjectMethod(g_cache.handler, g_cache.handlerImplement, name, id);
    try {
        ThrowIfPending(env);
    } catch (const JavaException& e) {
        {
            // No Java object was made that could release the id later, so the entry is removed
            // here or the handler would stay in the map.
            std::lock_guard<std::mutex> lock(g_proxyMutex);
            g_proxies.erase(id);
        }
        // A missing interface is reported under the same exception class as a missing class in
        // FindClass, so callers have one case to handle.
        if (e.JavaClass() == "java.lang.ClassNotFoundException") {
            throw JavaException("java.lang.NoClassDefFoundError", std::string(interfaceName));
        }
        throw;
    }
    auto ref = std::make_shared<JRef>();
    ref->global = env->NewGlobalRef(proxy);
    return ref;
}

bool JniBackend::IsSameObject(const Ref& a, const Ref& b) {
    // Two handles on one object hold different global references, so comparing the pointers would
    // say they differ; the JVM compares the objects behind them.
    return CurrentEnv()->IsSameObject(AsJRef(a).global, AsJRef(b).global) == JNI_TRUE;
}

#endif

} // namespace Engine::Java
