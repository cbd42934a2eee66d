// The layer Quasivex's routines are written in. A routine reads like the game's own
// code and calls the runtime through the doors compiled code uses:
//
//   QSL_SCRIPT(scr_utils_maths_map) {
//       self[iv::percent] = (arg(0) - arg(3)) / (arg(4) - arg(3));
//       return call(fn::lerp, arg(1), arg(2), self[iv::percent]);
//   }
//
//   QSL_EVENT(obj_manager_audio, Step) {
//       if (global[gv::volume_sfx] > 0.5) call(fn::draw_set_colour, c_white);
//       for (auto _ : with(obj::player)) self[bv::x] = 10;
//   }
//
// QSL_SCRIPT and QSL_EVENT define the routine under its exact name
// (qsl_Script_<script>, qsl_Object_<object>_<event>_<n>), register {name, routine}
// for the game's routine table and give it a scratch value of its own (undefined
// at the start, released at exit). Script bodies answer the script's result
// (`return {}` leaves the real 0 the caller put there); event bodies answer nothing.
//
// Names (game_names.h and game_assets.h, made from the inventory): fn:: builtins,
// gv:: globals, iv:: instance variables, bv:: the runner's builtin variables, scr::
// scripts (each called by that name and, as a value, its script index), the asset
// indexes spr::, obj::, snd::, bck::, rm::, pth::, shd::, agrp::, and the runner's
// constants (c_white, fa_center, vk_enter, ...) under their own names.
//
// Values compare as compiled code compares (CompareValues within the runtime's
// epsilon; a pair of unrelated kinds compares as "greater"); `if (v)` is the
// runtime's truth: a real above 0.5, an integer above 0, the string "true".
// Game variables holding arrays are indexed `self[iv::grid][i][j]` (row, column),
// with the runtime's copy-on-write.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/code/code_source.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/variable_access.h"
#include "core/value/string_append.h"
#include "core/value/value.h"
#include "core/vm/vm_quit.h"
#include "core/vm/with_iterator.h"
#include "game_tables.h"
#include "qsl_handles.h"
#include "runner/loader/compiled_game_link.h"
#include "runner/world/script.h"

namespace qsl {

// ---- Values -------------------------------------------------------------------

class ValueElement;

// A value the routine owns: released when it goes out of scope.
class Value {
public:
    Value() : v_(ScriptValue::Real(0.0)) {}
    Value(double d) : v_(ScriptValue::Real(d)) {}
    Value(int32_t i) : v_(ScriptValue::Real(static_cast<double>(i))) {}
    // A script as a value: its index in the script table.
    Value(ScriptFn script) : Value(script.index) {}
    // true and false are the reals 1 and 0, as the script's constants are.
    Value(bool b) : v_(ScriptValue::Real(b ? 1.0 : 0.0)) {}
    Value(const char* text) : v_(ScriptValue::Undefined()) { ScriptValue_NewString(&v_, text); }
    // A copy of a value someone else keeps.
    explicit Value(const ScriptValue& other) { ScriptValue_CopyNew(&v_, &other); }
    Value(const Value& other) { ScriptValue_CopyNew(&v_, &other.v_); }
    Value(Value&& other) noexcept { MoveRaw(&v_, &other.v_); }
    ~Value() {
        if (ScriptValue_HoldsRecord(v_.kind)) ScriptValue_Free(&v_);
    }
    Value& operator=(const Value& other) {
        ScriptValue_Copy(&v_, &other.v_);
        return *this;
    }
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            ScriptValue_Free(&v_);
            MoveRaw(&v_, &other.v_);
        }
        return *this;
    }

    static Value Undefined() { return Adopt(ScriptValue::Undefined()); }
    // Takes over a value that already carries its references (an operator's answer).
    static Value Adopt(ScriptValue content) {
        Value v;
        v.v_ = content;
        return v;
    }

    ScriptValue* raw() { return &v_; }
    const ScriptValue* raw() const { return &v_; }
    bool IsReal() const { return (v_.kind & KIND_MASK) == KIND_REAL; }
    // The number it stands for (reals, booleans, integers; anything else 0).
    double Number() const { return ScriptValue_NumberOf(&v_); }
    // Moves the content into `target`, releasing what the target held.
    void MoveTo(ScriptValue* target) {
        if (ScriptValue_HoldsRecord(target->kind)) ScriptValue_Free(target);
        MoveRaw(target, &v_);
    }

    // The runtime's truth: a real (or boolean) above 0.5, an integer above 0, the
    // string "true"; undefined is false; an array or a pointer stops the game.
    explicit operator bool() const {
        if (IsReal()) return v_.real > 0.5;
        return TruthOf(&v_);
    }

    // An element of the array this value holds: `v[i]` (row 0), `v[i][j]` (row i,
    // column j). Reading a missing element gives 0 (and the runtime's report);
    // writing makes this value an array and takes its own copy of a shared one.
    inline ValueElement operator[](int32_t index);

    Value& operator+=(const Value& other);
    Value& operator-=(const Value& other);
    Value& operator*=(const Value& other);
    Value& operator/=(const Value& other);
    Value& operator++() { return *this += 1; }
    Value& operator--() { return *this -= 1; }
    Value operator++(int) {
        Value before = *this;
        *this += 1;
        return before;
    }
    Value operator--(int) {
        Value before = *this;
        *this -= 1;
        return before;
    }

    static bool TruthOf(const ScriptValue* v);

