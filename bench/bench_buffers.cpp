// Binary buffers against a plain std::vector doing the same work:
//   typed writes and reads of 10 million u8, s32 and f64 values, one call per
//   value through the IBuffer interface, against a byte vector written and read
//   with memcpy at a moving position (with the same conversions and end checks);
//   a 64 MiB buffer_copy-style range copy against memcpy between two vectors.
// Digests: MD5 and SHA-1 of 256 MiB, reported as MB/s (tools/bench_digests.sh
// sets them beside md5sum and sha1sum on the same data).
// The program ends with one ratio line per pair (buffer time / vector time;
// targets: typed access at most 2, copies at most 1.2).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "core/value/safe_math.h"
#include "data/buffer/buffer.h"
#include "data/digest.h"

#include "bench_ratio.h"

namespace {

constexpr int32_t kValues = 10'000'000;
constexpr int32_t kCopyBytes = 64 << 20;
constexpr size_t kDigestBytes = size_t{256} << 20;

// The values written: a fixed ramp with fractions, so every conversion does work.
const std::vector<double>& Values() {
    static const std::vector<double> values = [] {
        std::vector<double> v(kValues);
        for (int32_t i = 0; i < kValues; ++i) v[i] = i * 0.75 - 1000.25;
        return v;
    }();
    return values;
}

// The vector anchor: the conversions of the buffer types, a bounds check per value
// and a memcpy at the position.
template <typename T>
inline T Convert(double d) {
    if constexpr (sizeof(T) == 1)
        return static_cast<T>(Safe_DoubleToInt64(d));
    else if constexpr (std::is_same_v<T, int32_t>)
        return Safe_DoubleToInt32(d);
    else
        return d;
}

template <typename T>
void BM_VectorWrite(benchmark::State& state) {
    const std::vector<double>& values = Values();
    std::vector<uint8_t> bytes(static_cast<size_t>(kValues) * sizeof(T));
    for (auto _ : state) {
        size_t pos = 0;
        for (double d : values) {
            if (pos + sizeof(T) > bytes.size()) break;
            const T v = Convert<T>(d);
            std::memcpy(bytes.data() + pos, &v, sizeof v);
            pos += sizeof v;
        }
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

template <typename T>
void BM_VectorRead(benchmark::State& state) {
    std::vector<uint8_t> bytes(static_cast<size_t>(kValues) * sizeof(T), 3);
    for (auto _ : state) {
        double sum = 0;
        size_t pos = 0;
        for (int32_t i = 0; i < kValues; ++i) {
            if (pos + sizeof(T) > bytes.size()) break;
            T v;
            std::memcpy(&v, bytes.data() + pos, sizeof v);
            pos += sizeof v;
            sum += static_cast<double>(v);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

template <int32_t Type, typename T>
void BM_BufferWrite(benchmark::State& state) {
    const std::vector<double>& values = Values();
    IBuffer* buffer = new Buffer_Standard(kValues * static_cast<int32_t>(sizeof(T)), BUFFER_FIXED, 1);
    for (auto _ : state) {
        buffer->Seek(0, 0);
        for (double d : values) {
            const ScriptValue v = ScriptValue::Real(d);
            buffer->Write(Type, &v);
        }
        benchmark::DoNotOptimize(buffer->data);
        benchmark::ClobberMemory();
    }
    delete buffer;
    state.SetItemsProcessed(state.iterations() * kValues);
}

template <int32_t Type, typename T>
void BM_BufferRead(benchmark::State& state) {
    IBuffer* buffer = new Buffer_Standard(kValues * static_cast<int32_t>(sizeof(T)), BUFFER_FIXED, 1);
    std::memset(buffer->data, 3, static_cast<size_t>(buffer->size));
    for (auto _ : state) {
        buffer->Seek(0, 0);
        double sum = 0;
        ScriptValue v = ScriptValue::Real(0);
        for (int32_t i = 0; i < kValues; ++i) {
            buffer->Read(Type, &v);
            sum += v.real;
        }
        benchmark::DoNotOptimize(sum);
    }
    delete buffer;
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_VectorCopy(benchmark::State& state) {
    std::vector<uint8_t> source(kCopyBytes, 5);
    std::vector<uint8_t> destination(kCopyBytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), kCopyBytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kCopyBytes});
}

void BM_BufferCopy(benchmark::State& state) {
    Buffer_Standard source(kCopyBytes, BUFFER_FIXED, 1);
    Buffer_Standard destination(kCopyBytes, BUFFER_FIXED, 1);
    std::memset(source.data, 5, kCopyBytes);
    IBuffer* from = &source;
    for (auto _ : state) {
        from->Copy(0, kCopyBytes, &destination, 0);
        benchmark::DoNotOptimize(destination.data);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kCopyBytes});
}

// The digested bytes: the file named by VELMOR_DIGEST_FILE when it is set (so
// tools/bench_digests.sh can hand md5sum and sha1sum the same bytes), else 256 MiB
// of a fixed xorshift sequence.
const std::vector<uint8_t>& DigestData() {
    static const std::vector<uint8_t> data = [] {
        if (const char* path = std::getenv("VELMOR_DIGEST_FILE"); path != nullptr && path[0] != '\0') {
            std::vector<uint8_t> d;
            if (FILE* f = std::fopen(path, "rb")) {
                uint8_t chunk[1 << 16];
                size_t n;
                while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) d.insert(d.end(), chunk, chunk + n);
                std::fclose(f);
            }
            return d;
        }
        std::vector<uint8_t> d(kDigestBytes);
        uint32_t x = 2463534242u;
        for (uint8_t& b : d) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<uint8_t>(x);
        }
        return d;
    }();
    return data;
}

void BM_MD5(benchmark::State& state) {
    const std::vector<uint8_t>& data = DigestData();
    char hex[MD5_HEX_LENGTH + 1];
    for (auto _ : state) {
        MD5_Hex(data.data(), data.size(), hex);
        benchmark::DoNotOptimize(hex);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

void BM_SHA1(benchmark::State& state) {
    const std::vector<uint8_t>& data = DigestData();
    char hex[SHA1_HEX_LENGTH + 1];
    for (auto _ : state) {
        SHA1_Hex(data.data(), data.size(), hex);
        benchmark::DoNotOptimize(hex);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

#define PAIR_OPTIONS ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)
BENCHMARK(BM_VectorWrite<uint8_t>)->Name("write_u8/vector") PAIR_OPTIONS;
BENCHMARK(BM_BufferWrite<BUFFER_U8, uint8_t>)->Name("write_u8/buffer") PAIR_OPTIONS;
BENCHMARK(BM_VectorWrite<int32_t>)->Name("write_s32/vector") PAIR_OPTIONS;
BENCHMARK(BM_BufferWrite<BUFFER_S32, int32_t>)->Name("write_s32/buffer") PAIR_OPTIONS;
BENCHMARK(BM_VectorWrite<double>)->Name("write_f64/vector") PAIR_OPTIONS;
BENCHMARK(BM_BufferWrite<BUFFER_F64, double>)->Name("write_f64/buffer") PAIR_OPTIONS;
BENCHMARK(BM_VectorRead<uint8_t>)->Name("read_u8/vector") PAIR_OPTIONS;
BENCHMARK(BM_BufferRead<BUFFER_U8, uint8_t>)->Name("read_u8/buffer") PAIR_OPTIONS;
BENCHMARK(BM_VectorRead<int32_t>)->Name("read_s32/vector") PAIR_OPTIONS;
BENCHMARK(BM_BufferRead<BUFFER_S32, int32_t>)->Name("read_s32/buffer") PAIR_OPTIONS;
BENCHMARK(BM_VectorRead<double>)->Name("read_f64/vector") PAIR_OPTIONS;
BENCHMARK(BM_BufferRead<BUFFER_F64, double>)->Name("read_f64/buffer") PAIR_OPTIONS;
BENCHMARK(BM_VectorCopy)->Name("copy_64MiB/vector") PAIR_OPTIONS;
BENCHMARK(BM_BufferCopy)->Name("copy_64MiB/buffer") PAIR_OPTIONS;
BENCHMARK(BM_MD5)->Name("md5_256MiB")->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_SHA1)->Name("sha1_256MiB")->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// Digest throughput and the digests themselves, for tools/bench_digests.sh to set
// beside md5sum and sha1sum.
void PrintDigests(const bench::RatioReporter& reporter) {
    const double megabytes = static_cast<double>(DigestData().size()) / 1e6;
    bool any = false;
    for (const char* name : {"md5_256MiB", "sha1_256MiB"}) {
        const double t = reporter.Time(name);
        if (t <= 0) continue;
        any = true;
        std::printf("throughput %s: %.0f MB/s\n", name, megabytes / (t / 1e3));
    }
    if (!any) return;
    char md5[MD5_HEX_LENGTH + 1];
    char sha1[SHA1_HEX_LENGTH + 1];
    MD5_Hex(DigestData().data(), DigestData().size(), md5);
    SHA1_Hex(DigestData().data(), DigestData().size(), sha1);
    std::printf("digest md5: %s\ndigest sha1: %s\n", md5, sha1);
}

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"write_u8/buffer", "write_u8/vector", "(target <= 2)"},
                                 {"write_s32/buffer", "write_s32/vector", "(target <= 2)"},
                                 {"write_f64/buffer", "write_f64/vector", "(target <= 2)"},
                                 {"read_u8/buffer", "read_u8/vector", "(target <= 2)"},
                                 {"read_s32/buffer", "read_s32/vector", "(target <= 2)"},
                                 {"read_f64/buffer", "read_f64/vector", "(target <= 2)"},
                                 {"copy_64MiB/buffer", "copy_64MiB/vector", "(target <= 1.2)"}},
                                PrintDigests);
}
