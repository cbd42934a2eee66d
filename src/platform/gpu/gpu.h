// The graphics device layer: a device with surfaces, textures, vertex buffers and
// vertex declarations, shaped like the Direct3D 9 device the renderer was written
// for, so that its matrices, coordinates and call sequences stay as they are.
//
// Conventions every backend keeps:
// - Depth runs 0..1 and row 0 is the top of every surface, target and read-back
//   (the OpenGL backend sets its clip control so; the one flip is at present).
// - A pixel centre lies on whole coordinates: vertex programs move geometry by half
//   a pixel, so a quad from (0.5, 0.5) to (10.5, 10.5) covers pixels 1..10.
// - Clear works on the viewport rectangle of the current targets and ignores the
//   colour, depth and stencil write masks.
// - Setting render target 0 makes the viewport the whole of that target.
// - Reset returns every state to its default: the caller re-applies its own.
// - Objects are reference counted: creation hands out one reference; a getter that
//   returns an object adds one; Release at 0 frees it.
//
// Backends: OpenGL (4.5 core, or 3.3 core with clip control, on the main window's
// context) and a recording device that keeps every state, keeps pixels in memory,
// and logs the calls for tests. Both log the same lines when a call log is attached.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/gpu_types.h"

class GpuDevice;
class GpuTexture;

// The lines of the calls made on a device, in order ("Clear(1, 0xFFFF0000, 1, 0)").
class GpuCallLog {
public:
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const std::vector<std::string>& Lines() const { return lines_; }
    void Clear() { lines_.clear(); }

private:
    std::vector<std::string> lines_;
};

class GpuResource {
public:
    GpuResource(const GpuResource&) = delete;
    GpuResource& operator=(const GpuResource&) = delete;

    // A texture level counts its references on its texture.
    uint32_t AddRef();
    uint32_t Release();
    // The creation number on its device (1, 2, ...), the same on every backend.
    uint32_t Serial() const { return serial_; }
    GpuDevice* Device() const { return device_; }

protected:
    GpuResource(GpuDevice* device, GpuResource* container);
    virtual ~GpuResource();
    // The device is going away: drop what lives on it.
    virtual void Orphan() {}

private:
    friend class GpuDevice;
    GpuDevice* device_;
    GpuResource* container_;
    uint32_t refs_ = 1;
    uint32_t serial_ = 0;
    size_t registryIndex_ = 0;  // its place in the device's list, so it leaves it at once
};

// A two-dimensional image: the back buffer, a render target, a depth-stencil
// surface, a level of a texture or a plain surface in memory.
class GpuSurface : public GpuResource {
public:
    enum class Kind { BackBuffer, RenderTarget, DepthStencil, TextureLevel, Plain };

    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    GpuFormat Format() const { return format_; }
    GpuPool Pool() const { return pool_; }
    Kind SurfaceKind() const { return kind_; }
    GpuTexture* Container() const { return texture_; }
    uint32_t Level() const { return level_; }
    bool Lockable() const { return lockable_; }

    // Rows of the memory copy; `rect` null means the whole surface.
    GpuResult LockRect(GpuLockedRect* locked, const GpuRect* rect, uint32_t flags);
    GpuResult UnlockRect();
    bool Locked() const { return locked_; }

    // The memory copy (lockable surfaces, and every surface of the recording device).
    uint8_t* Pixels() { return pixels_.data(); }
    uint32_t Pitch() const { return width_ * static_cast<uint32_t>(GpuFormat_BytesPerPixel(format_)); }
    bool HasPixels() const { return !pixels_.empty(); }
    void AllocatePixels();

protected:
    GpuSurface(GpuDevice* device, Kind kind, uint32_t width, uint32_t height, GpuFormat format, GpuPool pool,
               GpuTexture* texture, uint32_t level);
    // The rows inside `rect` changed in the memory copy.
    virtual void OnUnlocked(const GpuRect& rect) { (void)rect; }

private:
    Kind kind_;
    uint32_t width_;
    uint32_t height_;
    GpuFormat format_;
    GpuPool pool_;
    GpuTexture* texture_;
    uint32_t level_;
    bool lockable_ = false;
    bool locked_ = false;
    bool lockedReadOnly_ = false;
    GpuRect lockedRect_;
    std::vector<uint8_t> pixels_;

    friend class GpuDevice;
};

class GpuTexture : public GpuResource {
public:
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    uint32_t LevelCount() const { return static_cast<uint32_t>(levels_.size()); }
    GpuFormat Format() const { return format_; }
    GpuPool Pool() const { return pool_; }
    uint32_t Usage() const { return usage_; }