private:
    // `to` holds nothing; `from` is left the real 0. An array owned through `from`
    // is owned through `to` afterwards.
    // (Copied in halves: a value just written field by field, as a builtin writes
    // its result, is then read as written rather than waited for as one load.)
    static void MoveRaw(ScriptValue* to, ScriptValue* from) {
        to->v64 = from->v64;
        to->flags = from->flags;
        to->kind = from->kind;
        if ((to->kind & KIND_MASK) == KIND_ARRAY && to->arr != nullptr && to->arr->owner == from) to->arr->owner = to;
        from->kind = KIND_REAL;  // holds nothing now (its payload is left as it was)
    }

    ScriptValue v_;
};

inline Value operator+(const Value& a, const Value& b) {
    if (a.IsReal() && b.IsReal()) return Value(a.raw()->real + b.raw()->real);
    return Value::Adopt(*a.raw() + *b.raw());
}
inline Value operator-(const Value& a, const Value& b) {
    if (a.IsReal() && b.IsReal()) return Value(a.raw()->real - b.raw()->real);
    return Value::Adopt(*a.raw() - *b.raw());
}
inline Value operator*(const Value& a, const Value& b) {
    if (a.IsReal() && b.IsReal()) return Value(a.raw()->real * b.raw()->real);
    Value r(a);
    *r.raw() *= *b.raw();
    return r;
}
inline Value operator/(const Value& a, const Value& b) {
    if (a.IsReal() && b.IsReal()) return Value(a.raw()->real / b.raw()->real);
    Value r(a);
    *r.raw() /= *b.raw();
    return r;
}
inline Value operator-(const Value& a) { return Value(0.0) - a; }
// Two reals update in place, and so does a text onto a text this value alone holds;
// any other pair goes through the operator.
inline Value& Value::operator+=(const Value& other) {
    if (IsReal() && other.IsReal()) {
        v_.real += other.v_.real;
        return *this;
    }
    // A text this value alone holds grows where it is (a join in a loop stays linear).
    if (ScriptValue_AppendString(&v_, &other.v_)) return *this;
    return *this = *this + other;
}
inline Value& Value::operator-=(const Value& other) {
    if (IsReal() && other.IsReal()) {
        v_.real -= other.v_.real;
        return *this;
    }
    return *this = *this - other;
}
inline Value& Value::operator*=(const Value& other) {
    if (IsReal() && other.IsReal()) {
        v_.real *= other.v_.real;
        return *this;
    }
    return *this = *this * other;
}
inline Value& Value::operator/=(const Value& other) {
    if (IsReal() && other.IsReal()) {
        v_.real /= other.v_.real;
        return *this;
    }
    return *this = *this / other;
}
// The remainder with the sign of the left operand (5 mod 2 = 1, -1 mod 2 = -1).
inline Value mod(const Value& a, const Value& b) { return Value(__builtin_fmod(a.Number(), b.Number())); }
// Whole part toward zero (a flag's or an index's whole part).
inline int32_t whole(const Value& a) { return static_cast<int32_t>(a.Number()); }

