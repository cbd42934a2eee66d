#include "data/ds_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/common.h"
#include "core/memory_manager.h"
#include "data/ds_common.h"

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

// Below this many elements the insertion sort runs directly.
constexpr int32_t kKeySortThreshold = 24;

struct RealKey {
    float key;
    int32_t index;
};

struct TextKey {
    const char* text;
    int32_t index;
};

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

void CDS_List::Add(const ScriptValue* value) {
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

void CDS_List::Clear() {
    clearing_ = true;
    for (int32_t i = 0; i < count_; ++i) {
        ScriptValue* v = &values_[i];
        if (DS_NestedMark(v) != 0) DS_DestroyNested(v);
        v->kind &= KIND_MASK;
        ScriptValue_Free(v);
    }
    count_ = 0;
    clearing_ = false;
}

int32_t CDS_List::FindIndex(const ScriptValue* value) const {
    const double epsilon = DS_Precision;
    if (IsRealOrBool(value->kind)) {
        // Real against real (or boolean) is the common search: the comparison of
        // CompareValues, inline.
        const float target = static_cast<float>(value->real);
        for (int32_t i = 0; i < count_; ++i) {
            const ScriptValue& v = values_[i];
            if (IsRealOrBool(v.kind)) {
                const float difference = static_cast<float>(v.real) - target;
                if (epsilon > static_cast<double>(std::fabs(difference))) return i;
            } else if (CompareValues(&v, value, epsilon) == 0) {
                return i;
            }
        }
        return -1;
    }
    for (int32_t i = 0; i < count_; ++i) {
        if (CompareValues(&values_[i], value, epsilon) == 0) return i;
    }
    return -1;
}

// The sort is an insertion sort over CompareValues: each element moves down past
// every predecessor that compares greater (ascending) or less-or-equal
// (descending). CompareValues is not an ordering when kinds are mixed or values lie
// within the precision of each other, so that rule alone defines the result. When
// every element is a finite real (or boolean) and no two distinct values lie within
// the precision, or every element is a string, the comparison is a strict weak
// order and the same result comes from an O(n log n) sort of keys.
namespace {

void InsertionSort(ScriptValue* values, int32_t count, bool ascending, double epsilon) {
    for (int32_t i = 1; i < count; ++i) {
        for (int32_t j = i; j >= 1; --j) {
            const int32_t c = CompareValues(&values[j - 1], &values[j], epsilon);
            if ((c > 0) != ascending) break;
            std::swap(values[j - 1], values[j]);
        }
    }
}

// Reorders values by the index sequence (raw moves).
template <typename Key>
void Permute(ScriptValue* values, int32_t count, const Key* keys, bool reverse) {
    auto* sorted = static_cast<ScriptValue*>(MEM_ALLOC(static_cast<size_t>(count) * sizeof(ScriptValue)));
    for (int32_t i = 0; i < count; ++i) sorted[reverse ? count - 1 - i : i] = values[keys[i].index];
    std::memcpy(values, sorted, static_cast<size_t>(count) * sizeof(ScriptValue));
    MEM_FREE(sorted);
}

bool SortReals(ScriptValue* values, int32_t count, bool ascending, double epsilon) {
    auto* keys = static_cast<RealKey*>(MEM_ALLOC(static_cast<size_t>(count) * sizeof(RealKey)));
    for (int32_t i = 0; i < count; ++i) {
        const float key = static_cast<float>(values[i].real);
        if (!std::isfinite(key)) {
            MEM_FREE(keys);
            return false;
        }
        keys[i] = {key, i};
    }
    if (epsilon > 0.0) {
        // Equal means the same single-precision value: ascending keeps equal
        // elements in input order, descending is the exact reverse of ascending.
        std::sort(keys, keys + count, [](const RealKey& a, const RealKey& b) {
            return a.key < b.key || (a.key == b.key && a.index < b.index);
        });
        for (int32_t i = 1; i < count; ++i) {
            if (keys[i].key == keys[i - 1].key) continue;
            const float difference = keys[i].key - keys[i - 1].key;
            if (epsilon > static_cast<double>(std::fabs(difference))) {
                MEM_FREE(keys);
                return false;  // two distinct values count as equal: no ordering
            }
        }
        Permute(values, count, keys, !ascending);
    } else {
        // No tolerance (or a NaN one): equal values compare as greater, so ascending
        // reverses runs of equal values and descending keeps them.
        if (ascending) {
            std::sort(keys, keys + count, [](const RealKey& a, const RealKey& b) {
                return a.key < b.key || (a.key == b.key && a.index > b.index);
            });
        } else {
            std::sort(keys, keys + count, [](const RealKey& a, const RealKey& b) {
                return a.key > b.key || (a.key == b.key && a.index < b.index);
            });
        }
        Permute(values, count, keys, false);
    }
    MEM_FREE(keys);
    return true;
}

void SortTexts(ScriptValue* values, int32_t count, bool ascending) {
    auto* keys = static_cast<TextKey*>(MEM_ALLOC(static_cast<size_t>(count) * sizeof(TextKey)));
    for (int32_t i = 0; i < count; ++i) {
        const char* text = values[i].str->text;
        keys[i] = {text != nullptr ? text : "", i};
    }
    std::sort(keys, keys + count, [](const TextKey& a, const TextKey& b) {
        const int c = std::strcmp(a.text, b.text);
        return c < 0 || (c == 0 && a.index < b.index);
    });
    Permute(values, count, keys, !ascending);
    MEM_FREE(keys);
}

}  // namespace

void CDS_List::Sort(bool ascending) {
    if (count_ < 2) return;
    const double epsilon = DS_Precision;
    if (count_ >= kKeySortThreshold) {
        bool reals = true;
        bool texts = true;
        for (int32_t i = 0; i < count_ && (reals || texts); ++i) {
            const ScriptValue& v = values_[i];
            reals = reals && IsRealOrBool(v.kind);
            texts = texts && v.Kind() == KIND_STRING && v.str != nullptr;
        }
        if (reals && SortReals(values_, count_, ascending, epsilon)) return;
        if (texts) {
            SortTexts(values_, count_, ascending);
            return;
        }
    }
    InsertionSort(values_, count_, ascending, epsilon);
}

void CDS_List::Shuffle() {
    const int64_t rounds = static_cast<int64_t>(count_) * 8;
    for (int64_t r = 0; r < rounds; ++r) {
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
