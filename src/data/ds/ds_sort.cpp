/*
 * Orders two list values by giving each a rank for its group of kinds, and compares inside a group
 * only when the ranks are equal.
 */
#include "data/ds/ds_sort.h"

#include <cmath>

namespace {

enum SortRank : int32_t { RANK_OTHER = 0, RANK_STRING = 1, RANK_NUMBER = 2, RANK_NAN = 3 };

int32_t RankOf(const ScriptValue* v) {
    switch (v->kind & KIND_MASK) {
        case KIND_STRING:
            return RANK_STRING;
        case KIND_REAL:
        case KIND_BOOL:
            // NaN gets a rank of its own because it is unequal to everything, itself included, and
            // would leave the numbers around it without a consistent order.
            return std::isnan(v->real) ? RANK_NAN : RANK_NUMBER;
        case KIND_INT32:
        case KIND_INT64:
            return RANK_NUMBER;
        default:
            return RANK_OTHER;
    }
}

}  // namespace

int32_t DS_CompareForSort(const ScriptValue* a, const ScriptValue* b, double precision) {
    const int32_t ra = RankOf(a);
    const int32_t rb = RankOf(b);
    // The text "9" against the number 2 has ranks 1 and 2, so the answer is -1 whatever the values
    // are.
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (ra) {
        case RANK_NUMBER:
            return CompareValues(a, b, precision);
        case RANK_STRING: {
            // A string without a record sorts as the empty text.
            const char* x = a->str != nullptr && a->str->text != nullptr ? a->str->text : "";
            const char* y = b->str != nullptr && b->str->text != nullptr ? b->str->text : "";
            const int c = std::strcmp(x, y);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case RANK_OTHER: {
            const uint32_t ka = a->kind & KIND_MASK;
            const uint32_t kb = b->kind & KIND_MASK;
            if (ka != kb) return ka < kb ? -1 : 1;
            return ka == KIND_PTR ? CompareValues(a, b, precision) : 0;
        }
        default:
            return 0;  // NaN against NaN
    }
}
