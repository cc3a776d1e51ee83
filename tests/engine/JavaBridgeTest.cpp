// The Java bridge through its one interface, on both back ends: the stand-in scripted like
// enginetest.Probe (JavaTestSupport.h) and a real JVM running that class.
#include "JavaTestSupport.h"

#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <set>

using namespace Engine;
using namespace Engine::Java;

namespace {

// Each side offers the same static Make, which is all the fixture needs to run one test body
// against either back end.
struct StandInSide {
    static std::shared_ptr<Backend> Make() { return EngineTest::MakeProbeStandIn(); }
};
struct JniSide {
    static std::shared_ptr<Backend> Make() { return EngineTest::StartTestJvm(); }
};

struct SideNames {
    template <class T>
    static std::string GetName(int) {
        // Any type other than StandInSide is reported as Jni, so a third side needs its own branch
        // here.
        return std::is_same_v<T, StandInSide> ? "StandIn" : "Jni";
    }
};

// The back end is installed for the whole process through Bridge::Use, so every test sets its own
// before it starts and removes it afterwards. Class lookups, Probe() among them, belong between
// those two steps.
template <class Side>
class JavaBridge : public ::testing::Test {
protected:
    void SetUp() override { Bridge::Use(Side::Make()); }
    void TearDown() override {
        // Comes before the output check, so that warnings printed while the back end is let go are
        // seen too.
        Bridge::Use(nullptr);
        if constexpr (std::is_same_v<Side, JniSide>) {
            // -Xcheck:jni's verdict on what the case did.
            EXPECT_EQ(JniBackend::JvmOutput().find("WARNING"), std::string::npos) << JniBackend::JvmOutput();
        }
    }
    Class Probe() const { return Class::Find("enginetest.Probe"); }
};

#if FENWIX_WITH_JNI
using Sides = ::testing::Types<StandInSide, JniSide>;
#else
using Sides = ::testing::Types<StandInSide>;
#endif
// Every TYPED_TEST below runs once per listed side. The fixture is a template base there, which is
// why the bodies must write this->Probe() for the name to be found.
TYPED_TEST_SUITE(JavaBridge, Sides, SideNames);

} // namespace

TYPED_TEST(JavaBridge, OverloadsAreChosenByArgumentCountAndType) {
    Class probe = this->Probe();
    Object callback = MakeProxy("enginetest.Callback", [](std::string_view, auto) { return Value(); });
    // The Java method returns the parameter list of the overload that ran, so comparing the text
    // shows which one was picked. Value::Short(2), for instance, must come back as "int".
    struct Case {
        const char* name;
        std::vector<Value> args;
        const char* chosen;
    };
    const std::vector<Case> cases = {
        {"int", {3}, "int"},
        {"long", {Value::Long(3)}, "long"},
        {"double", {2.5}, "double"},
        {"float widens to double", {2.5f}, "double"},
        {"short widens to int", {Value::Short(2)}, "int"},
        {"char widens to int", {Value::Char(u'c')}, "int"},
        {"bool", {true}, "boolean"},
        {"text", {"x"}, "String"},
        {"boxed int", {Box(3)}, "Integer"},
        // Like Java: a box goes to Object before it would be unboxed.
        {"boxed long", {Box(Value::Long(3))}, "Object"},
        {"proxy", {callback}, "Callback"},
        {"plain object", {probe.GetStatic("current")}, "Object"},
        {"two ints", {1, 2}, "int,int"},
        {"text and int", {"a", 2}, "String,int"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe.CallStaticWith("kind", c.args).AsString(), c.chosen);
    }

    // Each text is a fragment of the expected message, and it separates too many matching
    // overloads from none at all.
    const std::vector<std::pair<std::vector<Value>, const char*>> refused = {
        {{Value()}, "ambiguous"},          // String, Integer, Callback all take null
        {{"a", "b"}, "no static method"},  // no (String, String)
        {{}, "no static method"},
        {{1, 2, 3}, "no static method"},
    };
    for (const auto& [args, text] : refused) {
        SCOPED_TRACE(text);
        try {
            probe.CallStaticWith("kind", args);
            // Records the failure without leaving the loop, so the remaining argument lists are
            // still tried.
            ADD_FAILURE() << "no error for " << args.size() << " arguments";
        } catch (const BridgeError& e) {
            EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
        }
    }
}