    // Adds a reference (on the texture).
    GpuResult GetSurfaceLevel(uint32_t level, GpuSurface** surface);
    GpuResult LockRect(uint32_t level, GpuLockedRect* locked, const GpuRect* rect, uint32_t flags);
    GpuResult UnlockRect(uint32_t level);
    GpuResult AddDirtyRect(const GpuRect* rect);
    // Without a reference; null past the last level.
    GpuSurface* Level(uint32_t level) const { return level < levels_.size() ? levels_[level] : nullptr; }

protected:
    GpuTexture(GpuDevice* device, uint32_t width, uint32_t height, GpuFormat format, GpuPool pool, uint32_t usage);
    ~GpuTexture() override;
    // Levels are made by the backend (so they are of its surface kind).
    void AddLevel(GpuSurface* surface) { levels_.push_back(surface); }

private:
    uint32_t width_;
    uint32_t height_;
    GpuFormat format_;
    GpuPool pool_;
    uint32_t usage_;
    std::vector<GpuSurface*> levels_;
};

class GpuVertexBuffer : public GpuResource {
public:
    uint32_t Length() const { return length_; }
    uint32_t Usage() const { return usage_; }
    uint32_t Fvf() const { return fvf_; }
    GpuPool Pool() const { return pool_; }
    // `size` 0 means to the end. Discard and no-overwrite locks never wait: with
    // discard the earlier contents are undefined, with no-overwrite the caller
    // promises not to touch bytes that queued draws still read.
    GpuResult Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    GpuResult Unlock();
    bool Locked() const { return locked_; }
    const uint8_t* Data() const { return storage_; }

protected:
    GpuVertexBuffer(GpuDevice* device, uint32_t length, uint32_t usage, uint32_t fvf, GpuPool pool);
    // The bytes of a lock that was not read-only; `flags` are the lock's (discard,
    // no-overwrite), so a backend can stream without waiting for earlier draws.
    virtual void OnUnlocked(uint32_t offset, uint32_t size, uint32_t flags) { (void)offset, (void)size, (void)flags; }
    // Before a lock hands out its bytes (a backend may give the buffer new storage).
    virtual void OnLock(uint32_t offset, uint32_t size, uint32_t flags) { (void)offset, (void)size, (void)flags; }
    // The bytes live in `bytes` from now on (a mapping the backend keeps, `Length()`
    // long; the memory copy is dropped); null goes back to a memory copy.
    void SetStorage(uint8_t* bytes);

private:
    std::vector<uint8_t> data_;
    uint8_t* storage_ = nullptr;
    uint32_t length_ = 0;
    uint32_t usage_;
    uint32_t fvf_;
    GpuPool pool_;
    bool locked_ = false;
    uint32_t lockOffset_ = 0;
    uint32_t lockSize_ = 0;
    uint32_t lockFlags_ = 0;
};

class GpuVertexDeclaration : public GpuResource {
public:
    const std::vector<GpuVertexElement>& Elements() const { return elements_; }

protected:
    friend class GpuDevice;
    GpuVertexDeclaration(GpuDevice* device, const GpuVertexElement* elements, uint32_t count);

private:
    std::vector<GpuVertexElement> elements_;
};

// A uniform of a shader program as its constant table describes it. Uniform
// values live in registers of four 32-bit components: an element of a matrix uses
// one register a row, anything else one register; samplers are numbered by the
// texture stage they read (their `registerIndex`), apart from the value registers.
enum class GpuUniformClass : uint32_t { Scalar = 0, Vector = 1, MatrixRows = 2, MatrixColumns = 3, Object = 4 };
enum class GpuUniformType : uint32_t { Bool = 1, Int = 2, Float = 3, Sampler = 10, Sampler2D = 12, SamplerCube = 14 };
struct GpuUniformDesc {
    std::string name;    // as the program lists it, without a trailing "[0]"
    bool vertex = true;  // the vertex stage reads it (else only the fragment stage)
    uint32_t registerIndex = 0;
    uint32_t registerCount = 0;
    GpuUniformClass uniformClass = GpuUniformClass::Scalar;
    GpuUniformType type = GpuUniformType::Float;
    uint32_t bytes = 0;
    uint32_t columns = 1;   // components of a register row
    uint32_t rows = 1;      // rows of an element
    uint32_t elements = 1;  // array length
};

