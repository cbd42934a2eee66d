// libFuzzer target: any bytes as a text through JSON.parse, and every object it
// makes back through JSON.stringify. A text either parses or raises one of the
// two SyntaxErrors; a parsed object holds no null member and no internal name
// from the text; its stringified text is JSON that parses again into an object
// with the same names (nested objects, written as null, left out) and the same
// strings.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/registry/variable_access.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "script/builtins/json_object.h"
#include "script/js_forin.h"
#include "script/js_object.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

std::string Text(const ScriptValue& v) {
    const char* text = ScriptValue_GetString(&v);
    return text != nullptr ? text : "";
}

// The thrown error's message (cleared); empty when nothing is pending.
std::string ThrownMessage() {
    if (!VMRun.ScriptException.pending) return "";
    ScriptValue thrown;
    std::memcpy(&thrown, VMRun.ScriptException.thrown, sizeof thrown);
    std::string message = "(not an error)";
    if (thrown.Kind() == KIND_OBJECT && thrown.obj != nullptr) {
        ScriptValue m = ScriptValue::Unset();
        JS_Object_Get(thrown.obj, &m, "message");
        message = Text(m);
    }
    ScriptException_Clear();
    // The error object and the object in its slot 0 belong to nothing else.
    if (thrown.Kind() == KIND_OBJECT && thrown.obj != nullptr) {
        const ScriptValue* slot = thrown.obj->Slot(0);
        if (slot != nullptr && slot->Kind() == KIND_OBJECT && slot->obj != nullptr) ZQObjectBase::Free(slot->obj);
        ZQObjectBase::Free(thrown.obj);
    }
    return message;
}

struct Member {
    std::string name;
    ScriptValue value;  // raw copy
};

std::vector<Member> Members(ZQObjectBase* object) {
    std::vector<Member> members;
    ForInIterator names(object, 0);
    ScriptValue name = ScriptValue::Undefined();
    ScriptValue value = ScriptValue::Unset();
    while (names.Next(&name, &value)) members.push_back({Text(name), value});
    ScriptValue_Free(&name);
    return members;
}

// Frees a parsed tree of objects (a parse shares nothing).
void FreeTree(ZQObjectBase* object) {
    for (const Member& m : Members(object)) {
        if (m.value.Kind() == KIND_OBJECT && m.value.obj != nullptr) FreeTree(m.value.obj);
    }
    ZQObjectBase::Free(object);
}

ScriptValue Parse(const std::string& text) {
    ScriptValue argument = ScriptValue::Undefined();
    ScriptValue_SetString(&argument, text.c_str());
    ScriptValue result = ScriptValue::Undefined();
    JS_JSONParse(result, nullptr, nullptr, 1, &argument);
    ScriptValue_Free(&argument);
    return result;
}

void CheckObject(ZQObjectBase* object, int depth) {
    Check(depth < 600);
    for (const Member& m : Members(object)) {
        Check(m.value.Kind() != KIND_UNDEFINED && m.value.Kind() != KIND_NULL && m.value.Kind() != KIND_UNSET);
        Check(!(m.name.size() > 2 && m.name[0] == '[' && m.name[1] == '['));
        Check(m.value.flags == (PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE));
        if (m.value.Kind() == KIND_OBJECT) CheckObject(m.value.obj, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ScriptValue parsed = Parse(text);
    const std::string message = ThrownMessage();
    if (!message.empty()) {
        Check(message == "JSON.parse - error parsing input data" ||
              message.rfind("JSON.parse - unexpected non-whitespace character at pos ", 0) == 0);
        ScriptValue_Free(&parsed);
        return 0;
    }
    if (parsed.Kind() != KIND_OBJECT) {
        ScriptValue_Free(&parsed);
        return 0;
    }
    ZQObjectBase* object = parsed.obj;
    CheckObject(object, 0);

    ScriptValue written = ScriptValue::Undefined();
    JS_JSONStringify(written, nullptr, nullptr, 1, &parsed);
    Check(written.Kind() == KIND_STRING);
    ScriptValue again = Parse(Text(written));
    Check(ThrownMessage().empty());
    Check(again.Kind() == KIND_OBJECT);
    // The same names but the nested objects, the same strings.
    const std::vector<Member> before = Members(object);
    size_t scalars = 0;
    for (const Member& m : before) {
        ScriptValue back = ScriptValue::Unset();
        JS_Object_Get(again.obj, &back, m.name.c_str());
        if (m.value.Kind() == KIND_OBJECT) {
            Check(back.Kind() == KIND_UNSET);
            continue;
        }
        ++scalars;
        Check(back.Kind() == m.value.Kind());
        if (m.value.Kind() == KIND_STRING) Check(Text(back) == Text(m.value));
    }
    Check(Members(again.obj).size() == scalars);

    ScriptValue_Free(&written);
    FreeTree(again.obj);
    FreeTree(object);
    return 0;
}