// Comparison as compiled code compares: CompareValues within the runtime's epsilon
// (reals in single precision, strings byte-wise, so by code point; any other pair
// of kinds, a real against a string or undefined included, compares as greater).
inline int32_t compare(const Value& a, const Value& b) {
    return CompareValues(a.raw(), b.raw(), ValueSettings.MathEpsilon);
}
inline bool operator==(const Value& a, const Value& b) { return compare(a, b) == 0; }
inline bool operator!=(const Value& a, const Value& b) { return compare(a, b) != 0; }
inline bool operator<(const Value& a, const Value& b) { return compare(a, b) < 0; }
inline bool operator<=(const Value& a, const Value& b) { return compare(a, b) <= 0; }
inline bool operator>(const Value& a, const Value& b) { return compare(a, b) > 0; }
inline bool operator>=(const Value& a, const Value& b) { return compare(a, b) >= 0; }

// A third index on an array element: arrays have two dimensions.
void ThirdIndex();

// The combined index of an array element: row 0 for one index, row * 32000 +
// column for two.
inline int32_t ElementIndex(int32_t row, int32_t column) { return row * ARRAY_ROW_STRIDE + column; }

// An element of an array a routine's Value holds (Value::operator[]).
class ValueElement {
public:
    ValueElement(Value* holder, int32_t index, bool second) : holder_(holder), index_(index), second_(second) {}
    operator Value() const { return Get(); }
    Value Get() const {
        Value out;
        ScriptValue_ArrayGet(out.raw(), holder_->raw(), index_);
        return out;
    }
    const ValueElement& operator=(const Value& value) const {
        ScriptValue_ArraySet(holder_->raw(), value.raw(), index_);
        return *this;
    }
    const ValueElement& operator=(const ValueElement& other) const { return *this = other.Get(); }
    const ValueElement& operator+=(const Value& value) const { return *this = Get() + value; }
    const ValueElement& operator-=(const Value& value) const { return *this = Get() - value; }
    // The column of the row this element's index named.
    ValueElement operator[](int32_t column) const;
    explicit operator bool() const { return static_cast<bool>(Get()); }

private:
    Value* holder_;
    int32_t index_;
    bool second_;
};

ValueElement Value::operator[](int32_t index) { return ValueElement(this, index, false); }
inline ValueElement ValueElement::operator[](int32_t column) const {
    if (second_) ThirdIndex();
    return ValueElement(holder_, ElementIndex(index_, column), true);
}

// ---- Quit ---------------------------------------------------------------------

namespace detail {
// A quit signal came: once the frame loop has had its chance to end the run (a
// tenth of a second), the run ends here (Runner_ExitOnQuitSignal).
void QuitSignalled();
}  // namespace detail

// A line said on the message console if a quit signal ends the run inside the game's
// code while it is set (null or empty: none): what a routine cut short leaves behind
// (the load of the save data says the files stay as they were). Set and cleared by
// the routine itself.
void SetQuitNote(const char* line);

// The quit check of compiled code, after every builtin and script call and at every
// pass of a `with` loop, so a routine's long loop ends soon after a quit signal. It
// ends nothing while the frame loop can still end the run between steps.
inline void QuitCheck() {
    if (PlatformEvents_QuitSignalCaught != 0) [[unlikely]]
        detail::QuitSignalled();
}

// ---- Variables ----------------------------------------------------------------

// A variable of one instance (or of the global object), or one element of the
// array it holds: reads give a copy, writes go through the variable's setter for
// builtin variables and through the array's copy-on-write for elements.
class VarRef {
public:
    VarRef(CInstance* instance, int32_t id, int32_t index) : instance_(instance), id_(id), index_(index) {}
    operator Value() const { return Get(); }
    Value Get() const {
        Value out;
        Variable_GetValue(instance_, id_, index_, out.raw());
        return out;
    }
    // Reads the variable into a value that holds nothing.
    void ReadInto(ScriptValue* out) const { Variable_GetValue(instance_, id_, index_, out); }
    const VarRef& operator=(const Value& value) const {
        Variable_SetValue(instance_, id_, index_, value.raw());
        return *this;
    }
    const VarRef& operator=(const VarRef& other) const { return *this = other.Get(); }
    // Compiled add-assign: reals add; a string gets a string appended; a number
    // onto a string stops the game ("unable to add a number to string"); a left
    // operand of any other kind is left as it is.
    const VarRef& operator+=(const Value& value) const;
    const VarRef& operator-=(const Value& value) const { return *this = Get() - value; }
    const VarRef& operator*=(const Value& value) const { return *this = Get() * value; }
    const VarRef& operator/=(const Value& value) const { return *this = Get() / value; }
    // x++ and x-- (the statement forms): add or take 1 as += and -= do.
    const VarRef& operator++() const { return *this += 1; }
    const VarRef& operator--() const { return *this -= 1; }
    Value operator++(int) const {
        Value before = Get();
        *this += 1;
        return before;
    }
    Value operator--(int) const {
        Value before = Get();
        *this -= 1;
        return before;
    }
    explicit operator bool() const { return static_cast<bool>(Get()); }