// A linked pair of vertex and fragment programs with its constant table and its
// value registers. The registers keep what was set until the program goes.
class GpuShaderProgram : public GpuResource {
public:
    const std::vector<GpuUniformDesc>& Uniforms() const { return uniforms_; }
    uint32_t RegisterCount() const { return static_cast<uint32_t>(registers_.size() / 4); }
    // The four components of a register, as floats (integer registers converted).
    void ReadRegister(uint32_t index, float out[4]) const;
    // The attribute names the vertex program reads.
    const std::vector<std::string>& Attributes() const { return attributes_; }

protected:
    friend class GpuDevice;
    explicit GpuShaderProgram(GpuDevice* device) : GpuResource(device, nullptr) {}
    // Lays the registers out for the uniforms (called once the table is known).
    void SetUniforms(std::vector<GpuUniformDesc> uniforms);
    void SetAttributes(std::vector<std::string> attributes) { attributes_ = std::move(attributes); }
    void WriteRegisters(uint32_t first, const uint32_t* words, uint32_t count, bool integers);
    // Uniforms whose registers changed since the backend last took them.
    std::vector<uint8_t> dirty_;
    bool anyDirty_ = false;
    // Register words and whether each register holds integers.
    std::vector<uint32_t> registers_;
    std::vector<uint8_t> integer_;

private:
    std::vector<GpuUniformDesc> uniforms_;
    std::vector<int32_t> owner_;  // the uniform of each value register, -1 for none
    std::vector<std::string> attributes_;
};

// Where a program failed: nothing, the vertex stage (or the link), or the fragment stage.
enum class GpuShaderStage { None, Vertex, Fragment };

// Vertex attribute names of shaders: each declaration usage has a base name and
// further usage indices append their number ("in_TextureCoord1"). The usage and
// index of a name; false for a name of no usage.
bool GpuAttribute_Parse(const char* name, uint8_t* usage, uint8_t* usageIndex);
const char* GpuAttribute_BaseName(uint8_t usage);

// Render states the renderer drives (defaults are the device's after a reset).
enum class GpuRenderState : uint32_t {
    ZEnable,
    FillMode,
    ShadeMode,
    ZWriteEnable,
    AlphaTestEnable,
    SrcBlend,
    DestBlend,
    CullMode,
    ZFunc,
    AlphaRef,
    AlphaFunc,
    AlphaBlendEnable,
    FogEnable,
    FogColor,
    FogTableMode,
    FogStart,
    FogEnd,
    RangeFogEnable,
    Lighting,
    FogVertexMode,
    ColorWriteEnable,
    StencilEnable,
    StencilFail,
    StencilZFail,
    StencilPass,
    StencilFunc,
    StencilRef,
    StencilMask,
    StencilWriteMask,
    Ambient,
    ColorVertex,
    NormalizeNormals,
    SpecularEnable,
    BlendOp,
    FogDensity,
    Count
};
enum class GpuSamplerState : uint32_t { AddressU, AddressV, AddressW, MagFilter, MinFilter, MipFilter, Count };
enum class GpuTextureStageState : uint32_t {
    ColorOp,
    ColorArg1,
    ColorArg2,
    AlphaOp,
    AlphaArg1,
    AlphaArg2,
    TexCoordIndex,
    Count
};
constexpr uint32_t kGpuStages = 8;
constexpr uint32_t kGpuMaxRenderTargets = 4;

const char* GpuRenderState_Name(GpuRenderState state);
const char* GpuSamplerState_Name(GpuSamplerState state);
const char* GpuTextureStageState_Name(GpuTextureStageState state);

// Everything a draw depends on. Reset returns it to `GpuDeviceState::Defaults`.
struct GpuDeviceState {
    uint32_t render[static_cast<uint32_t>(GpuRenderState::Count)] = {};
    uint32_t sampler[kGpuStages][static_cast<uint32_t>(GpuSamplerState::Count)] = {};
    uint32_t stage[kGpuStages][static_cast<uint32_t>(GpuTextureStageState::Count)] = {};
    GpuLight lights[kGpuMaxLights];
    bool lightEnabled[kGpuMaxLights] = {};
    GpuMaterial material;
    GpuTexture* textures[kGpuStages] = {};
    GpuSurface* targets[kGpuMaxRenderTargets] = {};
    GpuSurface* depthStencil = nullptr;
    GpuViewport viewport;
    GpuMatrix world;
    GpuMatrix view;
    GpuMatrix projection;
    uint32_t fvf = 0;
    GpuVertexDeclaration* declaration = nullptr;
    GpuShaderProgram* shader = nullptr;  // none: the fixed-function pipeline
    GpuVertexBuffer* stream = nullptr;
    uint32_t streamOffset = 0;
    uint32_t streamStride = 0;

