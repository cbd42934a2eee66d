// quasivex_test: quasivex with the scenario harness. Beside the runner's switches:
//   -scenario FILE   play the scenario (every run of it is on the virtual clock)
//   -leg NAME        the leg to play of a file of legs
//   -savedir DIR     the run's folder: its save area and its saved frames (default: a
//                    new temporary folder, removed at the end)
//   -window          run in the (offscreen) window on the real graphics device even
//                    when the scenario saves no frame
//   -writefault N:E  from the N-th file write of the run on, every write fails as a
//                    full disk (E "nospace") or a read-only folder ("readonly") would;
//                    "+N:E" counts the writes from the scenario's first step (after
//                    the start's own save is on disk)
//   -killat N        the run kills itself (SIGKILL) at the N-th save point counted
//                    from the scenario's first step: each change of a name in the
//                    save area has a point just before it and one just after it
//   -flushdelay MS   a slow disk: every flush of a replaced file or its folder waits
//                    MS milliseconds first, from the start of the run
// "-seed N" is the runner's own and overrides the scenario's seed. The exit status is
// 3 when the scenario failed (an unknown name, its end not reached within its
// bound), 2 for an unusable scenario, else the runner's.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/save_area_upkeep.h"
#include "core/static_tables.h"
#include "harness.h"
#include "platform/gpu/gpu_shader_probe.h"
#include "render/device/graphics_device.h"
#include "runner/session/startup.h"
#include "scenario.h"

#ifndef VELMOR_GAME_SAVE_KEY
#error "VELMOR_GAME_SAVE_KEY names the key of the game's wrapped INI save"
#endif

namespace {

std::string TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/velmor_" +
                          std::to_string(::getpid()) + "_scenario_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    return ::mkdtemp(buffer.data()) != nullptr ? std::string(buffer.data()) : std::string();
}

