/*
 * Decides which Java overload a call means and converts its arguments to suit. JavaType::FromName
 * sorts a type name into a shape and a primitive kind, and Score uses these to rate one argument
 * against one parameter. Pick adds up the scores for each candidate with the right number of
 * parameters, and the lowest total wins. Coerce then suits arguments that Score has accepted,
 * since it narrows without a range check. No state is kept between calls, and the only thing asked
 * of the back end is how an object's class relates to a parameter type.
 */
#include "fenwix/engine/java/detail/Resolve.h"

#include <limits>

namespace Engine::Java::Detail {

namespace {

struct Named {
    std::string_view primitive;
    std::string_view box;
    Kind kind;
};
constexpr Named kPrimitives[] = {
    {"boolean", "java.lang.Boolean", Kind::Boolean}, {"byte", "java.lang.Byte", Kind::Byte},
    {"char", "java.lang.Character", Kind::Char},     {"short", "java.lang.Short", Kind::Short},
    {"int", "java.lang.Integer", Kind::Int},         {"long", "java.lang.Long", Kind::Long},
    {"float", "java.lang.Float", Kind::Float},       {"double", "java.lang.Double", Kind::Double},
};

// Steps of Java's widening primitive conversion from `from` to `to`, or -1.
int Widening(Kind from, Kind to) {
    // Equal kinds return before the ranks are read, so boolean to boolean is 0 although boolean
    // has no rank.
    if (from == to) {
        return 0;
    }
    // byte < short < int < long < float < double; char joins at int.
    auto rank = [](Kind k) {
        switch (k) {
        case Kind::Byte: return 1;
        case Kind::Short: return 2;
        case Kind::Char: return 2;
        case Kind::Int: return 3;
        case Kind::Long: return 4;
        case Kind::Float: return 5;
        case Kind::Double: return 6;
        default: return -1;
        }
    };
    int a = rank(from);
    int b = rank(to);
    // Byte to char has a rising rank (1 to 2) but is not a widening in Java, so char is refused as
    // a target. Int to double passes and returns 6 - 3 = 3.
    if (a < 0 || b < 0 || b <= a || to == Kind::Char || (from == Kind::Char && to == Kind::Short)) {
        return -1;
    }
    return b - a;
}

// Meant for primitive kinds only; a text or null would also come out true. Boolean and Character
// are left out because their boxes do not extend java.lang.Number.
bool IsNumeric(Kind k) { return k != Kind::Boolean && k != Kind::Char; }

// Reference types every box, text or object may be passed as.
bool IsGeneralSupertype(const std::string& name) {
    return name == "java.io.Serializable" || name == "java.lang.Comparable";
}

// These fit between the other scores of Score: exact 0, widening 11 to 15, boxing 20, supertype
// 30, Object 40, unboxing from 45. Changing one can change which overload wins.
constexpr int kSupertype = 30;
constexpr int kAnyObject = 40;

} // namespace

JavaType JavaType::FromName(std::string_view name) {
    JavaType t;
    t.name = std::string(name);
    if (name == "void") {
        t.shape = Shape::Void;
        t.kind = Kind::Null;
        return t;
    }
    if (name == "java.lang.String") {
        t.shape = Shape::String;
        t.kind = Kind::String;
        return t;
    }
    for (const auto& p : kPrimitives) {
        if (name == p.primitive) {
            t.shape = Shape::Primitive;
            t.kind = p.kind;
            return t;
        }
        if (name == p.box) {
            t.shape = Shape::Box;
            t.kind = p.kind;
            return t;
        }
    }
    // A name not matched above keeps the defaults, a reference type of kind Object. The name is
    // not checked here, so a misspelt class also ends up as a reference.
    return t;
}

int Score(const JavaType& param, const Value& arg, const Assignability& objects) {
    using Shape = JavaType::Shape;
    const Kind k = arg.GetKind();
    if (param.shape == Shape::Void) {
        return -1;
    }
    if (k == Kind::Null) {
        if (param.shape == Shape::Primitive) {
            return -1;
        }
        // Null fits a text, a box or another class equally at 30, and Object at 40. With f(Object)
        // and f(String) the String one wins; f(Integer) and f(String) tie and Pick throws.
        return param.IsObjectClass() ? kAnyObject : kSupertype;
    }
    if (arg.IsPrimitive()) {
        switch (param.shape) {
        case Shape::Primitive: {
            int steps = Widening(k, param.kind);
            if (steps < 0) {
                return -1;
            }
            // Like Java, a box goes to a supertype (Number, Object) before it is unboxed.
            if (arg.IsBoxed()) {
                return 45 + steps;
            }
            // A plain int scores 0 for int, 11 for long and 13 for double, so the nearest wider
            // type is preferred.
            return steps == 0 ? 0 : 10 + steps;
        }
        case Shape::Box:
            // Boxes do not widen: an int fits java.lang.Integer but not java.lang.Long.
            if (param.kind != k) {
                return -1;
            }
            return arg.IsBoxed() ? 0 : 20;
        case Shape::String: return -1;
        default:
            if (param.IsObjectClass()) {
                return kAnyObject;
            }
            if ((param.name == "java.lang.Number" && IsNumeric(k)) || IsGeneralSupertype(param.name)) {
                return kSupertype;
            }
            return -1;
        }
    }
    if (k == Kind::String) {
        switch (param.shape) {
        case Shape::String: return 0;
        case Shape::Reference:
            if (param.IsObjectClass()) {
                return kAnyObject;
            }
            return param.name == "java.lang.CharSequence" || IsGeneralSupertype(param.name) ? kSupertype : -1;
        default: return -1;
        }
    }
    // An object.
    if (param.shape == Shape::Primitive) {
        return -1;
    }
    if (param.IsObjectClass()) {
        return kAnyObject;
    }
    // Only the back end knows the class hierarchy, so it is asked last, once the answers that
    // follow from the parameter alone are used up.
    int fit = objects.Assignable(arg.AsObject(), param);
    if (fit < 0) {
        return -1;
    }
    return fit == 0 ? 0 : kSupertype;
}

size_t Pick(std::span<const std::vector<JavaType>* const> candidates, std::span<const Value> args,
            const Assignability& objects, const std::function<std::string()>& what) {
    // An index past the end means nothing has fitted yet, which also covers an empty candidate
    // list.
    size_t best = candidates.size();
    int bestScore = std::numeric_limits<int>::max();
    bool tie = false;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const auto& params = *candidates[i];
        if (params.size() != args.size()) {
            continue;
        }
        int total = 0;
        // Stops at the first argument that does not fit. Scores are summed over the arguments, so
        // for two ints (int, Integer) at 20 beats (long, long) at 22.
        for (size_t a = 0; a < args.size() && total >= 0; ++a) {
            int s = Score(params[a], args[a], objects);
            total = s < 0 ? -1 : total + s;
        }
        if (total < 0) {
            continue;
        }
        if (total < bestScore) {
            best = i;
            bestScore = total;
            // A better candidate clears a tie among worse ones; only a tie at the final best score
            // is an error.
            tie = false;
        } else if (total == bestScore) {
            tie = true;
        }
    }
    if (best == candidates.size()) {
        std::string known;
        for (const auto* c : candidates) {
            known += (known.empty() ? "" : ", ") + DescribeParams(*c);
        }
        throw BridgeError("Java: no " + what() + " takes " + DescribeArgs(args) +
                          (known.empty() ? std::string(" (none of that name)") : " (there are " + known + ")"));
    }
    if (tie) {
        throw BridgeError("Java: " + what() + " is ambiguous for " + DescribeArgs(args) +
                          "; box an argument or pass a narrower type");
    }
    return best;
}

