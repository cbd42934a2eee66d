/*
 * Both entry points run one shared walk over the loaded packages, differing only in which name
 * they take from each file and in the error text. The walk stops at the first failure, so
 * functions already called stay called and later files are not reached.
 */
#include "runner/session/game_extensions.h"

#include <string>

#include "core/code/runtime_error.h"
#include "core/format.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "net/extension_packages.h"
#include "runner/world/instance/instance.h"
#include "runner/world/script.h"

namespace {

bool CallEntryFunctions(bool initialise) {
    ScriptValue result = ScriptValue::Undefined();
    for (int32_t p = 0; p < Extension_PackageCount(); ++p) {
        const CExtensionPackage* package = Extension_Package(p);
        if (package == nullptr) continue;
        for (const auto& file : package->files) {
            const std::string& name = initialise ? file->initName : file->finalName;
            // A file with no name for this phase is skipped and does not count as a failure.
            if (name.empty()) continue;
            auto* scratch = new CInstance(0.0f, 0.0f, 0, 0, false);
            // One result slot serves the whole walk, so the previous call's value is released
            // before the slot is reset.
            ScriptValue_Free(&result);
            result = ScriptValue::Undefined();
            bool served = true;
            char message[512];
            message[0] = '\0';
            const int32_t script = Script_Find(name.c_str());
            // Index 0 is a valid script; only a negative index falls through to the package's own
            // functions.
            if (script >= 0) {
                if (!Script_Perform(script, scratch, scratch, 0, &result, nullptr)) {
                    Format_Bounded(message, sizeof message, "%s", VM_LastErrorText());
                    served = false;
                }
            } else if (const CExtensionFunction* function = package->FindFunction(name.c_str())) {
                Extension_Call(function->id, 0, nullptr, &result);
            } else {
                Format_Bounded(message, sizeof message,
                               initialise ? "Could not locate initialization function %s"
                                          : "Could not locate finalization function %s",
                               name.c_str());
                served = false;
            }
            // Failures are only noted in served until here, so the temporary instance is deleted
            // on both outcomes before the error is shown.
            delete scratch;
            if (!served) {
                ScriptValue_Free(&result);
                Error_Show(message, true);
                return false;
            }
        }
    }
    ScriptValue_Free(&result);
    return true;
}

}  // namespace

bool Extension_CallInitFunctions() { return CallEntryFunctions(true); }
bool Extension_CallFinalFunctions() { return CallEntryFunctions(false); }