TYPED_TEST(JavaBridge, ResultsKeepTheirJavaTypes) {
    Class probe = this->Probe();
    Value boxed = probe.CallStatic("boxed");
    EXPECT_TRUE(boxed.IsBoxed());
    // A boxed result stays marked as boxed, yet AsInt reads straight through the box.
    EXPECT_EQ(boxed.AsInt(), 7);
    EXPECT_TRUE(probe.CallStatic("nothing").IsNull());
    Value no = probe.CallStatic("no");
    // The kind is checked as well as the value, so a false that arrived as the integer 0 or as
    // null would fail.
    EXPECT_EQ(no.GetKind(), Kind::Boolean);
    EXPECT_FALSE(no.AsBool());
    // The low 32 bits of this number are all zero, so a result cut to an int would read 0.
    EXPECT_EQ(probe.CallStatic("big").AsLong(), 1LL << 40);
    // A third has no exact binary form, so plain equality holds only if the float arrives with its
    // bits unchanged.
    EXPECT_EQ(probe.CallStatic("third").AsFloat(), 1.0f / 3.0f);
    EXPECT_TRUE(probe.CallStatic("twoTexts", "a", "b").IsNull());
    // Reading a result as another kind throws; the number 7 is not turned into the text "7".
    EXPECT_THROW(probe.CallStatic("boxed").AsString(), BridgeError);
    EXPECT_THROW(probe.CallStatic("big").AsInt(), BridgeError);  // no narrowing on the way out
}

TYPED_TEST(JavaBridge, TextsCrossUnchanged) {
    Class probe = this->Probe();
    // JNI's modified UTF-8 differs from standard UTF-8 in two places covered here: characters
    // beyond the BMP, such as the clef's four bytes, and an embedded NUL. The length 10 is 3 + 1 +
    // 6; without it the string would stop at "nul".
    const std::vector<std::string> texts = {
        "", "plain", "h\xC3\xA9llo \xE2\x98\x83", "clef \xF0\x9D\x84\x9E beyond the BMP", std::string("nul\0inside", 10),
    };
    for (const auto& text : texts) {
        EXPECT_EQ(probe.CallStatic("echo", text).AsString(), text);
    }
}

TYPED_TEST(JavaBridge, ObjectsConstructorsAndStaticFields) {
    Class probe = this->Probe();
    // The JVM lives as long as the process: put the fields back for the cases after this one.
    struct Restore {
        // Must stay the first member, because the initializers after it read the old field values
        // through it.
        Class probe;
        Value counter = probe.GetStatic("counter"), label = probe.GetStatic("label"), current = probe.GetStatic("current");
        // Runs when the test body is left, also by an exception, and before TearDown removes the
        // back end that these calls need.
        ~Restore() {
            probe.SetStatic("counter", counter);
            probe.SetStatic("label", label);
            probe.SetStatic("current", current);
        }
    } restore{probe};
    EXPECT_EQ(probe.Name(), "enginetest.Probe");
    // The two-argument constructor repeats its text, "ab" three times giving "ababab", which
    // proves that both arguments arrived.
    Object made = probe.New("ab", 3);
    EXPECT_EQ(made.Call("name").AsString(), "ababab");
    EXPECT_EQ(probe.New("solo").Call("greet", "you").AsString(), "solo greets you");
    EXPECT_EQ(made.GetClass().Name(), "enginetest.Probe");

    Object current = probe.GetStatic("current").AsObject();
    EXPECT_EQ(current.Call("name").AsString(), "current");
    // The two reads of the field are separate calls, so IsSame has to compare the Java objects and
    // not the handles holding them.
    EXPECT_TRUE(current.IsSame(probe.GetStatic("current").AsObject()));
    EXPECT_FALSE(current.IsSame(made));

    EXPECT_EQ(probe.GetStatic("counter").AsInt(), 1);
    probe.SetStatic("counter", 41);
    EXPECT_EQ(probe.GetStatic("counter").AsInt(), 41);
    probe.SetStatic("label", "changed");
    EXPECT_EQ(probe.GetStatic("label").AsString(), "changed");
    probe.SetStatic("current", made);
    EXPECT_EQ(probe.GetStatic("current").AsObject().Call("name").AsString(), "ababab");
    // An unknown field is reported as a BridgeError, like an unknown method, whereas an unknown
    // class gives a JavaException.
    EXPECT_THROW(probe.GetStatic("missing"), BridgeError);
}

