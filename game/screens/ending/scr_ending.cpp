// The ending's credits script.
#include "qsl.h"

using namespace qsl;

// Shows the entry argument0 (heading), argument1 (body) from its start: it fades in
// at once.
QSL_SCRIPT(scr_ending_text_display) {
    for (auto _ : with(obj::ending_credits_text)) {
        self[iv::title] = arg(0);
        self[iv::text] = arg(1);
        self[iv::finished] = 0;
        self[iv::alpha] = 0;
        self[iv::alpha_new] = 1;
    }
    return {};
}
