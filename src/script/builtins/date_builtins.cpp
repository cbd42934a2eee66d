/*
 * Gives JS_InitDate and JS_InitRegExp empty bodies, so calling them registers nothing.
 */
#include "script/builtins/js_builtins.h"

void JS_InitDate() {}

void JS_InitRegExp() {}