TYPED_TEST(JavaBridge, JavaErrorsBecomeExceptionsWithTheJavaMessage) {
    Class probe = this->Probe();
    try {
        probe.CallStatic("fail", "the sdk said no");
        // FAIL returns from the test at once, so nothing after the catch runs if the exception is
        // missing.
        FAIL() << "no exception";
    } catch (const JavaException& e) {
        EXPECT_EQ(e.JavaClass(), "java.lang.IllegalStateException");
        EXPECT_EQ(e.JavaMessage(), "the sdk said no");
        EXPECT_STREQ(e.what(), "java.lang.IllegalStateException: the sdk said no");
    }
    // The bridge works on after a Java exception.
    EXPECT_EQ(probe.CallStatic("echo", "after").AsString(), "after");

    try {
        Class::Find("enginetest.Missing");
        FAIL() << "no exception";
    } catch (const JavaException& e) {
        EXPECT_EQ(e.JavaClass(), "java.lang.NoClassDefFoundError");
        // The dotted name is expected on both sides, although JNI itself looks classes up with
        // slashes.
        EXPECT_EQ(e.JavaMessage(), "enginetest.Missing");
    }
    // A wrong interface name fails when the proxy is made, not at its first call.
    EXPECT_THROW(MakeProxy("enginetest.NoSuchInterface", [](auto, auto) { return Value(); }), JavaException);
    EXPECT_THROW(probe.CallStatic("noSuchMethod"), BridgeError);
    // Default-constructed handles refer to nothing, and a call on one has its own exception type.
    EXPECT_THROW(Object().Call("name"), NullObjectError);
    EXPECT_THROW(Class().CallStatic("echo", "x"), NullObjectError);
}

TYPED_TEST(JavaBridge, ProxiesAreCalledOnJavaThreads) {
    // Guards the map and the set, since the handler may run on several Java threads at once.
    std::mutex mutex;
    std::map<int, std::string> got;
    std::set<std::thread::id> threads;
    // The handler holds references to the locals above, so the Java method must have finished its
    // threads by the time it returns. The checks that follow rely on this too.
    Object callback = MakeProxy("enginetest.Callback", [&](std::string_view method, std::span<const Value> args) {
        EXPECT_EQ(method, "onReceiveValue");
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_TRUE(args[0].IsBoxed());  // an interface call hands primitives over boxed
        got[args[0].AsInt()] = args[1].AsString();
        threads.insert(std::this_thread::get_id());
        return Value();
    });
    this->Probe().CallStatic("callOnThreads", callback, 4);
    std::lock_guard<std::mutex> lock(mutex);
    // An argument of 4 means one call from each thread, numbered 0 to 3, with the text "v" and
    // that number.
    EXPECT_EQ(got, (std::map<int, std::string>{{0, "v0"}, {1, "v1"}, {2, "v2"}, {3, "v3"}}));
    EXPECT_EQ(threads.size(), 4u);
    // The calling thread must not be among them, so no call was simply run in place.
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TYPED_TEST(JavaBridge, AFailingProxyIsLoggedAndAnswersZero) {
    ConsoleCapture console;
    Class probe = this->Probe();
    // The return type is spelled out because the int returned below would otherwise be deduced,
    // and the handler has to give a Value.
    Object asks = MakeProxy("enginetest.Callback", [&](std::string_view, std::span<const Value> args) -> Value {
        if (args[0].AsString() == "fail") {
            throw std::runtime_error("handler broke");
        }
        // The handler may call back into Java from the Java thread it runs on.
        return static_cast<int>(probe.CallStatic("echo", args[0]).AsString().size());
    });
    // The answer is the length of the echoed text, 4 for "four", so success cannot be mistaken for
    // the 0 that a failed handler gives.
    EXPECT_EQ(probe.CallStatic("ask", asks, "four").AsInt(), 4);
    // The handler's exception neither reaches this caller nor ends the test; it is seen only as
    // the zero and the single logged error.
    EXPECT_EQ(probe.CallStatic("ask", asks, "fail").AsInt(), 0);
    EXPECT_EQ(console.Count(LogType::Error, "handler broke"), 1u);
}