    // `grid[i]` is element i of row 0; `grid[i][j]` row i, column j.
    VarRef operator[](int32_t index) const {
        if (index_ == ARRAY_INDEX_NONE) return VarRef(instance_, id_, index, 1);
        if (depth_ != 1) ThirdIndex();
        return VarRef(instance_, id_, ElementIndex(index_, index), 2);
    }
    VarRef operator[](const Value& index) const { return (*this)[whole(index)]; }
    VarRef operator[](const VarRef& index) const { return (*this)[whole(index.Get())]; }

private:
    VarRef(CInstance* instance, int32_t id, int32_t index, int8_t depth)
        : instance_(instance), id_(id), index_(index), depth_(depth) {}
    CInstance* instance_;
    int32_t id_;
    int32_t index_;
    int8_t depth_ = 0;  // indexes given: 0, 1 or 2
};

// The variables of the frame's self or other, followed as `with` moves them.
class InstanceScope {
public:
    explicit InstanceScope(CInstance* const* who) : who_(who) {}
    VarRef operator[](const GameVar& v) const { return VarRef(*who_, v.id(), ARRAY_INDEX_NONE); }
    VarRef operator[](const BuiltinVar& v) const { return VarRef(*who_, v.id(), ARRAY_INDEX_NONE); }
    VarRef operator[](const BuiltinElement& e) const { return VarRef(*who_, e.var->id(), e.index); }
    CInstance* get() const { return *who_; }

private:
    CInstance* const* who_;
};

// The global object's variables (global.name).
class GlobalScope {
public:
    VarRef operator[](const GameVar& v) const {
        return VarRef(Variable_InstanceOf(Variable.GlobalObject), v.id(), ARRAY_INDEX_NONE);
    }
};

// An instance selector from a value holding an object index or an instance id.
inline int32_t selector(const Value& v) { return static_cast<int32_t>(v.Number()); }

// Reads a variable of another instance or object (the first active instance of an
// object); when none is found the answer is undefined.
inline Value get(int32_t sel, const GameVar& v) {
    Value out = Value::Undefined();
    Variable_GetSlotOnSelector(sel, v.slot, ARRAY_INDEX_NONE, out.raw());
    return out;
}
inline Value get(int32_t sel, const BuiltinVar& v) {
    Value out = Value::Undefined();
    Variable_GetOnSelector(sel, v.id(), ARRAY_INDEX_NONE, out.raw());
    return out;
}
inline Value get(const Value& sel, const GameVar& v) { return get(selector(sel), v); }
inline Value get(const Value& sel, const BuiltinVar& v) { return get(selector(sel), v); }
// Writes a variable on every instance the selector names.
inline void set(int32_t sel, const GameVar& v, const Value& value) {
    Variable_SetSlotOnSelector(sel, v.slot, ARRAY_INDEX_NONE, value.raw());
}
inline void set(int32_t sel, const BuiltinVar& v, const Value& value) {
    Variable_SetOnSelector(sel, v.id(), ARRAY_INDEX_NONE, value.raw());
}
inline void set(const Value& sel, const GameVar& v, const Value& value) { set(selector(sel), v, value); }
inline void set(const Value& sel, const BuiltinVar& v, const Value& value) { set(selector(sel), v, value); }

// ---- With ---------------------------------------------------------------------

// `for (auto _ : with(selector)) {...}`: the block runs once for each instance
// the selector names (the last gathered first), each becoming self with the
// instance that ran the block as other; self and other are put back when the loop
// ends, also by a return or break inside it.
class WithRange {
public:
    WithRange(CInstance** self, CInstance** other, int32_t sel) : self_(self), other_(other) {
        count_ = WithIterator_Begin(&it_, self, other, sel);
    }
    ~WithRange() { WithIterator_End(&it_, self_, other_); }
    WithRange(const WithRange&) = delete;
    WithRange& operator=(const WithRange&) = delete;