Value Coerce(const JavaType& param, const Value& arg) {
    using Shape = JavaType::Shape;
    if (param.shape == Shape::Primitive || param.shape == Shape::Box) {
        // Each conversion builds a fresh unboxed value, so a boxed int given to an int parameter
        // loses its box here and is boxed again only for a box parameter.
        Value v;
        switch (param.kind) {
        case Kind::Boolean: v = Value(arg.AsBool()); break;
        // Score lets nothing but a byte reach a byte parameter, and only byte or short reach a
        // short one, so after Pick these casts lose no digits.
        case Kind::Byte: v = Value::Byte(static_cast<std::int8_t>(arg.AsInt())); break;
        case Kind::Char: v = Value::Char(arg.AsChar()); break;
        case Kind::Short: v = Value::Short(static_cast<std::int16_t>(arg.AsInt())); break;
        case Kind::Int: v = Value(arg.AsInt()); break;
        case Kind::Long: v = Value::Long(arg.AsLong()); break;
        case Kind::Float: v = Value(arg.AsFloat()); break;
        case Kind::Double: v = Value(arg.AsDouble()); break;
        default: return arg;
        }
        return param.shape == Shape::Box ? Box(v) : v;
    }
    // A parameter such as Object or Number cannot take a bare primitive; texts, objects and null
    // pass unchanged.
    return arg.IsPrimitive() ? Box(arg) : arg;
}

std::string DescribeArgs(std::span<const Value> args) {
    std::string out = "(";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) {
            out += ", ";
        }
        const Value& a = args[i];
        out += a.IsBoxed() ? "boxed " + std::string(KindName(a.GetKind())) : std::string(KindName(a.GetKind()));
    }
    return out + ")";
}

std::string DescribeParams(const std::vector<JavaType>& params) {
    std::string out = "(";
    for (size_t i = 0; i < params.size(); ++i) {
        out += (i ? ", " : "") + params[i].name;
    }
    return out + ")";
}

} // namespace Engine::Java::Detail