    // The device defaults (no object bound, identity matrices, empty viewport).
    static GpuDeviceState Defaults(bool depthBuffer);
};

// What changed in the state since a backend last took it over (`GpuDevice::changed_`).
constexpr uint32_t kGpuChangedRender = 0x1;
constexpr uint32_t kGpuChangedSampler = 0x2;
constexpr uint32_t kGpuChangedStage = 0x4;
constexpr uint32_t kGpuChangedTexture = 0x8;
constexpr uint32_t kGpuChangedTransform = 0x10;
constexpr uint32_t kGpuChangedViewport = 0x20;
constexpr uint32_t kGpuChangedLights = 0x40;
constexpr uint32_t kGpuChangedVertex = 0x80;
constexpr uint32_t kGpuChangedTargets = 0x100;
constexpr uint32_t kGpuChangedShader = 0x200;
constexpr uint32_t kGpuChangedAll = 0x3FF;

class GpuDevice {
public:
    GpuDevice(const GpuDevice&) = delete;
    GpuDevice& operator=(const GpuDevice&) = delete;

    uint32_t AddRef() { return ++refs_; }
    uint32_t Release();

    // "ok" always, since nothing is ever lost here, except once after
    // `AnswerNotResetOnce`, so that the caller's reset path runs.
    GpuResult TestCooperativeLevel();
    void AnswerNotResetOnce() { answerNotReset_ = true; }
    GpuResult Reset(const GpuPresentParams& params);
    const GpuPresentParams& PresentParams() const { return params_; }

    GpuResult BeginScene();
    GpuResult EndScene();
    GpuResult Present();
    int64_t PresentCount() const { return presents_; }
    // Clears the parts of the viewport that `rects` cover (all of it without rects).
    GpuResult Clear(uint32_t count, const GpuRect* rects, uint32_t flags, uint32_t argb, float z, uint32_t stencil);

    const GpuCaps& Caps() const { return caps_; }
    GpuResult GetRasterStatus(GpuRasterStatus* status);

