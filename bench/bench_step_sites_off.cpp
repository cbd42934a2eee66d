// The frame loop compiled once more with its profiler sites taken out, for
// bench_step alone: the anchor that prices the sites of an inactive profiler. The
// headers of the frame loop come first, so that the copy below adds only the
// frame loop's own definitions, in a namespace of their own.
#include "runner/session/frame_loop.h"

#include <algorithm>

#include "audio/sound.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/profiler.h"
#include "core/run_flags.h"
#include "core/save_writer.h"
#include "core/timing.h"
#include "core/vm/vm_quit.h"
#include "draw/draw_screen.h"
#include "draw/layers/particles.h"
#include "draw/overlay/debug_panel.h"
#include "draw/overlay/virtual_keys_draw.h"
#include "input/io.h"
#include "input/io_record.h"
#include "net/debugger.h"
#include "net/network.h"
#include "platform/window/window.h"
#include "render/debug/debug_overlay.h"
#include "render/device/graphics_device.h"
#include "render/shader/shader_probe.h"
#include "runner/events/event.h"
#include "runner/events/event_dispatch.h"
#include "runner/session/game_lifecycle.h"
#include "runner/session/game_save.h"
#include "runner/session/room_drawing.h"
#include "runner/session/run_harness.h"
#include "runner/session/startup.h"
#include "runner/world/instance/instance.h"
#include "runner/world/object/gc.h"
#include "runner/world/room/room.h"
#include "services/kavo.h"
#include "services/steam/steam.h"

namespace bench_sites_off {
struct NoMarker {
    NoMarker(int32_t, int32_t) {}
};
}  // namespace bench_sites_off

// The switch: no flag test, no marker.
#define Profiler_Active false
#define ProfilerScope bench_sites_off::NoMarker
namespace bench_sites_off {
#include "runner/session/frame_loop.cpp"
}  // namespace bench_sites_off
#undef ProfilerScope
#undef Profiler_Active

void BenchStep_DoAStepWithoutProfilerSites() { bench_sites_off::DoAStep(); }