    struct End {};
    // The instance a pass visits (`for (auto _ : with(...))` needs no name for it).
    struct Visit {
        explicit Visit(CInstance* visited) : instance(visited) {}
        ~Visit() {}  // not trivial: an unnamed use draws no unused-variable warning
        CInstance* instance;
    };
    class Iterator {
    public:
        Iterator(WithRange* range, bool done) : range_(range), done_(done) {}
        Visit operator*() const { return Visit(*range_->self_); }
        Iterator& operator++() {
            QuitCheck();
            done_ = !WithIterator_Next(&range_->it_, range_->self_);
            return *this;
        }
        bool operator!=(End) const { return !done_; }

    private:
        WithRange* range_;
        bool done_;
    };
    Iterator begin() { return Iterator(this, count_ <= 0); }
    End end() { return {}; }

private:
    WithIterator it_;
    CInstance** self_;
    CInstance** other_;
    int32_t count_;
};

namespace detail {
// Byte-wise three-way comparison of two texts.
constexpr int CompareText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}
// Whether the inventory's routine list holds the name (checked as a routine is
// defined): a binary search of the names in byte order.
constexpr bool IsRoutine(const char* name) {
    int low = 0;
    int high = game::ROUTINE_COUNT - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int order = CompareText(game::ROUTINE_NAMES_SORTED[middle], name);
        if (order == 0) return true;
        if (order < 0) {
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return false;
}

template <class T>
inline constexpr bool kIsValue = false;
template <>
inline constexpr bool kIsValue<Value> = true;

// The link's routine table (code-index order), set by the game's link when it makes
// the table; the source the table is asked from on first use.
extern const CompiledRoutineEntry* routineTable;
extern const CompiledRoutineEntry* (*routineTableSource)();
}  // namespace detail

inline CompiledScriptRoutine ScriptRoutine(int32_t code) {
    if (detail::routineTable == nullptr) detail::routineTable = detail::routineTableSource();
    return CompiledScript_FromRoutine(detail::routineTable[code].routine);
}

// ---- Frames -------------------------------------------------------------------

// What every routine body sees: self, other, global, its scratch value and the
// calls of builtins and scripts.
class Frame {
public:
    Frame(CInstance* selfInstance, CInstance* otherInstance, Value& scratchValue)
        : selfInstance_(selfInstance), otherInstance_(otherInstance), scratch(scratchValue) {}
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

protected:
    CInstance* selfInstance_;
    CInstance* otherInstance_;
    // A builtin that called this routine names itself again once it returns.
    BuiltinNameKeeper keepBuiltinName_;

public:
    InstanceScope self{&selfInstance_};
    InstanceScope other{&otherInstance_};
    GlobalScope global;
    Value& scratch;

    WithRange with(int32_t sel) { return WithRange(&selfInstance_, &otherInstance_, sel); }
    WithRange with(const Value& sel) { return with(selector(sel)); }
    // `with (other)` and `with (self)`.
    WithRange with(const InstanceScope& who) { return with(&who == &other ? -2 : -1); }

