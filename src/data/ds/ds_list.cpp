#include "data/ds/ds_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/common.h"
#include "core/memory_manager.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_sort.h"
#include "data/ds/ds_text_form.h"

namespace {

// Moves a copy made with ScriptValue_CopyNew into a slot whose content is not
// released (a slot that holds nothing, or a raw duplicate left by a shift). An
// array whose owner is the local copy takes the slot as owner instead.
inline void PlaceCopy(ScriptValue* slot, ScriptValue& copy) {
    if (copy.Kind() == KIND_ARRAY) {
        *slot = ScriptValue::Real(0.0);
        ScriptValue_Replace(slot, copy, &copy);
    } else {
        *slot = copy;
    }
}

inline bool IsRealOrBool(uint32_t kindWord) {
    const uint32_t k = kindWord & KIND_MASK;
    return k == KIND_REAL || k == KIND_BOOL;
}

// The first index from `start` on, in steps of four, of a block of four
// elements that is not four reals outside [low, high] (nesting marks aside): a
// block with an element of another kind or a real inside the range stops the
// scan there. Answers a multiple of four past `start` up to count & ~3 when no
// block stops it. One branch for four elements.
inline int32_t SkipRealBlocks(const ScriptValue* values, int32_t start, int32_t count, double low, double high) {
    int32_t i = start;
#if defined(__SSE2__)
    const __m128d lo = _mm_set1_pd(low);
    const __m128d hi = _mm_set1_pd(high);
    // the kind word of each value, in the top half of its second 8 bytes
    const __m128i kindBits = _mm_set1_epi64x(static_cast<int64_t>(uint64_t{KIND_MASK} << 32));
    for (; i + 4 <= count; i += 4) {
        const ScriptValue* v = values + i;
        const __m128d a = _mm_loadu_pd(&v[0].real);
        const __m128d b = _mm_loadu_pd(&v[1].real);
        const __m128d c = _mm_loadu_pd(&v[2].real);
        const __m128d d = _mm_loadu_pd(&v[3].real);
        const __m128i kinds = _mm_and_si128(
            _mm_or_si128(_mm_castpd_si128(_mm_unpackhi_pd(a, b)), _mm_castpd_si128(_mm_unpackhi_pd(c, d))), kindBits);
        const __m128d ab = _mm_unpacklo_pd(a, b);
        const __m128d cd = _mm_unpacklo_pd(c, d);
        const __m128d inside = _mm_or_pd(_mm_and_pd(_mm_cmpge_pd(ab, lo), _mm_cmple_pd(ab, hi)),
                                         _mm_and_pd(_mm_cmpge_pd(cd, lo), _mm_cmple_pd(cd, hi)));
        const int otherKind = _mm_movemask_epi8(_mm_cmpeq_epi32(kinds, _mm_setzero_si128())) ^ 0xFFFF;
        if ((otherKind | _mm_movemask_pd(inside)) != 0) break;
    }
#else
    for (; i + 4 <= count; i += 4) {
        bool stop = false;
        for (int32_t k = 0; k < 4; ++k) {
            const ScriptValue& e = values[i + k];
            stop = stop || (e.kind & KIND_MASK) != KIND_REAL || (e.real >= low && e.real <= high);
        }
        if (stop) break;
    }
#endif
    return i;
}

}  // namespace

void* CDS_List::operator new(size_t size) { return MEM_ALLOC(size); }
void CDS_List::operator delete(void* object) { MEM_FREE(object); }

CDS_List::~CDS_List() {
    Clear();
    MEM_FREE(values_);
}

void CDS_List::GrowTo(int64_t n) {
    if (n > INT32_MAX) FatalOutOfMemory(n * static_cast<int64_t>(sizeof(ScriptValue)));
    // Slots past the capacity are zero, and MEM_REALLOC zero-fills the rest.
    values_ = static_cast<ScriptValue*>(MEM_REALLOC(values_, static_cast<size_t>(n) * sizeof(ScriptValue)));
    capacity_ = static_cast<int32_t>(n);
}

void CDS_List::AddSlow(const ScriptValue* value) {
    // Copy first: the value may be an element of this list, which growth moves.
    ScriptValue copy;
    ScriptValue_CopyNew(&copy, value);
    if (count_ == capacity_) GrowTo(static_cast<int64_t>(capacity_) + std::max(16, capacity_ / 8));
    PlaceCopy(&values_[count_], copy);
    ++count_;
}

void CDS_List::Insert(int32_t index, const ScriptValue* value) {
    if (index < 0 || index > count_) return;
    ScriptValue copy;
    ScriptValue_CopyNew(&copy, value);
    if (count_ >= capacity_) GrowTo(static_cast<int64_t>(count_) + 16);
    std::memmove(&values_[index + 1], &values_[index], static_cast<size_t>(count_ - index) * sizeof(ScriptValue));
    PlaceCopy(&values_[index], copy);
    ++count_;
}

