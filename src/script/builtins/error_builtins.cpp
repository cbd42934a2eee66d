/*
 * Gives JS_InitErrors an empty body, so running this definition creates nothing.
 */
#include "script/builtins/js_builtins.h"

void JS_InitErrors() {}
