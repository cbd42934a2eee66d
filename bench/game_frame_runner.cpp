// bench_game_frame's runner side: quasivex's title screen played by the scenario
// harness in this process, on the virtual clock, with every frame drawn and presented
// as a player's is (the window is SDL's offscreen one, on Mesa's software rasteriser).
//   --runner LAYOUT FRAMES [--capture FILE] [--log FILE]
// Runs the title until kSettleFrames frames have passed in it, then times FRAMES
// frames by the CPU time of the thread that runs them. The last settle frame is the
// one --capture writes (what it drew, for the bare side) and --log lists (every call
// on the graphics device, one a line).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/static_tables.h"
#include "game_frame.h"
#include "harness.h"
#include "platform/gpu/gpu.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/vertex_batch.h"
#include "render/shader/shader.h"
#include "render/texture/surface.h"
#include "render/texture/texture.h"
#include "render/texture/texture_list.h"
#include "runner/run_state.h"
#include "runner/session/run_harness.h"
#include "runner/session/startup.h"
#include "runner/world/room/room.h"
#include "scenario.h"

namespace game_frame {
namespace {

// Keeps the vertices of every reservation of the watched frame, each sorted by the
// target it is drawn into, in clip space.
class FrameCapture : public VertexBatchWatcher {
public:
    explicit FrameCapture(Capture* capture) : capture_(capture) {}

    void Settle() override {
        if (pending_ == nullptr) return;
        std::vector<CapturedVertex> vertices;
        for (int32_t i = 0; i < count_; ++i) {
            float x = 0, y = 0, z = 0, u = 0, v = 0;
            uint32_t colour = 0;
            const uint8_t* at = pending_ + static_cast<size_t>(i) * static_cast<size_t>(stride_);
            std::memcpy(&x, at, 4);
            std::memcpy(&y, at + 4, 4);
            std::memcpy(&z, at + 8, 4);
            std::memcpy(&colour, at + 12, 4);
            if (stride_ >= 24) {
                std::memcpy(&u, at + 16, 4);
                std::memcpy(&v, at + 20, 4);
            }
            // Row vectors times the matrix, as the renderer's matrices are laid out.
            const float* m = matrix_;
            const float cx = x * m[0] + y * m[4] + z * m[8] + m[12];
            const float cy = x * m[1] + y * m[5] + z * m[9] + m[13];
            const float cw = x * m[3] + y * m[7] + z * m[11] + m[15];
            const float w = cw != 0.0f ? cw : 1.0f;
            vertices.push_back(CapturedVertex{cx / w, cy / w, u, v, colour});
        }
        // Strips and fans become the triangles they draw, so that the bare side draws
        // every vertex as one triangle list.
        for (size_t i = 0; i < vertices.size(); ++i) {
            if (type_ == kStrip && i >= 2) {
                const bool odd = (i % 2) != 0;
                into_->insert(into_->end(), {vertices[i - (odd ? 1 : 2)], vertices[i - (odd ? 2 : 1)], vertices[i]});
            } else if (type_ == kFan && i >= 2) {
                into_->insert(into_->end(), {vertices[0], vertices[i - 1], vertices[i]});
            } else if (type_ != kStrip && type_ != kFan) {
                into_->push_back(vertices[i]);
            }
        }
        pending_ = nullptr;
    }

    void Reserved(int32_t type, CTextureM* texture, int32_t stride, int32_t n, const void* first) override {
        Settle();
        type_ = type;
        Graphics_GetWorldViewProjection(matrix_);
        CTextureM* target = TextureM_BoundTarget(0);
        CTextureM* app = GR_Texture_Get(Surface_GetTexture(Surface_ApplicationId()));
        if (target != nullptr && target == app) {
            into_ = &capture_->room;
            if (texture != nullptr) ++pages_[texture];
        } else if (target != nullptr) {
            into_ = &capture_->shaderPass;
            capture_->shader = true;
        } else if (texture != nullptr && texture->renderTarget) {
            into_ = &capture_->stretched;
        } else {
            into_ = &capture_->overlay;
            if (texture != nullptr) {
                capture_->overlayWidth = texture->Width();
                capture_->overlayHeight = texture->Height();
            }
        }
        pending_ = static_cast<const uint8_t*>(first);
        stride_ = stride;
        count_ = n;
    }