void CDS_List::Set(int32_t index, const ScriptValue* value, ScriptValue* previous) {
    if (index < 0) return;
    ScriptValue copy;
    ScriptValue_CopyNew(&copy, value);
    const int64_t count = std::max<int64_t>(count_, static_cast<int64_t>(index) + 1);
    if (count >= capacity_) GrowTo(count + 16);
    count_ = static_cast<int32_t>(count);
    ScriptValue* slot = &values_[index];
    if (previous != nullptr) ScriptValue_Copy(previous, slot);
    ScriptValue_Replace(slot, copy, &copy);
}

void CDS_List::Replace(int32_t index, const ScriptValue* value) {
    if (index < 0 || index >= count_) return;
    ScriptValue copy;
    ScriptValue_CopyNew(&copy, value);
    ScriptValue_Replace(&values_[index], copy, &copy);
}

void CDS_List::Delete(int32_t index) {
    if (index < 0 || index >= count_) return;
    ScriptValue_Free(&values_[index]);
    std::memmove(&values_[index], &values_[index + 1], static_cast<size_t>(count_ - index - 1) * sizeof(ScriptValue));
    --count_;
    values_[count_] = ScriptValue::Real(0.0);
}

void CDS_List::Clear() { DS_ClearNested(this); }

// The reals that a real target finds: CompareValues counts element d equal when
// epsilon > |float(d) - float(target)| (single-precision difference). That holds
// for a run of consecutive floats around float(target), and the doubles that round
// to those floats form one closed interval, so the search compares each element
// with two bounds instead of converting it.
namespace {

constexpr int64_t kMaxFloatKey = 0x7F7FFFFF;  // FLT_MAX

// Finite floats in value order as integers (both zeros are 0).
inline int64_t FloatKey(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return (bits & 0x80000000u) != 0 ? -static_cast<int64_t>(bits & 0x7FFFFFFFu) : static_cast<int64_t>(bits);
}

inline float FloatOfKey(int64_t key) {
    const uint32_t bits = key >= 0 ? static_cast<uint32_t>(key) : 0x80000000u | static_cast<uint32_t>(-key);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The float of a key as a double, with the keys just beyond the finite range
// standing for +-2^128 (where rounding to float overflows to infinity).
inline double KeyValue(int64_t key) {
    if (key > kMaxFloatKey) return 0x1p128;
    if (key < -kMaxFloatKey) return -0x1p128;
    return static_cast<double>(FloatOfKey(key));
}

// Rounding to float takes a double exactly halfway between two floats to the one
// whose last mantissa bit is 0 (infinity counts as even).
inline bool KeyIsEven(int64_t key) {
    if (key > kMaxFloatKey || key < -kMaxFloatKey) return true;
    const uint32_t bits = key >= 0 ? static_cast<uint32_t>(key) : static_cast<uint32_t>(-key);
    return (bits & 1u) == 0;
}

struct RealRange {
    double low;
    double high;  // empty when low > high
};

RealRange MatchingReals(double target, double epsilon) {
    constexpr RealRange kNone{1.0, 0.0};
    const float t = static_cast<float>(target);
    if (!std::isfinite(t)) return kNone;
    auto matches = [t, epsilon](int64_t key) { return epsilon > static_cast<double>(std::fabs(FloatOfKey(key) - t)); };
    const int64_t centre = FloatKey(t);
    if (!matches(centre)) return kNone;
    // The last matching key from the centre towards a limit (the predicate holds
    // on one run of keys around the centre): gallop out, then halve back. Usually
    // the run is the centre alone and one probe a side settles it.
    auto edge = [&matches, centre](int64_t limit) {
        if (limit == centre) return centre;
        const int64_t direction = limit > centre ? 1 : -1;
        int64_t good = centre;
        int64_t bad = centre;
        for (int64_t step = 1;; step *= 2) {
            const int64_t probe = direction > 0 ? std::min(centre + step, limit) : std::max(centre - step, limit);
            if (!matches(probe)) {
                bad = probe;
                break;
            }
            good = probe;
            if (probe == limit) return good;
        }
        while (bad - good > 1 || good - bad > 1) {
            const int64_t mid = good + (bad - good) / 2;
            if (matches(mid))
                good = mid;
            else
                bad = mid;
        }
        return good;
    };
    const int64_t lowKey = edge(-kMaxFloatKey);
    const int64_t highKey = edge(kMaxFloatKey);
    // The doubles that round into [lowKey, highKey]: the midpoints to the
    // neighbouring floats, included when the tie rounds inwards.
    const double lowMid = (KeyValue(lowKey - 1) + KeyValue(lowKey)) / 2;
    const double highMid = (KeyValue(highKey) + KeyValue(highKey + 1)) / 2;
    return RealRange{KeyIsEven(lowKey) ? lowMid : std::nextafter(lowMid, INFINITY),
                     KeyIsEven(highKey) ? highMid : std::nextafter(highMid, -INFINITY)};
}

}  // namespace

int32_t CDS_List::FindIndex(const ScriptValue* value) const {
    const double epsilon = DS.Precision;
    if (IsRealOrBool(value->kind)) {
        // A real target, the common search: reals and booleans are compared with
        // the bounds; other kinds go through CompareValues.
        const RealRange range = MatchingReals(value->real, epsilon);
        // Blocks of four reals that cannot match are skipped together; the
        // block that stops the skip (and the last few elements) are looked at
        // one by one.
        int32_t i = 0;
        while (i < count_) {
            i = SkipRealBlocks(values_, i, count_, range.low, range.high);
            for (const int32_t end = std::min(i + 4, count_); i < end; ++i) {
                const ScriptValue& v = values_[i];
                if (IsRealOrBool(v.kind)) {
                    if (v.real >= range.low && v.real <= range.high) return i;
                } else if (CompareValues(&v, value, epsilon) == 0) {
                    return i;
                }
            }
        }
        return -1;
    }
    if ((value->kind & KIND_MASK) == KIND_STRING) {
        // A string target matches only strings of the same text (whatever the
        // precision); a string without a record matches nothing.
        const SharedString* target = value->str;
        if (target == nullptr) return -1;
        const char* text = target->text != nullptr ? target->text : "";
        for (int32_t i = 0; i < count_; ++i) {
            const ScriptValue& v = values_[i];
            if ((v.kind & KIND_MASK) != KIND_STRING || v.str == nullptr) continue;
            if (v.str == target) return i;
            const char* other = v.str->text != nullptr ? v.str->text : "";
            if (other[0] == text[0] && std::strcmp(other, text) == 0) return i;
        }
        return -1;
    }
    for (int32_t i = 0; i < count_; ++i) {
        if (CompareValues(&values_[i], value, epsilon) == 0) return i;
    }
    return -1;
}

// The sort: a stable merge sort (data/ds/ds_sort.h) under the insertion rule, an
// element going before an earlier one when it compares less (ascending) or less or
// equal (descending), so ascending keeps equal elements in their order and
// descending reverses them. The comparison is DS_CompareForSort, CompareValues
// within the precision for values of one kind, with an order for mixed kinds and
// NaN, so the work is O(n log n) whatever the list holds.
void CDS_List::Sort(bool ascending) {
    if (count_ < 2) return;
    const double precision = DS.Precision;
    DS_MergeSort(values_, count_, [ascending, precision](const ScriptValue& left, const ScriptValue& right) {
        return (DS_CompareForSort(&left, &right, precision) > 0) == ascending;
    });
}

void CDS_List::Shuffle() {
    const int64_t rounds = static_cast<int64_t>(count_) * 8;
    VM_QuitWatch watch;
    for (int64_t r = 0; r < rounds && !watch.Due(); ++r) {
        const uint32_t a = Random_IRandom(count_);
        const uint32_t b = Random_IRandom(count_);
        std::swap(values_[a], values_[b]);
    }
}

void CDS_List::Copy(const CDS_List* source) {
    if (source == this) return;
    if (source == nullptr) {
        Clear();
        return;
    }
    const int32_t capacity = source->capacity_;
    // Slots beyond the new capacity leave the list: release them and keep them zero.
    for (int32_t i = capacity; i < capacity_; ++i) {
        ScriptValue_Free(&values_[i]);
        values_[i] = ScriptValue::Real(0.0);
    }
    if (capacity > capacity_) GrowTo(capacity);
    capacity_ = capacity;
    for (int32_t i = 0; i < capacity; ++i) ScriptValue_Copy(&values_[i], &source->values_[i]);
    count_ = source->count_;
}

char* CDS_List::Write() const { return DS_WriteSequence(DS_FORM_LIST, values_, count_); }

bool CDS_List::Read(const char* text, bool legacy) {
    ScriptValue* values = nullptr;
    int32_t count = 0;
    if (!DS_ReadSequence(text, DS_FORM_LIST, legacy, &values, &count)) return false;
    Clear();
    MEM_FREE(values_);
    values_ = values;
    count_ = count;
    capacity_ = count;
    return true;
}

void DS_ListDestroy(int32_t index) {
    if (!DS.Lists.InRange(index)) {
        DS_ReportNoIndex();
        return;
    }
    CDS_List* list = DS.Lists.Get(index);
    if (list == nullptr || list->IsClearing()) return;
    delete list;
    DS.Lists.Take(index);
}
