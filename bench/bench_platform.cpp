// Platform services: md5_file of a 64 MiB file in the save area through the
// builtin, against MD5 over the same bytes read with fread in 2048-byte pieces;
// and loading a 10,000-entry achievement cache file (read, walk, keep what the
// cache holds, write the kept list back once) against a plain read of the file
// and a walk over its entries.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "core/value/value.h"
#include "data/digest.h"
#include "services/os_functions.h"
#include "services/platform/achievement_cache.h"
#include "support/temp_save_area.h"

namespace {

// 64 << 20 is 67,108,864 bytes, which the fread anchor takes in 32,768 pieces of 2048.
constexpr size_t kFileSize = size_t{64} << 20;
constexpr int kCacheEntries = 10000;

// Built on the first call and kept until the program exits, so every case works in the same
// directory.
TempSaveArea& Area() {
    static TempSaveArea area("bench_platform");
    return area;
}

// The file is written on the first call only; later calls just return its path. Both digest cases
// call this before their timed loop, so the writing is never measured.
std::string BigFile() {
    static const std::string path = [] {
        std::filesystem::create_directories(Area().Save());
        const std::string p = (Area().Save() / "big.bin").string();
        std::vector<char> bytes(kFileSize);
        uint32_t x = 12345;
        for (char& b : bytes) {
            // The unsigned product wraps modulo 2^32, and the top byte is taken because the low
            // bits of such a generator repeat after short periods. The fixed seed gives the same
            // bytes on every run.
            x = x * 1103515245u + 12345u;
            b = static_cast<char>(x >> 24);
        }
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before anyone gets its path.
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }();
    return path;
}

BuiltinFunction Md5File() {
    for (int32_t i = 0; i < kOsQueryFunctionCount; ++i)
        if (std::strcmp(kOsQueryFunctions[i].name, "md5_file") == 0) return kOsQueryFunctions[i].function;
    return nullptr;
}

void BM_Md5FileBuiltin(benchmark::State& state) {
    // Called only so that the file exists: the builtin is given the bare name, not this path.
    BigFile();
    // Looked up once here, so the search through the table by name stays out of the timing.
    BuiltinFunction md5 = Md5File();
    for (auto _ : state) {
        ScriptValue arg = ScriptValue::Undefined();
        ScriptValue_SetString(&arg, "big.bin");
        ScriptValue result = ScriptValue::Undefined();
        md5(result, nullptr, nullptr, 1, &arg);
        // An MD5 digest is 16 bytes, hence 32 hex digits. SkipWithError does not leave the loop
        // body, so both values are still freed below.
        if (!result.IsString() || std::strlen(ScriptValue_GetString(&result)) != 32) state.SkipWithError("no digest");
        ScriptValue_Free(&result);
        ScriptValue_Free(&arg);
    }
}

void BM_Md5Fread2048(benchmark::State& state) {
    const std::string path = BigFile();
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "rb");
        MD5_Context context;
        MD5_Init(&context);
        uint8_t piece[2048];
        size_t read;
        while ((read = std::fread(piece, 1, sizeof piece, file)) > 0) MD5_Update(&context, piece, read);
        std::fclose(file);
        MD5_Final(&context);
        char hex[MD5_HEX_LENGTH + 1];
        // The hex text is made inside the loop because the builtin's answer is such a text too.
        MD5_ToHex(&context, hex);
        benchmark::DoNotOptimize(hex);
    }
}

// Builds the records back to back: a 4-byte kind, the name with its terminator, a 4-byte value,
// both numbers in the machine's byte order. Every name has 17 characters, so a record takes 4 + 18
// + 4 = 26 bytes and the image 260,000.
std::string CacheImage() {
    std::string image;
    char name[32];
    for (int i = 0; i < kCacheEntries; ++i) {
        // Kinds cycle through 1, 2, 3: entry 0 gets 1, entry 2 gets 3, entry 3 gets 1 again.
        const uint32_t kind = 1 + static_cast<uint32_t>(i % 3);
        image.append(reinterpret_cast<const char*>(&kind), 4);
        std::snprintf(name, sizeof name, "achievement_%05d", i);
        image.append(name, std::strlen(name) + 1);
        const uint32_t value = static_cast<uint32_t>(i);
        image.append(reinterpret_cast<const char*>(&value), 4);
    }
    return image;
}

// The image is built once, but each call writes the file anew; opening the stream truncates
// whatever was there.
void WriteCacheFile() {
    static const std::string image = CacheImage();
    std::filesystem::create_directories(Area().Save());
    std::ofstream((Area().Save() / AchievementCache_FileName()).string(), std::ios::binary)
        .write(image.data(), static_cast<std::streamsize>(image.size()));
}

void BM_CacheLoad(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        WriteCacheFile();  // the load rewrites the file with the entries it keeps
        state.ResumeTiming();
        AchievementCache_Load();
        benchmark::DoNotOptimize(AchievementCache_Count());
    }
    AchievementCache_Free();
}

void BM_CacheReadAndWalk(benchmark::State& state) {
    // Once is enough here, since this loop only reads the file.
    WriteCacheFile();
    const std::string path = (Area().Save() / AchievementCache_FileName()).string();
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t offset = 0;
        int entries = 0;
        uint64_t sum = 0;
        // 9 is the size of a record with an empty name: 4 for the kind, 1 for the terminator, 4
        // for the value. With a 17-character name the value lies 22 bytes in and the next record
        // 26 bytes on.
        while (offset + 9 <= bytes.size()) {
            const size_t length = std::strlen(bytes.data() + offset + 4);
            uint32_t value;
            // Copied rather than read through a pointer, because names of varying length leave the
            // value at no particular alignment.
            std::memcpy(&value, bytes.data() + offset + 5 + length, 4);
            sum += value + length;
            offset += 9 + length;
            ++entries;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(entries);
    }
}

BENCHMARK(BM_Md5FileBuiltin)->Name("md5_64MiB/md5_file")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_Md5Fread2048)->Name("md5_64MiB/fread_2048")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_CacheLoad)->Name("cache_10000/load")->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);
BENCHMARK(BM_CacheReadAndWalk)
    ->Name("cache_10000/read_and_walk")
    ->Unit(benchmark::kMicrosecond)
    ->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    // These names must match the registered ones exactly; a pair with a name that has no figures
    // prints no ratio line.
    return bench::RunWithRatios(argc, argv,
                                {{"md5_64MiB/md5_file", "md5_64MiB/fread_2048", "(target <= 1.1)"},
                                 {"cache_10000/load", "cache_10000/read_and_walk", "(target <= 1.3)"}});
}