// Whether a scenario needs the real window and graphics device.
bool NeedsWindow(const harness::Scenario& scenario) {
    if (scenario.displayWidth > 0 || scenario.displayHeight > 0) return true;
    for (const harness::StepInput& step : scenario.steps) {
        if (!step.saveFrame.empty()) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Started as the shader probe's child (Velmor_Main gets other arguments): only that runs.
    if (int status = 0; GpuShaderProbe_RunIfChild(argc, argv, &status)) return status;
    std::string scenarioFile;
    std::string legName;
    std::string saveDir;
    bool forceWindow = false;
    harness::StepFaults stepFaults;
    std::vector<std::string> passed = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-window") {
            forceWindow = true;
        } else if (arg == "-writefault" && i + 1 < argc) {
            std::string fault = argv[++i];
            const bool fromFirstStep = !fault.empty() && fault[0] == '+';
            if (fromFirstStep) fault.erase(0, 1);
            const size_t colon = fault.find(':');
            const std::string kind = colon != std::string::npos ? fault.substr(colon + 1) : "";
            const int first = std::atoi(fault.c_str());
            if (first < 1 || (kind != "nospace" && kind != "readonly")) {
                std::fprintf(stderr, "quasivex_test: -writefault takes [+]N:nospace or [+]N:readonly\n");
                return 2;
            }
            const int error = kind == "nospace" ? ENOSPC : EROFS;
            if (fromFirstStep) {
                stepFaults.writeFault = first;
                stepFaults.writeFaultError = error;
            } else {
                LoadSave_SetWriteFault(first, error);
            }
        } else if (arg == "-killat" && i + 1 < argc) {
            stepFaults.killPoint = std::atoi(argv[++i]);
            if (stepFaults.killPoint < 1) {
                std::fprintf(stderr, "quasivex_test: -killat takes a point from 1\n");
                return 2;
            }
        } else if (arg == "-flushdelay" && i + 1 < argc) {
            const int delay = std::atoi(argv[++i]);
            if (delay < 1 || delay > 60000) {
                std::fprintf(stderr, "quasivex_test: -flushdelay takes milliseconds from 1 to 60000\n");
                return 2;
            }
            LoadSave_SetFlushDelay(delay);
        } else if ((arg == "-scenario" || arg == "-leg" || arg == "-savedir") && i + 1 < argc) {
            (arg == "-scenario" ? scenarioFile : arg == "-leg" ? legName : saveDir) = argv[++i];
        } else {
            passed.push_back(arg);
        }
    }

    std::vector<harness::Scenario> legs;
    const harness::Scenario* scenario = nullptr;
    std::string removeAfter;
    if (!scenarioFile.empty()) {
        std::string error;
        if (!harness::Scenario_Load(scenarioFile, VELMOR_GAME_SAVE_KEY, &legs, &error)) {
            std::fprintf(stderr, "quasivex_test: %s\n", error.c_str());
            return 2;
        }
        for (const harness::Scenario& leg : legs) {
            if (legs.size() == 1 || leg.name == legName) scenario = &leg;
        }
        if (scenario == nullptr) {
            std::fprintf(stderr, "quasivex_test: %s has no leg \"%s\"; its legs:", scenarioFile.c_str(),
                         legName.c_str());
            for (const harness::Scenario& leg : legs) std::fprintf(stderr, " %s", leg.name.c_str());
            std::fprintf(stderr, "\n");
            return 2;
        }
        if (saveDir.empty()) {
            saveDir = TempFolder();
            removeAfter = saveDir;
        }
        if (saveDir.empty()) {
            std::fprintf(stderr, "quasivex_test: no temporary save folder\n");
            return 2;
        }
        ::mkdir(saveDir.c_str(), 0700);
        // The game's save area is <XDG_DATA_HOME>/<game>/: a folder of this run alone.
        // The runner takes XDG_DATA_HOME only as an absolute path (a relative one
        // would move with the working folder), so a relative -savedir is made
        // absolute: else the game would read and write the user's own save area,
        // not the folder the scenario's save files were put in.
        {
            std::error_code error;
            const std::filesystem::path absolute = std::filesystem::absolute(saveDir, error);
            if (error) {
                std::fprintf(stderr, "quasivex_test: no absolute path for %s: %s\n", saveDir.c_str(),
                             error.message().c_str());
                return 2;
            }
            saveDir = absolute.lexically_normal().string();
        }
        ::setenv("XDG_DATA_HOME", saveDir.c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ::setenv("ALSOFT_DRIVERS", "null", 0);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        // The scenario's seed first: a "-seed" given on the command line comes later
        // and wins.
        passed.insert(passed.begin() + 1, {"-virtualclock", "-seed", std::to_string(scenario->seed)});
        // A scenario in a window keeps the game's full-screen option off.
        if (!scenario->fullScreen) passed.insert(passed.begin() + 1, "-inawindow");
        // The manager's Create sets the game up in the first room: a start room is
        // reached through it.
        harness::Harness_Install(*scenario, saveDir);
        harness::Harness_SetStepFaults(stepFaults);
        // What a scenario checks is the game's state, never the offscreen window's
        // pixels: the window is not shown, and the runner does not compose the back
        // buffer (its clear, the application surface's copy). What the game itself
        // draws there (Post-Draw, the GUI) is drawn and read as ever.
        Graphics_SetPresentToWindow(false);
        // A scenario that saves no frame reads nothing that rasterising gives: it
        // runs without a window, on the recording device, the same steps about twenty
        // times quicker (pads are SDL's virtual devices, which need no window); its
        // display is the runner's own. Saved frames and a display size need the real
        // window and device; so does "-window".
        if (!forceWindow && !NeedsWindow(*scenario)) Startup_RunWithoutWindow();
    }

    std::vector<const char*> args;
    for (const std::string& a : passed) args.push_back(a.c_str());
    OutOfMemory_Install();
    StaticTables_Build();
    int status = Velmor_Main(static_cast<int>(args.size()), args.data());
    StaticTables_Teardown();
    if (scenario != nullptr && !harness::Harness_Succeeded() && status == 0) status = 3;
    if (!removeAfter.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(removeAfter, ignored);
    }
    return status;
}
