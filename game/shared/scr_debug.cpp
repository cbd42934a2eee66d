// The debug dump of the formation grid (the game does not call it).
#include "qsl.h"

using namespace qsl;

// The caller's grid (`enemy_matrix`, `enemy_matrix_x` columns by `enemy_matrix_y`
// rows, row by row in one array) as one debug line: the top row first, each
// element followed by a space, each row by "#".
QSL_SCRIPT(scr_debug_print_matrix) {
    Value text = "";
    for (Value row = self[iv::enemy_matrix_y] - 1; row >= 0; row -= 1) {
        for (Value column = 0; column < self[iv::enemy_matrix_x]; column += 1) {
            text += call(fn::string, self[iv::enemy_matrix][row * self[iv::enemy_matrix_x] + column]) + " ";
        }
        text += "#";
    }
    call(fn::show_debug_message, text);
    return {};
}
