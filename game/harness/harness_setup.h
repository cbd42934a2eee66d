// The scenario harness's set-ups and names: instances created and kept under a name,
// variables set (whole or one element), "@name" and "#asset" values, the names a
// scenario gives checked before the run, and the probe's text form of a value.
// Main thread only; part of the harness (harness.cpp drives it).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/value/value.h"
#include "scenario.h"

class CInstance;

namespace harness {

// A variable a scenario names: a game slot id or a builtin variable's id, and the
// element (ARRAY_INDEX_NONE for the whole value).
struct VariableRef {
    int32_t id = -1;
    int32_t index = ARRAY_INDEX_NONE;
};

// The variable "name", "name[i]", "name[i,j]" or "name[i][j]": a game global (when
// `global`) or instance variable, else a builtin variable. False when the name is
// none of them or the index is malformed.
bool Setup_FindVariable(const std::string& text, bool global, VariableRef* out);

// Reads a variable for a probe: a game variable's element only where it holds an
// array and has that element (else undefined, never an error of the run).
void Setup_Read(CInstance* instance, const VariableRef& ref, ScriptValue* out);

// The index of the asset of that name (object, sprite, sound, background, path,
// font, timeline, script, room, shader), or -1.
int32_t Setup_AssetIndex(const std::string& name);

// Every name the scenario's steps and start globals give (objects, "@names" in the
// order the steps create them, "#assets", variables): `unknown(what, name)` for each
// one that names nothing. True when all are known.
bool Setup_CheckNames(const Scenario& scenario, const std::function<void(const char*, const std::string&)>& unknown);

// Forgets the names of earlier runs.
void Setup_Reset();

// The value a scenario gives, with "@name" and "#asset" resolved. False (with
// `unknown` set to the text) when the name is not known.
bool Setup_Value(const ScenarioValue& value, ScriptValue* out, std::string* unknown);

// The instance a self names: "@name", or an object's first instance by id, or (for
// "") the first instance of all. Null when there is none.
CInstance* Setup_Self(const std::string& self);

// Carries out a creation or an assignment of step `step`; false with `problem` set
// when it cannot be done (no instance to place at or to set on, a read-only variable).
bool Setup_Create(const Creation& creation, std::string* problem);
bool Setup_Set(const Assignment& assignment, std::string* problem);

// The probe's text forms: a number (whole numbers without a fraction, nan and inf as
// texts), a quoted text, and a value (arrays by element, two-dimensional by rows).
void Setup_AppendNumber(std::string& out, double d);
void Setup_AppendText(std::string& out, const char* text);
void Setup_AppendValue(std::string& out, const ScriptValue& value);

}  // namespace harness
