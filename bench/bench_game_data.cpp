// Loading a game data image of about 100 MB (many records of every kind the loader
// reads, from the data-image writer) against reading the same file into memory and
// one CRC-32 pass over it. The ratio of the two is the figure to watch (target: 2x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/common.h"
#include "core/run_flags.h"
#include "data_image_objects.h"
#include "data_image_rooms.h"
#include "data_image_writer.h"
#include "platform/dialog/message_box.h"
#include "runner/loader/game_data.h"

namespace {

using namespace dataimage;

// Sizes the bulk of the image: 200,000 codes of 50 pairs are 20 million four-byte words, so 80 MB
// of the file is code. The counts of variables and functions give 20,000 * 10 + 5,000 * 20 =
// 300,000 references, far below the 10 million pairs there are to refer to.
constexpr int kCodes = 200000;
constexpr int kPairsPerCode = 50;  // instruction + operand
constexpr int kVariables = 20000;
constexpr int kRefsPerVariable = 10;
constexpr int kFunctions = 5000;
constexpr int kRefsPerFunction = 20;

// Fills one description of a whole game, has BuildGameImage turn it into bytes and saves them to a
// temporary file. The tables refer to each other by index (references to codes, rooms to objects),
// so a change to one count has to keep the indices taken from it in range.
std::string MakeImageFile() {
    GameImageDesc d;
    // One entry for each of the 1,000 rooms written further down; the two counts belong together.
    d.header.roomOrder.resize(1000);
    d.options->constants = {{"VersionMajor", "1"}, {"VersionMinor", "2"}};
    d.code.resize(kCodes);
    for (int c = 0; c < kCodes; ++c) {
        CodeDesc& code = d.code[static_cast<size_t>(c)];
        code.name = "gml_Object_obj_" + std::to_string(c) + "_Step_0";
        code.words.reserve(kPairsPerCode * 2);
        for (int p = 0; p < kPairsPerCode; ++p) {
            code.words.push_back(0xC0500000u);
            code.words.push_back(static_cast<uint32_t>(p));
        }
    }
    // References spread over the codes, each operand used once.
    int64_t site = 0;
    // Hands out reference sites by walking across the codes first and moving to the next pair only
    // after a full round. Site 3 is code 3, word 0; site 200,003 is code 3, word 2. The factor 2
    // turns a pair number into a word offset. Sites would repeat only after kCodes * kPairsPerCode
    // calls.
    auto nextSite = [&] {
        RefDesc ref{static_cast<int32_t>(site % kCodes), static_cast<int32_t>((site / kCodes) % kPairsPerCode) * 2};
        ++site;
        return ref;
    };
    d.globalCount = 100;
    d.instanceCount = kVariables;
    for (int v = 0; v < kVariables; ++v) {
        VariableDesc var{"var_" + std::to_string(v), -1, v, {}};
        for (int r = 0; r < kRefsPerVariable; ++r) var.refs.push_back(nextSite());
        d.variables.push_back(std::move(var));
    }
    // Continues from the site where the variables stopped. They took sites 0 to 199,999, the first
    // pair of every code, so the functions get the second pair of codes 0 to 99,999.
    for (int f = 0; f < kFunctions; ++f) {
        FunctionDesc fn{"fn_" + std::to_string(f), {}};
        for (int r = 0; r < kRefsPerFunction; ++r) fn.refs.push_back(nextSite());
        d.functions.push_back(std::move(fn));
    }
    for (int t = 0; t < 2000; ++t) d.localTables.push_back({"gml_Script_" + std::to_string(t), {"a", "b", "c"}});
    for (int s = 0; s < 5000; ++s) d.scripts.push_back({"scr_" + std::to_string(s), s});
    // Zero-filled records: the readers take counts and offsets from them, and zeros read
    // as empty sprites, sounds without files and so on.
    auto list = [&](const char* tag, int count, size_t payload) {
        ListChunkDesc chunk{tag, {}};
        for (int i = 0; i < count; ++i) {
            chunk.records.emplace_back(
                RecordDesc{std::string(tag) + "_" + std::to_string(i), std::vector<uint8_t>(payload, 0)});
        }
        d.listChunks.push_back(std::move(chunk));
    };
    list("SPRT", 20000, 120);
    list("BGND", 2000, 60);
    list("SOND", 3000, 40);
    list("FONT", 200, 400);
    list("PATH", 500, 100);
    // Objects, timelines and rooms through their own writers: their readers build them.
    std::vector<std::optional<ObjectDesc>> objects(5000);
    for (int o = 0; o < 5000; ++o) {
        ObjectDesc object;
        object.name = "obj_" + std::to_string(o);
        // Makes inheritance chains three objects long: object 3 has no parent, 4 has parent 3 and
        // 5 has parent 4, then 6 starts again. A parent thus has a lower index than its child, and
        // no cycle can arise.
        object.parent = o % 3 != 0 ? o - 1 : -1;
        object.events[0].push_back({0, o % kCodes});
        object.events[3].push_back({0, (o + 1) % kCodes});
        objects[static_cast<size_t>(o)] = std::move(object);
    }
    d.customChunks.push_back(ObjectChunk(std::move(objects), d.header.version));
    std::vector<std::optional<TimelineDesc>> timelines(200);
    for (int t = 0; t < 200; ++t) {
        timelines[static_cast<size_t>(t)] = TimelineDesc{"tl_" + std::to_string(t), {{0, t}, {30, t + 1}, {60, t + 2}}};
    }
    d.customChunks.push_back(TimelineChunk(std::move(timelines)));
    std::vector<std::optional<RoomDesc>> rooms(1000);
    for (int r = 0; r < 1000; ++r) {
        RoomDesc room;
        room.name = "rm_" + std::to_string(r);
        room.caption = "Room " + std::to_string(r);
        for (int i = 0; i < 20; ++i) {
            RoomInstanceDesc instance;
            instance.x = i * 16;
            // Running instance number modulo the object count: room 250 starts at object 0 again,
            // so each object is placed four times in all.
            instance.objectIndex = (r * 20 + i) % 5000;
            // Unique across all rooms: room 0 has 100001 to 100020, and the last instance of room
            // 999 has 120000.
            instance.id = 100001 + r * 20 + i;
            room.instances.push_back(instance);
        }
        rooms[static_cast<size_t>(r)] = std::move(room);
    }
    d.customChunks.push_back(RoomChunk(std::move(rooms)));
    // Gives 120001, one past the highest id used above. It must grow with the number of rooms or
    // of instances per room.
    d.header.lastInstanceId = 100001 + 20000;
    ListChunkDesc tpag{"TPAG", {}};
    // These records have no name, so they are built here and not through the list helper, which
    // names each record after its tag and index.
    for (int i = 0; i < 50000; ++i) tpag.records.emplace_back(RecordDesc{"", std::vector<uint8_t>(18, 0)});
    d.listChunks.push_back(std::move(tpag));

    std::vector<uint8_t> image = BuildGameImage(d);
    std::string path = (std::filesystem::temp_directory_path() / "velmor_bench_game_data.win").string();
    // Opening with "wb" replaces the file an earlier run left under the same name.
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    return path;
}

// The static makes the image once per process, on the first call. Both benchmarks and the anchor
// therefore read the same file, and the benchmarks call this ahead of their loops to keep the
// building out of the timing.
const std::string& ImagePath() {
    static const std::string path = MakeImageFile();
    return path;
}

// A function-local static, because the registry callbacks below capture nothing and need a place
// to share. It is not emptied between loads: the first load inserts the names, later ones only
// find them.
std::unordered_map<std::string, int32_t>& Names() {
    static std::unordered_map<std::string, int32_t> names;
    return names;
}

void InstallRegistries() {
    RunFlags.HeadlessNoConsole = true;
    MessageBox_SetHeadless(true);
    GameDataRegistries r;
    r.functionFind = [](const char* name) {
        // The size is read before the insertion, so new names are numbered 0, 1, 2 and so on, and
        // a known name returns its old number. The look-up cannot report a name as not found.
        auto [it, added] = Names().try_emplace(name, static_cast<int32_t>(Names().size()));
        return it->second;
    };
    // Functions and variables share one map, so a name used for both gets the same number.
    r.variableFindOrAddName = r.functionFind;
    r.variableSetName = [](const char*, int32_t, int32_t slot) { return slot + 100000; };
    r.variableSizeNameTables = [](int32_t, int32_t) {};
    r.variableAddLocalTable = [](const char*, int32_t, const char* const*) {};
    GameData_SetRegistries(r);
}

// Declared ahead because the load benchmark divides by it, while its body needs the file reader
// defined further down.
double AnchorSeconds();

void BM_LoadGameData(benchmark::State& state) {
    const std::string& path = ImagePath();
    InstallRegistries();
    // Taken before the loop so that its runs are not timed as part of a load.
    double anchor = AnchorSeconds();
    // Starts above any real time so the first run replaces it. The library may call this function
    // several times while it settles the iteration count, and each call starts afresh.
    double best = 1e9;
    double phases[3] = {0, 0, 0};  // reading the file, first pass, second pass (last run)
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        GameLoadParams params;
        params.dataFile = path.c_str();
        bool ok = RunnerLoadGame(params, nullptr);
        auto read = std::chrono::steady_clock::now();
        // Each step runs only if the one before succeeded, as both passes work on the image that
        // RunnerLoadGame read in. After a failure the remaining phases come out near zero.
        ok = ok && Code_Load(GameData_Image(), GameData_ImageSize());
        auto first = std::chrono::steady_clock::now();
        ok = ok && GameData_ProcessChunks(GameData_Image(), GameData_ImageSize());
        auto second = std::chrono::steady_clock::now();
        phases[0] = std::chrono::duration<double, std::milli>(read - start).count();
        phases[1] = std::chrono::duration<double, std::milli>(first - read).count();
        phases[2] = std::chrono::duration<double, std::milli>(second - first).count();
        if (!ok) {
            // The error text is passed on before GameData_Free runs, and the explicit break is
            // needed because SkipWithError does not leave the loop by itself.
            state.SkipWithError(GameData_LastError());
            GameData_Free();
            break;
        }
        benchmark::DoNotOptimize(GameData_CodeCount());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();  // freeing the game's assets is not part of loading
        GameData_Free();
        state.ResumeTiming();
    }
    // Best load time over the anchor's best time (target: 2 or less).
    state.counters["x_anchor"] = best / anchor;
    // The phase times are those of the last run while x_anchor uses the fastest, so their sum need
    // not match that ratio.
    state.counters["read_ms"] = phases[0];
    state.counters["pass1_ms"] = phases[1];
    state.counters["pass2_ms"] = phases[2];
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(path)));
}

// The anchor: the same file read whole into memory and one CRC-32 pass over it.
uint32_t ReadFileAndCrc32(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // The vector is allocated and zeroed before the read, and that cost counts in the anchor's
    // time.
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // Covers the bytes actually read, so a short read does not add the buffer's zero tail to the
    // checksum.
    return CRC32_Bytes(bytes.data(), got);
}

// The anchor's best time of a few runs, in seconds.
double AnchorSeconds() {
    // Measured once per process and then reused, so repeated calls of the load benchmark divide by
    // the same figure. Taking the least of five runs drops a slow first read from a cold file
    // cache.
    static const double seconds = [] {
        double best = 1e9;
        for (int i = 0; i < 5; ++i) {
            auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(ReadFileAndCrc32(ImagePath()));
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    }();
    return seconds;
}

// Reports the anchor as a row of its own; x_anchor does not use this row but the separate runs in
// AnchorSeconds.
void BM_ReadFileAndCrc32(benchmark::State& state) {
    const std::string& path = ImagePath();
    for (auto _ : state) benchmark::DoNotOptimize(ReadFileAndCrc32(path));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(path)));
}

BENCHMARK(BM_ReadFileAndCrc32)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadGameData)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