    // A builtin with copies of the arguments, as Builtin_CallByIndex gives them: the
    // copies are made here straight into the builtin's argument array (a variable
    // is read into its place, and released after the call).
    template <class... A>
    Value call(const Builtin& builtin, const A&... args) {
        constexpr int32_t count = static_cast<int32_t>(sizeof...(A));
        Value result = Value::Undefined();
        ScriptValue values[count > 0 ? count : 1];
        int32_t i = 0;
        ((Put(values[i], args), ++i), ...);
        Builtin_CallByIndex(builtin.ref->functionId, *result.raw(), selfInstance_, otherInstance_, count, values);
        i = 0;
        ((Release(values[i], args), ++i), ...);
        QuitCheck();
        return result;
    }
    // A script directly (the routine the link holds at its code index), with this
    // frame's self and other.
    template <class... A>
    Value call(ScriptFn script, const A&... args) {
        Value result;
        const CompiledScriptRoutine routine = ScriptRoutine(script.code);
        if constexpr (sizeof...(A) == 0) {
            routine(selfInstance_, otherInstance_, result.raw(), 0, nullptr);
        } else {
            const Arg held[] = {Arg(args)...};
            ScriptValue* pointers[sizeof...(A)];
            for (size_t i = 0; i < sizeof...(A); ++i) pointers[i] = held[i].pointer;
            routine(selfInstance_, otherInstance_, result.raw(), static_cast<int32_t>(sizeof...(A)), pointers);
        }
        QuitCheck();
        return result;
    }
    // script_execute: the script of that index (its whole part) through the script table.
    template <class... A>
    Value execute(const Value& scriptIndex, const A&... args) {
        return execute(whole(scriptIndex), args...);
    }
    template <class... A>
    Value execute(int32_t scriptIndex, const A&... args) {
        Value result;
        if constexpr (sizeof...(A) == 0) {
            Script_CallByIndex(selfInstance_, otherInstance_, result.raw(), 0, scriptIndex, nullptr);
        } else {
            const Arg held[] = {Arg(args)...};
            ScriptValue* pointers[sizeof...(A)];
            for (size_t i = 0; i < sizeof...(A); ++i) pointers[i] = held[i].pointer;
            Script_CallByIndex(selfInstance_, otherInstance_, result.raw(), static_cast<int32_t>(sizeof...(A)),
                               scriptIndex, pointers);
        }
        QuitCheck();
        return result;
    }

private:
    // One builtin argument into its place: a Value as a raw copy the caller keeps;
    // a variable, a number or a text as a value of the place's own, which Release
    // lets go after the call.
    static void Put(ScriptValue& place, const Value& v) {
        const ScriptValue* source = v.raw();
        place.v64 = source->v64;
        place.flags = source->flags;
        place.kind = source->kind;
    }
    static void Put(ScriptValue& place, const VarRef& v) {
        place = ScriptValue::Real(0.0);
        v.ReadInto(&place);
    }
    static void Put(ScriptValue& place, const ValueElement& e) {
        place = ScriptValue::Real(0.0);
        e.Get().MoveTo(&place);
    }
    static void Put(ScriptValue& place, double d) { place = ScriptValue::Real(d); }
    static void Put(ScriptValue& place, int32_t i) { place = ScriptValue::Real(static_cast<double>(i)); }
    static void Put(ScriptValue& place, ScriptFn script) { Put(place, script.index); }
    static void Put(ScriptValue& place, bool b) { place = ScriptValue::Real(b ? 1.0 : 0.0); }
    static void Put(ScriptValue& place, const char* text) {
        place = ScriptValue::Undefined();
        ScriptValue_NewString(&place, text);
    }
    template <class T>
    static void Release(ScriptValue& place, const T&) {
        if constexpr (!detail::kIsValue<T>) {
            if (ScriptValue_HoldsRecord(place.kind)) ScriptValue_Free(&place);
        }
    }

    // An argument by pointer: a Value is passed as it is, anything else is made a
    // Value held here for the call.
    struct Arg {
        Arg(const Value& v) : pointer(const_cast<ScriptValue*>(v.raw())) {}
        Arg(const VarRef& v) : held(v.Get()), pointer(held.raw()) {}
        Arg(const ValueElement& e) : held(e.Get()), pointer(held.raw()) {}
        Arg(double d) : held(d), pointer(held.raw()) {}
        Arg(bool b) : held(b), pointer(held.raw()) {}
        Arg(int32_t i) : held(i), pointer(held.raw()) {}
        Arg(ScriptFn script) : held(script.index), pointer(held.raw()) {}
        Arg(const char* text) : held(text), pointer(held.raw()) {}
        Value held;
        ScriptValue* pointer;
    };
};

// A script's frame: its arguments (argument0 ...) by position.
class ScriptFrame : public Frame {
public:
    ScriptFrame(CInstance* selfInstance, CInstance* otherInstance, int32_t argc, ScriptValue** argv, Value& scratch)
        : Frame(selfInstance, otherInstance, scratch), argc_(argc), argv_(argv) {}
    // A copy of argument i; undefined past the arguments given.
    Value arg(int32_t i) const { return i < argc_ ? Value(*argv_[i]) : Value::Undefined(); }
    int32_t argc() const { return argc_; }

private:
    int32_t argc_;
    ScriptValue** argv_;
};

// An event's frame.
class EventFrame : public Frame {
public:
    using Frame::Frame;
};

// The routines the game's object files define, in definition order.
struct RoutineDefinition {
    const char* name;
    CompiledRoutine routine;
};
const RoutineDefinition* Routines_Defined(int32_t* count);

// Enters {name, routine} into the game's routine table (one per routine definition).
struct RoutineRegistration {
    RoutineRegistration(const char* name, CompiledRoutine routine);
};

}  // namespace qsl

