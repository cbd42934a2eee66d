// Values and records of the graphics device layer: formats, pools, usages, lock
// and clear flags, the vertex format bits, viewports, rectangles, the presentation
// parameters, caps and the adapter records. The numbers are the ones the renderer
// stores and compares (its format codes, its FVF words), so they are part of the
// contract with it.
#pragma once

#include <cstdint>

enum class GpuResult : int32_t {
    Ok = 0,
    DeviceLost = -1,      // the device cannot be used now; try again later
    DeviceNotReset = -2,  // the device must be reset before it draws again
    InvalidCall = -3,     // bad arguments or a call the object does not allow
    OutOfMemory = -4,
    NotAvailable = -5,  // the format, mode or feature is not offered
};

inline bool Gpu_Succeeded(GpuResult r) { return r == GpuResult::Ok; }

// Pixel formats (the renderer's codes).
enum class GpuFormat : uint32_t {
    Unknown = 0,
    A8R8G8B8 = 21,  // 32-bit words 0xAARRGGBB: bytes blue, green, red, alpha
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    A4R4G4B4 = 26,
    A8 = 28,
    // S3TC block compression on the device; locked and uploaded as A8R8G8B8 words,
    // compressed as the device receives them.
    DXT5 = 0x35545844,
    D24S8 = 75,
    D16 = 80,
};

// Bytes per pixel of a format (0 for the unknown one).
int32_t GpuFormat_BytesPerPixel(GpuFormat format);
bool GpuFormat_IsDepth(GpuFormat format);

enum class GpuPool : uint32_t {
    Default = 0,    // lives on the device only: a device reset loses it
    Managed = 1,    // a copy kept in memory: lockable, survives resets
    SystemMem = 2,  // memory only: the source or destination of transfers
};

// Usage bits.
constexpr uint32_t kGpuUsageRenderTarget = 0x1;
constexpr uint32_t kGpuUsageDepthStencil = 0x2;
constexpr uint32_t kGpuUsageWriteOnly = 0x8;
constexpr uint32_t kGpuUsageDynamic = 0x200;

// Lock flags.
constexpr uint32_t kGpuLockReadOnly = 0x10;
constexpr uint32_t kGpuLockNoOverwrite = 0x1000;
constexpr uint32_t kGpuLockDiscard = 0x2000;

// Clear flags.
constexpr uint32_t kGpuClearTarget = 0x1;
constexpr uint32_t kGpuClearZBuffer = 0x2;
constexpr uint32_t kGpuClearStencil = 0x4;

// Flexible vertex format bits.
constexpr uint32_t kGpuFvfXyz = 0x002;
constexpr uint32_t kGpuFvfXyzRhw = 0x004;
constexpr uint32_t kGpuFvfPositionMask = 0x00E;
constexpr uint32_t kGpuFvfNormal = 0x010;
constexpr uint32_t kGpuFvfDiffuse = 0x040;
constexpr uint32_t kGpuFvfSpecular = 0x080;
constexpr uint32_t kGpuFvfTexCountShift = 8;
constexpr uint32_t kGpuFvfTexCountMask = 0xF00;
constexpr uint32_t kGpuFvfTex1 = 0x100;
constexpr uint32_t kGpuFvfTex2 = 0x200;

// The size in bytes of one vertex of a flexible format (two floats a texture set).
uint32_t GpuFvf_Stride(uint32_t fvf);

// Primitive types.
enum class GpuPrimitive : uint32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

// Vertices used by `count` primitives of a type.
uint32_t GpuPrimitive_VertexCount(GpuPrimitive type, uint32_t count);

// Stretch-rect filters.
enum class GpuFilter : uint32_t { None = 0, Point = 1, Linear = 2 };

// Transform slots.
enum class GpuTransform : uint32_t { View = 2, Projection = 3, World = 256 };

struct GpuRect {
    int32_t left = 0;
    int32_t top = 0;  // row 0 is the top of every surface
    int32_t right = 0;
    int32_t bottom = 0;
};