    // Only lists are given back in part (a quad's unused corners).
    void Trimmed(int32_t n) override {
        Settle();
        if (into_ != nullptr) into_->resize(into_->size() - std::min<size_t>(into_->size(), static_cast<size_t>(n)));
    }

    // The texture the room's sprites read most.
    void Finish() {
        Settle();
        int most = 0;
        for (const auto& [texture, uses] : pages_) {
            if (uses <= most) continue;
            most = uses;
            capture_->pageWidth = texture->Width();
            capture_->pageHeight = texture->Height();
        }
    }

private:
    Capture* capture_;
    std::vector<CapturedVertex>* into_ = nullptr;
    std::map<CTextureM*, int> pages_;
    float matrix_[16] = {};
    static constexpr int32_t kStrip = 5;
    static constexpr int32_t kFan = 6;
    const uint8_t* pending_ = nullptr;
    int32_t type_ = 0;
    int32_t stride_ = 0;
    int32_t count_ = 0;
};

struct Run {
    int frames = 0;
    std::string captureFile;
    std::string logFile;
    int32_t title = -1;
    int titleFrames = 0;  // title frames begun so far
    bool thisFrameTitle = false;
    RunHarnessHooks harness;  // the scenario harness's own hooks
    Capture capture;
    FrameCapture* watcher = nullptr;
    GpuCallLog log;
    double last = 0;
    std::vector<double> times;
};
Run g_run;

void BeforeStep(int64_t frame) {
    if (g_run.harness.beforeStep != nullptr) g_run.harness.beforeStep(frame);
    g_run.thisFrameTitle = RunVars.Room != nullptr && RunVars.RoomIndex == g_run.title;
    if (!g_run.thisFrameTitle) return;
    ++g_run.titleFrames;
    if (g_run.titleFrames != kSettleFrames) return;
    if (!g_run.captureFile.empty()) {
        g_run.watcher = new FrameCapture(&g_run.capture);
        VertexBatch_SetWatcher(g_run.watcher);
    }
    if (!g_run.logFile.empty() && Graphics_Device() != nullptr) Graphics_Device()->SetCallLog(&g_run.log);
}

void FinishCapture() {
    if (g_run.watcher != nullptr) {
        VertexBatch_SetWatcher(nullptr);
        g_run.watcher->Finish();
        delete g_run.watcher;
        g_run.watcher = nullptr;
        Capture& c = g_run.capture;
        Graphics_GetBackBufferSize(&c.windowWidth, &c.windowHeight);
        c.surfaceWidth = Surface_GetWidth(Surface_ApplicationId());
        c.surfaceHeight = Surface_GetHeight(Surface_ApplicationId());
        if (CShader* shader = Shader_Data(Shader_Find("shd_qra"))) {
            const char* vertex = shader->sources[SHADER_SOURCE_GLSL_ES_VERTEX];
            const char* fragment = shader->sources[SHADER_SOURCE_GLSL_ES_FRAGMENT];
            c.vertexSource = vertex != nullptr ? vertex : "";
            c.fragmentSource = fragment != nullptr ? fragment : "";
            c.shaderCompiled = !shader->hasError && shader->compiled != nullptr;
        }
        if (!WriteCapture(g_run.captureFile, c)) std::fprintf(stderr, "cannot write %s\n", g_run.captureFile.c_str());
    }
    if (!g_run.logFile.empty() && Graphics_Device() != nullptr) {
        Graphics_Device()->SetCallLog(nullptr);
        std::ofstream out(g_run.logFile);
        for (const std::string& line : g_run.log.Lines()) out << line << '\n';
    }
}

bool AfterFrame(int64_t frame) {
    const bool going = g_run.harness.afterFrame == nullptr || g_run.harness.afterFrame(frame);
    if (!g_run.thisFrameTitle) return going;
    const double now = ThreadSeconds();
    if (g_run.titleFrames == kSettleFrames) {
        FinishCapture();
        g_run.last = ThreadSeconds();
        return going && g_run.frames > 0;
    }
    if (g_run.titleFrames < kSettleFrames) return going;
    g_run.times.push_back(now - g_run.last);
    g_run.last = now;
    if (static_cast<int>(g_run.times.size()) < g_run.frames) return going;
    return false;
}

std::string Scenario(Layout layout, int steps) {
    std::string json =
        "{\"seed\": 7, \"display\": {\"width\": 1920, \"height\": 1080, \"fullscreen\": true},"
        " \"start\": {\"room\": \"rm_title\"}, \"probe\": {\"every\": 0},";
    const char* key = layout == Layout::FullScreenShaderOff ? "3" : layout == Layout::Windowed ? "1" : nullptr;
    if (key != nullptr) {
        json += std::string(" \"steps\": [{\"step\": 1, \"keys_down\": [\"") + key +
                "\"]}, {\"step\": 2, \"keys_up\": [\"" + key + "\"]}],";
    }
    return json + " \"end\": {\"steps\": " + std::to_string(steps) + "}, \"bound\": " + std::to_string(steps + 600) +
           "}";
}

}  // namespace

int RunRunner(int argc, char** argv) {
    if (argc < 2) return 2;
    Layout layout = Layout::FullScreenShaderOn;
    for (Layout l : kLayouts) {
        if (std::strcmp(argv[0], LayoutName(l)) == 0) layout = l;
    }
    g_run.frames = std::atoi(argv[1]);
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--capture") == 0) g_run.captureFile = argv[i + 1];
        if (std::strcmp(argv[i], "--log") == 0) g_run.logFile = argv[i + 1];
    }