    GpuResult CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GpuFormat format,
                            GpuPool pool, GpuTexture** texture);
    GpuResult CreateRenderTarget(uint32_t width, uint32_t height, GpuFormat format, uint32_t multiSample, bool lockable,
                                 GpuSurface** surface);
    GpuResult CreateDepthStencilSurface(uint32_t width, uint32_t height, GpuFormat format, uint32_t multiSample,
                                        GpuSurface** surface);
    GpuResult CreateOffscreenPlainSurface(uint32_t width, uint32_t height, GpuFormat format, GpuPool pool,
                                          GpuSurface** surface);
    GpuResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, GpuPool pool, GpuVertexBuffer** buffer);
    GpuResult CreateVertexDeclaration(const GpuVertexElement* elements, uint32_t count,
                                      GpuVertexDeclaration** declaration);
    // Compiles and links GLSL ES 1.00 sources ("#version 100" is assumed when the
    // text has no version line). On failure `program` is null, `failedStage` says
    // which stage failed (a link failure counts as the vertex stage) and `error`
    // holds the compiler's message.
    GpuResult CreateShaderProgram(const char* vertexSource, const char* fragmentSource, GpuShaderProgram** program,
                                  GpuShaderStage* failedStage, std::string* error);
    // Supported: the device compiles shader programs.
    bool ShadersSupported() const { return shadersSupported_; }

    // Adds a reference.
    GpuResult GetBackBuffer(GpuSurface** surface);
    GpuResult SetRenderTarget(uint32_t index, GpuSurface* surface);
    GpuResult GetRenderTarget(uint32_t index, GpuSurface** surface);
    GpuResult SetDepthStencilSurface(GpuSurface* surface);
    GpuResult GetDepthStencilSurface(GpuSurface** surface);
    GpuResult SetViewport(const GpuViewport& viewport);
    GpuResult GetViewport(GpuViewport* viewport) const;

    // Copies (and scales) between render targets, the back buffer and texture
    // levels of render-target textures; null rectangles are whole surfaces.
    GpuResult StretchRect(GpuSurface* source, const GpuRect* sourceRect, GpuSurface* dest, const GpuRect* destRect,
                          GpuFilter filter);
    // Copies every level of a system-memory texture into a device texture.
    GpuResult UpdateTexture(GpuTexture* source, GpuTexture* dest);
    // Reads a render target (or the back buffer) into a system-memory surface.
    GpuResult GetRenderTargetData(GpuSurface* target, GpuSurface* dest);
    // Reads the rectangle `rect` (null: all) of a 32-bit render target (or the back
    // buffer) straight into memory, rows `pitch` bytes apart (at least the
    // rectangle's width, a multiple of 4), with no surface in between.
    GpuResult ReadRenderTarget(GpuSurface* target, const GpuRect* rect, void* out, uint32_t pitch);

    GpuResult SetRenderState(GpuRenderState state, uint32_t value);
    uint32_t GetRenderState(GpuRenderState state) const;
    GpuResult SetSamplerState(uint32_t stage, GpuSamplerState state, uint32_t value);
    uint32_t GetSamplerState(uint32_t stage, GpuSamplerState state) const;
    GpuResult SetTextureStageState(uint32_t stage, GpuTextureStageState state, uint32_t value);
    uint32_t GetTextureStageState(uint32_t stage, GpuTextureStageState state) const;
    // Lights 0..7 of the fixed-function pipeline; defining one does not enable it.
    GpuResult SetLight(uint32_t index, const GpuLight& light);
    GpuResult GetLight(uint32_t index, GpuLight* light) const;
    GpuResult LightEnable(uint32_t index, bool enable);
    bool LightEnabled(uint32_t index) const;
    GpuResult SetMaterial(const GpuMaterial& material);
    GpuResult GetMaterial(GpuMaterial* material) const;
    GpuResult SetTexture(uint32_t stage, GpuTexture* texture);
    GpuTexture* GetTexture(uint32_t stage) const;  // no reference added
    GpuResult SetTransform(GpuTransform slot, const GpuMatrix& matrix);
    GpuResult GetTransform(GpuTransform slot, GpuMatrix* matrix) const;
    GpuResult SetFVF(uint32_t fvf);
    GpuResult SetVertexDeclaration(GpuVertexDeclaration* declaration);
    GpuResult SetStreamSource(uint32_t stream, GpuVertexBuffer* buffer, uint32_t offset, uint32_t stride);
    // The program draws use from now on; none selects the fixed-function pipeline.
    GpuResult SetShaderProgram(GpuShaderProgram* program);
    // Value registers of the current program: `count` registers of four floats or
    // four int32s from `first` (registers past the program's are left out).
    GpuResult SetShaderConstantF(uint32_t first, const float* values, uint32_t count);
    GpuResult SetShaderConstantI(uint32_t first, const int32_t* values, uint32_t count);
    GpuResult DrawPrimitive(GpuPrimitive type, uint32_t startVertex, uint32_t primitiveCount);
    GpuResult DrawPrimitiveUP(GpuPrimitive type, uint32_t primitiveCount, const void* vertices, uint32_t stride);

    const GpuDeviceState& State() const { return state_; }
    // The adapter's description ("llvmpipe (LLVM ...)" or "Recording device").
    virtual const char* Description() const = 0;
    // Objects alive on the device (the back buffer and auto depth surface included).
    size_t LiveResources() const { return resources_.size(); }
    int64_t DrawCalls() const { return drawCalls_; }

    // Lines for every call from now on (null stops).
    void SetCallLog(GpuCallLog* log) { log_ = log; }
    GpuCallLog* CallLog() const { return log_; }

