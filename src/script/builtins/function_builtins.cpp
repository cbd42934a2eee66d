/*
 * Gives JS_InitFunction and JS_InitBoolean empty bodies, so these definitions create nothing.
 */
#include "script/builtins/js_builtins.h"

void JS_InitFunction() {}

void JS_InitBoolean() {}