    const std::string folder =
        (std::filesystem::temp_directory_path() / ("velmor_" + std::to_string(::getpid()) + "_game_frame")).string();
    ::mkdir(folder.c_str(), 0700);
    const std::string file = folder + "/scenario.json";
    std::ofstream(file) << Scenario(layout, kSettleFrames + g_run.frames + 10);
    std::vector<harness::Scenario> legs;
    std::string error;
    if (!harness::Scenario_Load(file, VELMOR_GAME_SAVE_KEY, &legs, &error) || legs.size() != 1) {
        std::fprintf(stderr, "bench_game_frame: %s\n", error.c_str());
        return 2;
    }
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    harness::Harness_Install(legs[0], folder);
    g_run.harness = RunHarness_Hooks();
    RunHarnessHooks hooks = g_run.harness;
    hooks.beforeStep = &BeforeStep;
    hooks.afterFrame = &AfterFrame;
    RunHarness_Install(hooks);

    const std::string seed = std::to_string(legs[0].seed);
    const char* args[] = {"bench_game_frame", "-virtualclock", "-seed", seed.c_str(), "-game", VELMOR_GAME_DATA};
    OutOfMemory_Install();
    StaticTables_Build();
    g_run.title = -1;
    // The title's index is known once the game is loaded: found at its first frame.
    RunHarnessHooks withTitle = hooks;
    withTitle.beforeStep = [](int64_t frame) {
        if (g_run.title < 0) g_run.title = Room_Find("rm_title");
        BeforeStep(frame);
    };
    RunHarness_Install(withTitle);
    const int status = Velmor_Main(static_cast<int>(sizeof args / sizeof args[0]), args);
    StaticTables_Teardown();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (static_cast<int>(g_run.times.size()) < g_run.frames) {
        std::fprintf(stderr, "bench_game_frame: the run ended after %zu of %d frames (status %d)\n", g_run.times.size(),
                     g_run.frames, status);
        return 3;
    }
    PrintFrameLine(g_run.times);
    return 0;
}

}  // namespace game_frame