protected:
    explicit GpuDevice(const GpuCaps& caps);
    virtual ~GpuDevice();

    // The backend's part of each call; arguments are checked and logged already.
    virtual GpuResult DoReset(const GpuPresentParams& params) = 0;  // makes backBuffer_, autoDepth_
    virtual GpuResult DoPresent() = 0;
    virtual void DoClear(const GpuRect& area, uint32_t flags, uint32_t argb, float z, uint32_t stencil) = 0;
    virtual GpuTexture* NewTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GpuFormat format,
                                   GpuPool pool) = 0;
    virtual GpuSurface* NewSurface(GpuSurface::Kind kind, uint32_t width, uint32_t height, GpuFormat format,
                                   GpuPool pool) = 0;
    virtual GpuVertexBuffer* NewVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, GpuPool pool) = 0;
    virtual void DoStretchRect(GpuSurface* source, const GpuRect& sourceRect, GpuSurface* dest, const GpuRect& destRect,
                               GpuFilter filter) = 0;
    virtual void DoReadPixels(GpuSurface* target, GpuSurface* dest) = 0;
    virtual void DoReadRect(GpuSurface* target, const GpuRect& rect, uint8_t* out, uint32_t pitch) = 0;
    // The levels' memory copies are already in `dest`; the backend takes them over.
    virtual void DoUpdateTexture(GpuTexture* dest) = 0;
    virtual void DoDraw(GpuPrimitive type, uint32_t vertexCount, const uint8_t* vertices, uint32_t stride) = 0;
    // A program of the backend from the sources; null with the stage and message.
    virtual GpuShaderProgram* NewShaderProgram(const char* vertexSource, const char* fragmentSource,
                                               GpuShaderStage* failedStage, std::string* error) = 0;
    // A draw from a vertex buffer, `offset` bytes in (by default from its memory copy).
    virtual void DoDrawBuffer(GpuPrimitive type, uint32_t vertexCount, GpuVertexBuffer* buffer, uint32_t offset,
                              uint32_t stride) {
        DoDraw(type, vertexCount, buffer->Data() + offset, stride);
    }

    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Drops every binding and gives up every object (before the backend's context goes).
    void ReleaseAll();

    GpuCaps caps_;
    GpuPresentParams params_;
    GpuDeviceState state_;
    GpuSurface* backBuffer_ = nullptr;
    GpuSurface* autoDepth_ = nullptr;
    // kGpuChanged* bits: set by every state call, cleared by the backend as it applies them.
    uint32_t changed_ = kGpuChangedAll;
    bool shadersSupported_ = true;

private:
    friend class GpuResource;
    void Register(GpuResource* resource);
    void Unregister(GpuResource* resource);
    void Bind(GpuResource** slot, GpuResource* object);
    void ResetState();
    template <typename T>
    GpuResult Hand(T* object, T** out);

    uint32_t refs_ = 1;
    uint32_t nextSerial_ = 1;
    bool answerNotReset_ = false;
    bool inScene_ = false;
    int64_t presents_ = 0;
    int64_t drawCalls_ = 0;
    GpuCallLog* log_ = nullptr;
    std::vector<GpuResource*> resources_;
};

// The adapters (one a display) and the device factory of a backend.
class GpuSystem {
public:
    virtual ~GpuSystem() = default;
    virtual uint32_t AdapterCount() = 0;
    virtual GpuResult GetAdapterIdentifier(uint32_t adapter, GpuAdapterIdentifier* identifier) = 0;
    virtual GpuResult GetAdapterDisplayMode(uint32_t adapter, GpuDisplayMode* mode) = 0;
    virtual uint32_t AdapterModeCount(uint32_t adapter) = 0;
    virtual GpuResult EnumAdapterModes(uint32_t adapter, uint32_t index, GpuDisplayMode* mode) = 0;
    virtual GpuResult GetDeviceCaps(uint32_t adapter, GpuCaps* caps) = 0;
    virtual GpuResult CheckDeviceMultiSampleType(uint32_t adapter, bool windowed, uint32_t samples) = 0;
    // The device on the main window (`PlatformWindow_Create` first for OpenGL).
    virtual GpuResult CreateDevice(uint32_t adapter, uint32_t behaviour, const GpuPresentParams& params,
                                   GpuDevice** device) = 0;
    virtual const char* Name() const = 0;
};

enum class GpuBackend { OpenGL, Recording };

// The backend the next `Gpu_CreateSystem` tries first (OpenGL by default).
void Gpu_SetBackend(GpuBackend backend);
GpuBackend Gpu_Backend();
// A system of the chosen backend. When OpenGL cannot be had (no window, no context,
// no clip control) the recording backend is made and `fallbackReason` says why.
GpuSystem* Gpu_CreateSystem(std::string* fallbackReason);
GpuSystem* Gpu_CreateRecordingSystem();
// The system made last, while it is alive (the device's adapters); else null.
GpuSystem* Gpu_CurrentSystem();
GpuSystem* Gpu_CreateOpenGLSystem(std::string* failure);
// Shader sources go to the OpenGL driver translated to GLSL 3.30 even where it takes
// GLSL ES as it is (tests of the translation); off: only where it must.
void Gpu_ForceShaderTranslation(bool on);
// Whether the current OpenGL context gets shader sources translated.
bool Gpu_ShaderSourcesTranslated();
// The probe's context: an OpenGL context of the window and the functions loaded,
// without a device; false (with the reason) when there is none.
bool Gpu_LoadOpenGLFunctions(std::string* failure);