struct GpuViewport {
    uint32_t x = 0;
    uint32_t y = 0;  // from the top
    uint32_t width = 0;
    uint32_t height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

struct GpuLockedRect {
    int32_t pitch = 0;  // bytes from one row to the next
    void* bits = nullptr;
};

struct GpuMatrix {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

// Presentation intervals.
constexpr uint32_t kGpuPresentIntervalDefault = 0;  // wait for the vertical blank
constexpr uint32_t kGpuPresentIntervalOne = 1;
constexpr uint32_t kGpuPresentIntervalImmediate = 0x80000000u;

// Swap effects.
constexpr uint32_t kGpuSwapDiscard = 1;
constexpr uint32_t kGpuSwapFlip = 2;
constexpr uint32_t kGpuSwapCopy = 3;
constexpr uint32_t kGpuSwapFlipEx = 5;

struct GpuPresentParams {
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    GpuFormat backBufferFormat = GpuFormat::A8R8G8B8;
    uint32_t backBufferCount = 1;
    uint32_t multiSampleType = 0;
    uint32_t swapEffect = kGpuSwapCopy;
    bool windowed = true;
    bool enableAutoDepthStencil = true;
    GpuFormat autoDepthStencilFormat = GpuFormat::D24S8;
    uint32_t presentationInterval = kGpuPresentIntervalImmediate;
};

// Device creation behaviour bits.
constexpr uint32_t kGpuCreateFpuPreserve = 0x02;
constexpr uint32_t kGpuCreateSoftwareVertexProcessing = 0x20;
constexpr uint32_t kGpuCreateHardwareVertexProcessing = 0x40;

// Raster caps bits.
constexpr uint32_t kGpuRasterCapsFogVertex = 0x80;
constexpr uint32_t kGpuRasterCapsFogTable = 0x100;

struct GpuCaps {
    uint32_t deviceType = 1;  // 1: a hardware device
    uint32_t maxTextureWidth = 0;
    uint32_t maxTextureHeight = 0;
    uint32_t numSimultaneousRTs = 1;
    uint32_t vertexShaderVersion = 0;  // major x 256 + minor in the low 16 bits
    uint32_t pixelShaderVersion = 0;
    uint32_t rasterCaps = 0;
    uint32_t maxStreams = 1;
    uint32_t numberOfAdaptersInGroup = 1;
    uint32_t masterAdapterOrdinal = 0;
    uint32_t maxActiveLights = 8;
    bool textureDxt5 = false;  // DXT5 textures can be made
};

struct GpuAdapterIdentifier {
    char driver[512] = "";
    char description[512] = "";
    char deviceName[32] = "";
};

struct GpuDisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
    uint32_t bitsPerPixel = 32;
    int32_t x = 0;  // the display's place on the desktop
    int32_t y = 0;
};

struct GpuRasterStatus {
    bool inVBlank = false;
    uint32_t scanLine = 0;
};

// A light of the fixed-function pipeline (colours are red, green, blue, alpha in 0..1).
enum class GpuLightType : uint32_t { Point = 1, Spot = 2, Directional = 3 };
struct GpuLight {
    GpuLightType type = GpuLightType::Directional;
    float diffuse[4] = {1, 1, 1, 0};
    float specular[4] = {};
    float ambient[4] = {};
    float position[3] = {};
    float direction[3] = {0, 0, 1};  // where the light travels (directional and spot)
    float range = 0.0f;
    float falloff = 0.0f;
    float attenuation0 = 0.0f;
    float attenuation1 = 0.0f;
    float attenuation2 = 0.0f;
    float theta = 0.0f;
    float phi = 0.0f;
};
constexpr uint32_t kGpuMaxLights = 8;

// The material lit vertices take their colours from (the vertex diffuse colour
// replaces `diffuse` while vertex colours are on and the format has one).
struct GpuMaterial {
    float diffuse[4] = {};
    float ambient[4] = {};
    float specular[4] = {};
    float emissive[4] = {};
    float power = 0.0f;
};

// One element of a vertex declaration; an element of stream 0xFF ends the list.
struct GpuVertexElement {
    uint16_t stream = 0;
    uint16_t offset = 0;
    uint8_t type = 0;  // kGpuDeclType*
    uint8_t method = 0;
    uint8_t usage = 0;  // kGpuDeclUsage*
    uint8_t usageIndex = 0;
};
constexpr uint16_t kGpuDeclEndStream = 0xFF;

// Element data types.
constexpr uint8_t kGpuDeclTypeFloat1 = 0;
constexpr uint8_t kGpuDeclTypeFloat2 = 1;
constexpr uint8_t kGpuDeclTypeFloat3 = 2;
constexpr uint8_t kGpuDeclTypeFloat4 = 3;
constexpr uint8_t kGpuDeclTypeColour = 4;  // bytes blue, green, red, alpha, each 0..1
constexpr uint8_t kGpuDeclTypeUByte4 = 5;  // four bytes, each 0..255
constexpr uint8_t kGpuDeclTypeUnused = 17;

// Element usages.
constexpr uint8_t kGpuDeclUsagePosition = 0;
constexpr uint8_t kGpuDeclUsageBlendWeight = 1;
constexpr uint8_t kGpuDeclUsageBlendIndices = 2;
constexpr uint8_t kGpuDeclUsageNormal = 3;
constexpr uint8_t kGpuDeclUsagePointSize = 4;
constexpr uint8_t kGpuDeclUsageTexCoord = 5;
constexpr uint8_t kGpuDeclUsageTangent = 6;
constexpr uint8_t kGpuDeclUsageBinormal = 7;
constexpr uint8_t kGpuDeclUsageTessFactor = 8;
constexpr uint8_t kGpuDeclUsagePositionT = 9;
constexpr uint8_t kGpuDeclUsageColour = 10;
constexpr uint8_t kGpuDeclUsageFog = 11;
constexpr uint8_t kGpuDeclUsageDepth = 12;
constexpr uint8_t kGpuDeclUsageSample = 13;
