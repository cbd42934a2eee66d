#include "data/ds/ds_secure_map.h"

#include "data/ds/ds_builtin_support.h"

DS_BUILTIN(F_DsMapSecureSave) {
    ScriptValue_SetReal(&result, 0);
    DS_NEED_ARGS(2);
    // The arguments are converted as a real save converts them, so their type
    // errors are the same.
    ZQGI32(args, 0);
    ZQGS(args, 1);
}

DS_BUILTIN(F_DsMapSecureLoad) {
    ScriptValue_SetReal(&result, -1);
    DS_NEED_ARGS(1);
    ZQGS(args, 0);
}
