// The object model's global environment: JS_Init builds the built-ins in their
// fixed order (the global object's own values and functions, the builtins object
// "qx" that snapshots the builtin functions, constants and global builtin
// variables, and the constructors and prototypes as their builders are added),
// the entry builtins through which bytecode reaches the object model, the global
// functions parseInt and parseFloat, and the "resource" object of asset names.
//
// Main thread only.
#pragma once

#include <cstdint>

struct ScriptValue;
struct ZQObjectBase;
class CInstance;

// Builds the built-ins on the global object (Variable.GlobalObject must exist and
// the three registries be filled). Run by the loader when the game data's general
// information asks for the object model.
void JS_Init();
// The global object's values, functions, internal properties, "qx" and "global";
// links the current global scope to the builtins object.
void JS_InitGlobalObject();
// Forgets the built-in roots (the prototypes JS_Init keeps and the builtins
// object) and the text form's visit stamps once the global object that reached
// them is gone: the objects are the collector's to free, and a game loaded next
// makes its own. Every root is null afterwards, as before JS_Init.
void JS_ForgetBuiltIns();
// The 21 entry builtins, in their fixed order (the ObjectModel family's
// registrar; they are registered whether or not the object model is on).
void JS_RegisterBuiltins();

// Throws the ReferenceError "unimplemented function" (builtin signature).
void JS_Unimplemented(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
// parseInt and parseFloat (builtin signature).
void JS_parseInt(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_parseFloat(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
// The two conversions on a text (the builtins' bodies after ToString): parseInt's
// radix 0 reads the prefix.
double JS_ParseIntText(const char* text, int32_t radix);
double JS_ParseFloatText(const char* text);

// The entry builtins whose bodies are here (builtin signature).
void JS_EntryTypeOf(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_EntryNew(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_EntryDelete(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_EntryInstanceOf(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_EntryThis(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_EntryGlobalScope(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_EntryNewArray(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_EntryNewObject(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_EntryNewProperty(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);

// One kind of asset for the resource object: its slot count and the name of the
// asset at an index (null where there is none).
struct JSAssetKind {
    int32_t (*count)();
    const char* (*nameAt)(int32_t index);
};
// The global object's "resource" (attributes 1): a plain object with one real
// property per named asset, its index; kinds in the given order, a later kind
// replacing an earlier property of the same name. An asset without a name adds
// nothing.
void JS_CreateResourceObject(const JSAssetKind* kinds, int32_t kindCount);
