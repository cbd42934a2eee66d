#include "script/js_compare.h"

#include <cstring>

#include "core/value/js_to_number.h"
#include "script/js_convert.h"

namespace {

enum class Type { Undefined, Null, Boolean, Number, String, Object, Other };

Type TypeOf(const ScriptValue* v) {
    switch (v->Kind()) {
        case KIND_UNDEFINED:
        case KIND_UNSET: return Type::Undefined;
        case KIND_NULL: return Type::Null;
        case KIND_BOOL: return Type::Boolean;
        case KIND_REAL:
        case KIND_INT32:
        case KIND_INT64: return Type::Number;
        case KIND_STRING: return Type::String;
        case KIND_OBJECT: return Type::Object;
        default: return Type::Other;
    }
}

double NumberOf(const ScriptValue* v) {
    switch (v->Kind()) {
        case KIND_INT32: return v->v32;
        case KIND_INT64: return static_cast<double>(v->v64);
        default: return v->real;
    }
}

const char* TextOf(const ScriptValue* v) {
    const char* t = ScriptValue_GetString(v);
    return t != nullptr ? t : "";
}

// ToNumber of a primitive (never runs script code).
double PrimitiveNumber(const ScriptValue* v) { return JS_ToNumberValue(v); }

}  // namespace

int JS_LessThan(const ScriptValue* x, const ScriptValue* y, bool leftFirst) {
    ScriptValue px = ScriptValue::Undefined();
    ScriptValue py = ScriptValue::Undefined();
    int answer;
    if (leftFirst) {
        answer = F_JS_ToPrimitive(&px, x, KIND_REAL);
        if (answer == 0) answer = F_JS_ToPrimitive(&py, y, KIND_REAL);
    } else {
        answer = F_JS_ToPrimitive(&py, y, KIND_REAL);
        if (answer == 0) answer = F_JS_ToPrimitive(&px, x, KIND_REAL);
    }
    int result = 0;
    if (answer != 0) {
        // A conversion that failed without a throw compares as undefined.
        result = answer == 2 ? 2 : 3;
    } else if (px.Kind() == KIND_STRING && py.Kind() == KIND_STRING) {
        result = std::strcmp(TextOf(&px), TextOf(&py)) < 0 ? 1 : 0;
    } else {
        const double a = PrimitiveNumber(&px);
        const double b = PrimitiveNumber(&py);
        result = a != a || b != b ? 3 : (a < b ? 1 : 0);
    }
    ScriptValue_Free(&px);
    ScriptValue_Free(&py);
    return result;
}

int JS_LooseEquals(const ScriptValue* x, const ScriptValue* y) {
    const Type tx = TypeOf(x);
    const Type ty = TypeOf(y);
    if (tx == ty) return JS_StrictEquals(x, y) ? 1 : 0;
    if ((tx == Type::Undefined && ty == Type::Null) || (tx == Type::Null && ty == Type::Undefined)) return 1;
    if ((tx == Type::Number && ty == Type::String) || (tx == Type::String && ty == Type::Number)) {
        return PrimitiveNumber(x) == PrimitiveNumber(y) ? 1 : 0;
    }
    if (tx == Type::Boolean || ty == Type::Boolean) {
        const ScriptValue nx = tx == Type::Boolean ? ScriptValue::Real(x->real) : *x;
        const ScriptValue ny = ty == Type::Boolean ? ScriptValue::Real(y->real) : *y;
        return JS_LooseEquals(&nx, &ny);
    }
    if ((tx == Type::Number || tx == Type::String) && ty == Type::Object) {
        ScriptValue p = ScriptValue::Undefined();
        const int answer = F_JS_ToPrimitive(&p, y, KIND_UNDEFINED);
        const int result = answer == 2 ? 2 : answer == 0 ? JS_LooseEquals(x, &p) : 0;
        ScriptValue_Free(&p);
        return result;
    }
    if (tx == Type::Object && (ty == Type::Number || ty == Type::String)) return JS_LooseEquals(y, x);
    return 0;
}

bool JS_StrictEquals(const ScriptValue* x, const ScriptValue* y) {
    const Type tx = TypeOf(x);
    if (tx != TypeOf(y)) return false;
    switch (tx) {
        case Type::Undefined:
        case Type::Null: return true;
        case Type::Number: return NumberOf(x) == NumberOf(y);
        case Type::Boolean: return (x->real != 0.0) == (y->real != 0.0);
        case Type::String: return std::strcmp(TextOf(x), TextOf(y)) == 0;
        case Type::Object: return x->obj == y->obj;
        default: return x->Kind() == y->Kind() && x->v64 == y->v64;
    }
}
