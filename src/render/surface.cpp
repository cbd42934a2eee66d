/*
 * Keeps the table of surfaces, where an id is an index and a record with a null texture is a free
 * slot. Creation needs a device and stores a record only once its render-target texture exists;
 * the other calls that take an id look it up through the same check. The table holds one reference
 * to each texture until the surface is freed singly or with all the others.
 */
#include "render/surface.h"

#include <vector>

#include "platform/gpu/gpu.h"
#include "render/graphics_device.h"

namespace {

struct SurfaceRecord {
    GpuTexture* texture = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

std::vector<SurfaceRecord> g_surfaces;

// The pointer is good only until the table next grows or is cleared, since the records sit in a
// vector.
SurfaceRecord* Find(int32_t id) {
    if (id < 0 || static_cast<size_t>(id) >= g_surfaces.size() || g_surfaces[id].texture == nullptr) return nullptr;
    return &g_surfaces[id];
}

}  // namespace

int32_t Surface_Create(int32_t width, int32_t height, int32_t id) {
    GpuDevice* device = Graphics_Device();
    if (device == nullptr || width <= 0 || height <= 0) return -1;
    // The lowest free slot is taken; when none is free the scan stops at the table's size and the
    // table grows by one.
    if (id < 0) {
        id = 0;
        while (static_cast<size_t>(id) < g_surfaces.size() && g_surfaces[id].texture != nullptr) ++id;
    }
    if (Find(id) != nullptr) return -1;
    GpuTexture* texture = nullptr;
    if (device->CreateTexture(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1, kGpuUsageRenderTarget,
                              GpuFormat::A8R8G8B8, GpuPool::Default, &texture) != GpuResult::Ok)
        return -1;
    // A given id may lie past the end: with 2 records, id 5 grows the table to 6 and leaves 2, 3
    // and 4 free. Growing after the device call means a failed creation leaves the table as it
    // was.
    if (static_cast<size_t>(id) >= g_surfaces.size()) g_surfaces.resize(static_cast<size_t>(id) + 1);
    g_surfaces[id] = SurfaceRecord{texture, width, height};
    return id;
}

bool Surface_Exists(int32_t id) { return Find(id) != nullptr; }

// The second argument has no effect. The slot is cleared but kept, so other ids stay valid.
void Surface_Free(int32_t id, bool) {
    SurfaceRecord* record = Find(id);
    if (record == nullptr) return;
    record->texture->Release();
    *record = SurfaceRecord{};
}

int32_t Surface_ApplicationId = kNoApplicationSurface;

void Surface_FreeAll() {
    Surface_ApplicationId = kNoApplicationSurface;
    for (SurfaceRecord& record : g_surfaces) {
        if (record.texture != nullptr) record.texture->Release();
    }
    g_surfaces.clear();
}

int32_t Surface_GetWidth(int32_t id) {
    SurfaceRecord* record = Find(id);
    return record != nullptr ? record->width : -1;
}

int32_t Surface_GetHeight(int32_t id) {
    SurfaceRecord* record = Find(id);
    return record != nullptr ? record->height : -1;
}

GpuTexture* Surface_DeviceTexture(int32_t id) {
    SurfaceRecord* record = Find(id);
    return record != nullptr ? record->texture : nullptr;
}
