/*
 * Keeps one INI open for scripts and compiled game code, and turns builtin calls into lookups and
 * edits on that CIniFile. Opening a file or a text closes the one before; reads, writes and
 * deletes then go through Current, which reports an error when nothing is open. Edits stay in
 * memory until the INI is flushed or closed, and CloseCurrent serves closing, reopening and
 * shut-down alike.
 */
#include "data/file/ini_builtins.h"

#include <cstring>

#include "core/code/runtime_error.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "data/file/file_functions.h"
#include "data/file/ini_file.h"
#include "data/file/open_file.h"

namespace {

constexpr const char* kNoIniToRead = "Trying to read from undefined INI file";
constexpr const char* kNoIniToChange = "Trying to change undefined INI file";

// Owned here: the two open functions create it and CloseCurrent destroys it, so a pointer from
// Ini_Current goes stale at the next open or close.
CIniFile* g_current = nullptr;

void SetReal(ScriptValue& result, double d) { ScriptValue_SetReal(&result, d); }

// The current INI, or null after reporting the message.
CIniFile* Current(const char* message) {
    // Execution can go on after the report, so callers must test the result for null.
    if (g_current == nullptr) ReportRuntimeError(message, false);
    return g_current;
}

// Writes the current INI (to its file when changed), destroys it and answers the
// rendered text (the caller frees it), or null when none was open.
char* CloseCurrent() {
    if (g_current == nullptr) return nullptr;
    // Write has to come before the delete, because the destructor frees the sections without
    // saving them.
    char* text = g_current->Write();
    delete g_current;
    g_current = nullptr;
    return text;
}

}  // namespace

void Ini_Open(const char* name) {
    if (name == nullptr) return;
    // Closing first matters when the same name is opened again: pending edits are saved before the
    // constructor reads the file.
    MEM_FREE(CloseCurrent());
    g_current = new CIniFile(name, false);
}

void Ini_OpenFromString(const char* text) {
    MEM_FREE(CloseCurrent());
    // Without a name the constructor finds nothing to read, so ParseText supplies the contents.
    g_current = new CIniFile(nullptr, false);
    g_current->ParseText(text != nullptr ? text : "");
}

double Ini_ReadReal(const char* section, const char* key, double defaultValue) {
    CIniFile* ini = Current(kNoIniToRead);
    if (ini == nullptr) return defaultValue;
    const CIniFile::Key* k = ini->FindKey(section, key);
    if (k == nullptr) return defaultValue;
    double value = 0;
    Text_ReadDecimal(reinterpret_cast<const uint8_t*>(k->value), static_cast<int32_t>(std::strlen(k->value)), &value);
    return value;
}

void Ini_WriteReal(const char* section, const char* key, double value) {
    CIniFile* ini = Current(kNoIniToRead);
    if (ini == nullptr) return;
    // The longest finite double as "%f" has a sign, 309 digits, a point and 6 decimals, 317
    // characters, so 400 is enough. Six decimals are kept: 0.1234567 is stored as 0.123457.
    char text[400];
    Format_Bounded(text, sizeof text, "%f", value);
    ini->WriteKey(section, key, text);
}

CIniFile* Ini_Current() { return g_current; }

void Ini_Shutdown() { MEM_FREE(CloseCurrent()); }

void F_IniOpenFromString(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    Ini_OpenFromString(ZQGS(args, 0));
}

void F_IniOpen(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) { Ini_Open(ZQGS(args, 0)); }

void F_IniClose(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    char* text = CloseCurrent();
    if (text == nullptr) {
        ScriptValue_SetString(&result, nullptr);
        return;
    }
    // The result takes over the buffer that Write allocated, so it is not freed here.
    ScriptValue_AdoptString(&result, text, static_cast<int32_t>(std::strlen(text)));
}

void F_IniReadString(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* section = ZQGS(args, 0);
    const char* key = ZQGS(args, 1);
    CIniFile* ini = Current(kNoIniToRead);
    if (ini == nullptr) return;
    if (const CIniFile::Key* k = ini->FindKey(section, key)) {
        ScriptValue_SetString(&result, k->value);
        return;
    }
    // The default is converted when the key is missing, so a number given as default comes back as
    // text.
    char* text = ScriptValue_ToNewText(&args[2]);
    ScriptValue_AdoptString(&result, text, static_cast<int32_t>(std::strlen(text)));
}

void F_IniReadReal(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* section = ZQGS(args, 0);
    const char* key = ZQGS(args, 1);
    SetReal(result, Ini_ReadReal(section, key, ZQGR(args, 2)));
}

void F_IniWriteString(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* section = ZQGS(args, 0);
    const char* key = ZQGS(args, 1);
    const char* value = ZQGS(args, 2);
    if (CIniFile* ini = Current(kNoIniToRead)) ini->WriteKey(section, key, value);
}

void F_IniWriteReal(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* section = ZQGS(args, 0);
    const char* key = ZQGS(args, 1);
    Ini_WriteReal(section, key, ZQGR(args, 2));
}

void F_IniKeyExists(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* section = ZQGS(args, 0);
    const char* key = ZQGS(args, 1);
    // The test is on the key itself, so a key with an empty value still exists.
    if (CIniFile* ini = Current(kNoIniToRead)) SetReal(result, ini->FindKey(section, key) != nullptr ? 1 : 0);
}

void F_IniSectionExists(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* section = ZQGS(args, 0);
    if (CIniFile* ini = Current(kNoIniToRead)) SetReal(result, ini->FindSection(section) != nullptr ? 1 : 0);
}

void F_IniKeyDelete(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* section = ZQGS(args, 0);
    const char* key = ZQGS(args, 1);
    // Of several equal keys in the section the newest goes, so the key can still exist afterwards.
    if (CIniFile* ini = Current(kNoIniToChange)) ini->DeleteKey(section, key);
}

void F_IniSectionDelete(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    const char* section = ZQGS(args, 0);
    if (CIniFile* ini = Current(kNoIniToChange)) ini->DeleteSection(section);
}