#include "game_assets.h"
#include "game_names.h"

// The asset indexes by kind (game_assets.h), reached from the layer as the other
// names are: obj::player, spr::ship_1, snd::bgm_title. Scripts are scr:: of
// game_names.h, which are both the callable and the index.
namespace qsl {
namespace spr = ::game::spr;
namespace bck = ::game::bck;
namespace snd = ::game::snd;
namespace obj = ::game::obj;
namespace rm = ::game::rm;
namespace pth = ::game::pth;
namespace shd = ::game::shd;
namespace agrp = ::game::agrp;
}  // namespace qsl

// ---- Definitions ----------------------------------------------------------------

// A script or event the inventory does not list does not compile; one defined in
// two files does not link (two definitions of its function).
#define QSL_SCRIPT(NAME)                                                    \
    static_assert(::qsl::detail::IsRoutine("qsl_Script_" #NAME),            \
                  "routine not in game/inventory.json: qsl_Script_" #NAME); \
    QSL_DEFINE_SCRIPT(NAME)

// An event of an object, named for what it is: QSL_EVENT(obj_alien, Create),
// QSL_EVENT(obj_alien, Collision(obj_player)), QSL_EVENT(obj_beam, AnimationEnd),
// QSL_EVENT(obj_ship, OutsideView(0)), QSL_EVENT(obj_boss, Alarm(1)). The names are
// those of Inventory_EventKey (tools/gameinventory): Create, Destroy, Step,
// BeginStep, EndStep, Alarm(n), Draw, DrawGUI, PreDraw, PostDraw, DrawBegin, DrawEnd,
// DrawGUIBegin, DrawGUIEnd, WindowResize, Collision(object), OutsideRoom,
// IntersectBoundary, GameStart, GameEnd, RoomStart, RoomEnd, NoMoreLives,
// AnimationEnd, EndOfPath, NoMoreHealth, UserEvent(n), OutsideView(n),
// BoundaryView(n), CloseButton, ImageLoaded, the Async* events (AsyncSaveLoad,
// AsyncSystem, ...), Keyboard(key), KeyPress(key), KeyRelease(key), Mouse(n), and
// Other(n) for a number with no name. The routine's name in the link comes from the
// generated table (qsl::event_routine): an event the inventory does not list does
// not compile.
#define QSL_EVENT(OBJECT, EVENT) QSL_EVENT_OF(OBJECT, QSL_EVENT_KEY_##EVENT)
#define QSL_EVENT_OF(OBJECT, KEY) QSL_EVENT_JOINED(OBJECT, KEY)  // KEY expanded before it is joined
#define QSL_EVENT_JOINED(OBJECT, KEY) QSL_DEFINE_EVENT(OBJECT##_##KEY, ::qsl::event_routine::OBJECT##_##KEY)

#define QSL_EVENT_KEY_Create Create
#define QSL_EVENT_KEY_Destroy Destroy
#define QSL_EVENT_KEY_Step Step
#define QSL_EVENT_KEY_BeginStep BeginStep
#define QSL_EVENT_KEY_EndStep EndStep
#define QSL_EVENT_KEY_Alarm(N) Alarm_##N
#define QSL_EVENT_KEY_Draw Draw
#define QSL_EVENT_KEY_DrawGUI DrawGUI
#define QSL_EVENT_KEY_PreDraw PreDraw
#define QSL_EVENT_KEY_PostDraw PostDraw
#define QSL_EVENT_KEY_DrawBegin DrawBegin
#define QSL_EVENT_KEY_DrawEnd DrawEnd
#define QSL_EVENT_KEY_DrawGUIBegin DrawGUIBegin
#define QSL_EVENT_KEY_DrawGUIEnd DrawGUIEnd
#define QSL_EVENT_KEY_WindowResize WindowResize
#define QSL_EVENT_KEY_Collision(OBJECT) Collision_##OBJECT
#define QSL_EVENT_KEY_OutsideRoom OutsideRoom
#define QSL_EVENT_KEY_IntersectBoundary IntersectBoundary
#define QSL_EVENT_KEY_GameStart GameStart
#define QSL_EVENT_KEY_GameEnd GameEnd
#define QSL_EVENT_KEY_RoomStart RoomStart
#define QSL_EVENT_KEY_RoomEnd RoomEnd
#define QSL_EVENT_KEY_NoMoreLives NoMoreLives
#define QSL_EVENT_KEY_AnimationEnd AnimationEnd
#define QSL_EVENT_KEY_EndOfPath EndOfPath
#define QSL_EVENT_KEY_NoMoreHealth NoMoreHealth
#define QSL_EVENT_KEY_UserEvent(N) UserEvent_##N
#define QSL_EVENT_KEY_OutsideView(N) OutsideView_##N
#define QSL_EVENT_KEY_BoundaryView(N) BoundaryView_##N
#define QSL_EVENT_KEY_CloseButton CloseButton
#define QSL_EVENT_KEY_ImageLoaded ImageLoaded
#define QSL_EVENT_KEY_AsyncHTTP AsyncHTTP
#define QSL_EVENT_KEY_AsyncDialog AsyncDialog
#define QSL_EVENT_KEY_AsyncInAppPurchase AsyncInAppPurchase
#define QSL_EVENT_KEY_AsyncCloud AsyncCloud
#define QSL_EVENT_KEY_AsyncNetworking AsyncNetworking
#define QSL_EVENT_KEY_AsyncSteam AsyncSteam
#define QSL_EVENT_KEY_AsyncSocial AsyncSocial
#define QSL_EVENT_KEY_AsyncPushNotification AsyncPushNotification
#define QSL_EVENT_KEY_AsyncSaveLoad AsyncSaveLoad
#define QSL_EVENT_KEY_AsyncAudioRecording AsyncAudioRecording
#define QSL_EVENT_KEY_AsyncAudioPlayback AsyncAudioPlayback
#define QSL_EVENT_KEY_AsyncSystem AsyncSystem
#define QSL_EVENT_KEY_Keyboard(KEY) Keyboard_##KEY
#define QSL_EVENT_KEY_KeyPress(KEY) KeyPress_##KEY
#define QSL_EVENT_KEY_KeyRelease(KEY) KeyRelease_##KEY
#define QSL_EVENT_KEY_Mouse(N) Mouse_##N
#define QSL_EVENT_KEY_Other(N) Other_##N

// The definitions without the inventory's check (a routine of a test or benchmark).
#define QSL_DEFINE_SCRIPT(NAME)                                                                             \
    ScriptValue* qsl_Script_##NAME(CInstance* self, CInstance* other, ScriptValue* result, int32_t argc,    \
                                   ScriptValue** argv);                                                     \
    namespace {                                                                                             \
    struct qsl_ScriptBody_##NAME : ::qsl::ScriptFrame {                                                     \
        using ScriptFrame::ScriptFrame;                                                                     \
        ::qsl::Value Run();                                                                                 \
    };                                                                                                      \
    ::qsl::Value qsl_scratch_##NAME = ::qsl::Value::Undefined();                                            \
    const ::qsl::RoutineRegistration qsl_registration_##NAME{"qsl_Script_" #NAME,                           \
                                                             CompiledScript_AsRoutine(&qsl_Script_##NAME)}; \
    }                                                                                                       \
    ScriptValue* qsl_Script_##NAME(CInstance* self, CInstance* other, ScriptValue* result, int32_t argc,    \
                                   ScriptValue** argv) {                                                    \
        qsl_ScriptBody_##NAME frame(self, other, argc, argv, qsl_scratch_##NAME);                           \
        frame.Run().MoveTo(result);                                                                         \
        return result;                                                                                      \
    }                                                                                                       \
    ::qsl::Value qsl_ScriptBody_##NAME::Run()

// An event routine of identifier ID (the object and the event joined) registered
// under NAME.
#define QSL_DEFINE_EVENT(ID, NAME)                                                  \
    void qsl_Object_##ID(CInstance* self, CInstance* other);                        \
    namespace {                                                                     \
    struct qsl_EventBody_##ID : ::qsl::EventFrame {                                 \
        using EventFrame::EventFrame;                                               \
        void Run();                                                                 \
    };                                                                              \
    ::qsl::Value qsl_scratch_##ID = ::qsl::Value::Undefined();                      \
    const ::qsl::RoutineRegistration qsl_registration_##ID{NAME, &qsl_Object_##ID}; \
    }                                                                               \
    void qsl_Object_##ID(CInstance* self, CInstance* other) {                       \
        qsl_EventBody_##ID frame(self, other, qsl_scratch_##ID);                    \
        frame.Run();                                                                \
    }                                                                               \
    void qsl_EventBody_##ID::Run()
