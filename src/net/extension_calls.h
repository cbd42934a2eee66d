// Calls into extension libraries: a game defines a function of a shared library
// once (library, export name, argument count and kinds, result kind) and gets a
// function number; calls pass script values, which become C doubles and character
// pointers, and the C result becomes a script value again. Up to 16 arguments;
// functions of more than 4 arguments take reals only. This is the back end of the
// external_* builtins and of the library functions of extension packages.
//
// Libraries are loaded with dlopen (once per library, however many functions are
// defined from it) and exports found with dlsym, by the plain name first and then
// by the decorated stdcall form "_name@bytes" that Windows-built exports carry;
// 64-bit Linux has a single calling convention, so both kinds are called the same
// way and the record only remembers which name was found.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct ScriptValue;

constexpr int32_t EXTERNAL_MAX_ARGUMENTS = 16;
// Text arguments are allowed only in functions of at most this many arguments.
constexpr int32_t EXTERNAL_MAX_MIXED_ARGUMENTS = 4;

// Defines a function; answers its number, or -1 when refused (more than 16
// arguments, a text argument with more than 4 arguments) or when the library or
// the export cannot be found. `argumentIsText` holds argumentCount flags (may be
// null when there are none). The call type is accepted and not used. A library
// given by absolute path loads from there; any other name only from the game
// folder (a "name.dll" also as "name.so"), never from the save area or the
// system's folders; a name containing ".." is refused. An export whose name contains "RegisterCallbacks" is called at
// once with four C callbacks: post an asynchronous map event (map, subtype), make
// a map (count, then count triples of key text, real, text or null: variadic),
// add a real and add a text to a map (map, key, value).
int32_t ExternalDefine(const char* library, const char* function, int32_t callType, int32_t argumentCount,
                       const bool* argumentIsText, bool resultIsText);

// Calls function `id` with argc values. The result is always set: the real 0
// unless the number names a defined function whose library is loaded, argc equals
// its argument count and calls are allowed; then the function's double, or a copy
// of the text it returned (the library keeps its own; null gives "").
void ExternalCall(int32_t id, int32_t argc, const ScriptValue* args, ScriptValue* result);

// Unloads the library (mapped as ExternalDefine maps it) once and clears the
// handle of every function defined from it: their calls answer 0 until a new
// definition loads it again.
void ExternalFree(const char* library);

// The decorated stdcall form of an export name: "_name@bytes", the bytes being 8
// for each real and 4 for each text argument. (GNU ld reads '@' in a symbol as a
// version, so only libraries built by other tools carry such names on Linux.)
std::string External_DecoratedName(const char* function, int32_t argumentBytes);

// "-ext": no library code runs; every call answers the real 0.
void External_SetCallsDisabled(bool disabled);
bool External_CallsDisabled();

// Defined functions so far.
int32_t External_Count();
// Whether function `id` was found under its decorated stdcall name.
bool External_IsStdcall(int32_t id);

// Unloads every library and forgets every definition (shut-down, tests).
void External_FreeAll();
