// Test helpers of the value tests: an in-memory grow buffer with the few data
// types the value form uses, a check that every record is freed, and a capture of
// the runtime errors that lets a fatal error return.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "core/value/ibuffer.h"
#include "core/value/value.h"
#include "core/value/value_string.h"
#include "support/error_capture.h"

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// A growable little-endian byte buffer: s32, f64 and string, enough for the value form.
class MemoryTestBuffer final : public IBuffer {
public:
    std::vector<uint8_t> bytes;

    int32_t WriteValue(int32_t dataType, const ScriptValue* value) override {
        switch (dataType) {
            case BUFFER_S32: {
                const int32_t v = static_cast<int32_t>(value->real);
                Put(&v, 4);
                return BUFFER_OK;
            }
            case BUFFER_F64:
                Put(&value->real, 8);
                return BUFFER_OK;
            case BUFFER_STRING: {
                const char* text = ScriptValue_GetString(value);
                if (text == nullptr) return BUFFER_ERROR;
                Put(text, std::strlen(text) + 1);
                return BUFFER_OK;
            }
            default:
                return BUFFER_ERROR;
        }
    }
    int32_t ReadValue(int32_t dataType, ScriptValue* out) override {
        ScriptValue_SetReal(out, 0.0);
        if (position >= static_cast<int32_t>(bytes.size())) {
            out->real = BUFFER_READ_PAST_END;
            return BUFFER_ERROR;
        }
        switch (dataType) {
            case BUFFER_S32: {
                int32_t v;
                if (!Get(&v, 4)) return Past(out);
                out->real = v;
                return BUFFER_OK;
            }
            case BUFFER_F64:
                if (!Get(&out->real, 8)) return Past(out);
                return BUFFER_OK;
            case BUFFER_STRING: {
                std::string text;
                while (position < static_cast<int32_t>(bytes.size()) && bytes[position] != 0)
                    text += char(bytes[position++]);
                ++position;
                ScriptValue_SetString(out, text.c_str());
                return BUFFER_OK;
            }
            default:
                return BUFFER_ERROR;
        }
    }
    int32_t Seek(int32_t, int32_t offset) override { return position = offset; }
    void Peek(int32_t, int32_t, ScriptValue*) override {}
    void Poke(int32_t, int32_t, const ScriptValue*) override {}
    bool Save(const char*, int32_t, int32_t) override { return false; }
    bool Load(const char*, int32_t, int32_t, int32_t) override { return false; }
    void Base64Encode(ScriptValue*, int32_t, int32_t) override {}
    bool Base64Decode(const char*, int32_t, int32_t) override { return false; }
    void MD5(ScriptValue*, int32_t, int32_t) override {}
    void SHA1(ScriptValue*, int32_t, int32_t) override {}
    void Resize(int32_t) override {}
    void Copy(int32_t, int32_t, IBuffer*, int32_t) override {}
    void Fill(int32_t, int32_t, int32_t, const ScriptValue*, int32_t, bool) override {}
    void GetSurface(int32_t, int32_t, int32_t, int32_t) override {}
    void SetSurface(int32_t, int32_t, int32_t) override {}
    int32_t WriteBytes(const void* source, int32_t elementSize, int32_t count) override {
        Put(source, static_cast<size_t>(elementSize) * count);
        return elementSize * count;
    }
    int32_t ReadBytes(void* destination, int32_t elementSize, int32_t count) override {
        return Get(destination, static_cast<size_t>(elementSize) * count) ? elementSize * count : 0;
    }

private:
    void Put(const void* p, size_t n) {
        if (bytes.size() < position + n) bytes.resize(position + n);
        std::memcpy(bytes.data() + position, p, n);
        position += static_cast<int32_t>(n);
        size = usedSize = static_cast<int32_t>(bytes.size());
    }
    bool Get(void* p, size_t n) {
        if (position + n > bytes.size()) return false;
        std::memcpy(p, bytes.data() + position, n);
        position += static_cast<int32_t>(n);
        return true;
    }
    int32_t Past(ScriptValue* out) {
        out->real = BUFFER_READ_PAST_END;
        return BUFFER_ERROR;
    }
};

// Fails the test when a test body leaves MemoryManager blocks behind: every string
// and array record must be freed exactly once (a second free is caught by the
// block guards and the sanitizer).
class ValueTest : public ::testing::Test {
protected:
    void SetUp() override { blocksAtStart_ = MemoryManager::BlocksInUse(); }
    void TearDown() override { EXPECT_EQ(MemoryManager::BlocksInUse(), blocksAtStart_) << "blocks leaked"; }

private:
    int64_t blocksAtStart_ = 0;
};

// Owns a value for the length of a test scope.
struct HeldValue {
    ScriptValue v = ScriptValue::Undefined();
    HeldValue() = default;
    explicit HeldValue(double d) { v = ScriptValue::Real(d); }
    explicit HeldValue(const char* text) { ScriptValue_NewString(&v, text); }
    ~HeldValue() { ScriptValue_Free(&v); }
    HeldValue(const HeldValue&) = delete;
    HeldValue& operator=(const HeldValue&) = delete;
    ScriptValue* operator->() { return &v; }
    ScriptValue* get() { return &v; }
};

// The text form of a value as a std::string.
inline std::string TextOf(const ScriptValue* value) {
    char* text = ScriptValue_ToNewText(value);
    std::string s = text;
    MEM_FREE(text);
    return s;
}
