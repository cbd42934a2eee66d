/* The extension library of the extension binding fuzz target: a few exports that
   ignore their arguments and answer a text, so a call stays harmless whatever
   argument and result kinds the EXTN chunk declares for it (a real result reads
   the floating-point register, which holds no pointer). */
#include <stddef.h>

static const char kAnswer[] = "answer";

const char* ext_a(void) { return kAnswer; }
const char* ext_b(void) { return kAnswer; }
const char* _ext_c_8(void) { return kAnswer; }
const char* ext_init(void) { return kAnswer; }

/* Keeps nothing of the four callbacks the runner hands over. */
void ext_RegisterCallbacks(void* post, void* create, void* addReal, void* addText) {
    (void)post;
    (void)create;
    (void)addReal;
    (void)addText;
}
