// What every backend of the device layer shares: reference counts, the memory
// copies of lockable surfaces and buffers, argument checks, the state record and
// its defaults, and the call log.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/gpu/gpu.h"

namespace {

// Indexed by the numeric value of the enumerator, so the order here must follow GpuRenderState
// exactly. The assertion below compares only the count: two swapped names would still compile and
// mislabel the log.
constexpr const char* kRenderStateNames[] = {
    "ZEnable",       "FillMode",         "ShadeMode",
    "ZWriteEnable",  "AlphaTestEnable",  "SrcBlend",
    "DestBlend",     "CullMode",         "ZFunc",
    "AlphaRef",      "AlphaFunc",        "AlphaBlendEnable",
    "FogEnable",     "FogColor",         "FogTableMode",
    "FogStart",      "FogEnd",           "RangeFogEnable",
    "Lighting",      "FogVertexMode",    "ColorWriteEnable",
    "StencilEnable", "StencilFail",      "StencilZFail",
    "StencilPass",   "StencilFunc",      "StencilRef",
    "StencilMask",   "StencilWriteMask", "Ambient",
    "ColorVertex",   "NormalizeNormals", "SpecularEnable",
    "BlendOp",       "FogDensity",
};
// Stops the build when a state is added to the enum without a name here, or the other way round.
static_assert(std::size(kRenderStateNames) == static_cast<size_t>(GpuRenderState::Count));

constexpr const char* kSamplerStateNames[] = {"AddressU",  "AddressV",  "AddressW",
                                              "MagFilter", "MinFilter", "MipFilter"};
static_assert(std::size(kSamplerStateNames) == static_cast<size_t>(GpuSamplerState::Count));

constexpr const char* kStageStateNames[] = {"ColorOp",   "ColorArg1", "ColorArg2",    "AlphaOp",
                                            "AlphaArg1", "AlphaArg2", "TexCoordIndex"};
static_assert(std::size(kStageStateNames) == static_cast<size_t>(GpuTextureStageState::Count));

// The result is unsigned, so a negative value cast into the enum turns into a huge index and fails
// the same upper-bound test as any other value out of range.
constexpr uint32_t Index(GpuRenderState s) { return static_cast<uint32_t>(s); }
constexpr uint32_t Index(GpuSamplerState s) { return static_cast<uint32_t>(s); }
constexpr uint32_t Index(GpuTextureStageState s) { return static_cast<uint32_t>(s); }

// Render states are stored as 32-bit words, so a float state travels as its bit pattern, not its
// rounded value: 1.0f becomes 0x3F800000, not 1. memcpy does this without breaking the aliasing
// rules.
uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The rectangle inside the surface, or false when it leaves it or is empty.
bool CheckRect(const GpuRect* rect, uint32_t width, uint32_t height, GpuRect* out) {
    // A null rectangle means the whole surface. Callers can therefore use the output alone
    // afterwards and need not look at the input pointer again.
    if (rect == nullptr) {
        *out = GpuRect{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
        return true;
    }
    // Right and bottom are exclusive, so equal edges mean an empty area. The signs must be settled
    // here first, because the next test casts right and bottom to unsigned.
    if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top) return false;
    // On a surface 256 wide, right = 256 is accepted and 257 is refused.
    if (static_cast<uint32_t>(rect->right) > width || static_cast<uint32_t>(rect->bottom) > height) return false;
    *out = *rect;
    return true;
}

const char* ResultName(GpuResult r) {
    switch (r) {
        case GpuResult::Ok:
            return "ok";
        case GpuResult::DeviceLost:
            return "device lost";
        case GpuResult::DeviceNotReset:
            return "device not reset";
        case GpuResult::InvalidCall:
            return "invalid call";
        case GpuResult::OutOfMemory:
            return "out of memory";
        case GpuResult::NotAvailable:
            return "not available";
    }
    return "?";
}

// Null is logged as #0. The helper lets a log line name an object before the call has checked its
// pointer.
uint32_t Id(const GpuResource* r) { return r != nullptr ? r->Serial() : 0; }

}  // namespace

// The setters log their arguments before checking them, so a state out of range has to yield a
// printable name here.
const char* GpuRenderState_Name(GpuRenderState s) {
    return Index(s) < std::size(kRenderStateNames) ? kRenderStateNames[Index(s)] : "?";
}
const char* GpuSamplerState_Name(GpuSamplerState s) {
    return Index(s) < std::size(kSamplerStateNames) ? kSamplerStateNames[Index(s)] : "?";
}
const char* GpuTextureStageState_Name(GpuTextureStageState s) {
    return Index(s) < std::size(kStageStateNames) ? kStageStateNames[Index(s)] : "?";
}

// Zero means the format has no pixel size. CreateTexture and CreateOffscreenPlainSurface rely on
// that to turn such formats away.
int32_t GpuFormat_BytesPerPixel(GpuFormat format) {
    switch (format) {
        case GpuFormat::A8R8G8B8:
        case GpuFormat::X8R8G8B8:
        case GpuFormat::DXT5:
        case GpuFormat::D24S8:
            return 4;
        case GpuFormat::R5G6B5:
        case GpuFormat::A4R4G4B4:
        case GpuFormat::D16:
            return 2;
        case GpuFormat::A8:
            return 1;
        case GpuFormat::Unknown:
            break;
    }
    return 0;
}

bool GpuFormat_IsDepth(GpuFormat format) { return format == GpuFormat::D24S8 || format == GpuFormat::D16; }

// Adds up the bytes of one vertex. Position plus normal, diffuse colour and one texture coordinate
// set gives 12 + 12 + 4 + 8 = 36.
uint32_t GpuFvf_Stride(uint32_t fvf) {
    uint32_t size = 0;
    // The position bits form one field holding a single choice, so they are masked and compared as
    // a whole; testing for a set bit could confuse two layouts. Any other position code adds
    // nothing.
    if ((fvf & kGpuFvfPositionMask) == kGpuFvfXyz) size += 12;
    if ((fvf & kGpuFvfPositionMask) == kGpuFvfXyzRhw) size += 16;
    if ((fvf & kGpuFvfNormal) != 0) size += 12;
    if ((fvf & kGpuFvfDiffuse) != 0) size += 4;
    if ((fvf & kGpuFvfSpecular) != 0) size += 4;
    // The field holds a count of coordinate sets, not flags, and each set is taken as two floats
    // of four bytes.
    size += ((fvf & kGpuFvfTexCountMask) >> kGpuFvfTexCountShift) * 8;
    return size;
}

// Strips and fans share vertices between neighbours: four triangles need 12 vertices as a list but
// 6 as a strip or fan. An unknown type falls through to 0, which both draw calls treat as an
// error.
uint32_t GpuPrimitive_VertexCount(GpuPrimitive type, uint32_t count) {
    switch (type) {
        case GpuPrimitive::PointList:
            return count;
        case GpuPrimitive::LineList:
            return count * 2;
        case GpuPrimitive::LineStrip:
            return count + 1;
        case GpuPrimitive::TriangleList:
            return count * 3;
        case GpuPrimitive::TriangleStrip:
        case GpuPrimitive::TriangleFan:
            return count + 2;
    }
    return 0;
}

// A line is cut at 511 characters, since vsnprintf keeps the last byte of the buffer for the
// terminator. The text is copied into the list, so nothing points at the stack buffer afterwards.
void GpuCallLog::Add(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    lines_.emplace_back(line);
}

// ---- resources ----

GpuResource::GpuResource(GpuDevice* device, GpuResource* container) : device_(device), container_(container) {
    // Only free-standing objects enter the device's registry. A part of a container is reached,
    // and deleted, through that container.
    if (container_ == nullptr && device_ != nullptr) device_->Register(this);
}

GpuResource::~GpuResource() {
    // A null device here also covers objects that outlived ReleaseAll: it clears device_ and
    // empties the registry, so there is no entry left to remove.
    if (container_ == nullptr && device_ != nullptr) device_->Unregister(this);
}

// A contained object has no count of its own in use. A reference to one texture level therefore
// keeps the whole texture, with all its levels, alive.
uint32_t GpuResource::AddRef() {
    if (container_ != nullptr) return container_->AddRef();
    return ++refs_;
}

// For a contained object the returned number is the container's count, and reaching zero deletes
// the container.
uint32_t GpuResource::Release() {
    if (container_ != nullptr) return container_->Release();
    // The count goes into a local because the object, and refs_ with it, is gone after the delete.
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

GpuSurface::GpuSurface(GpuDevice* device, Kind kind, uint32_t width, uint32_t height, GpuFormat format, GpuPool pool,
                       GpuTexture* texture, uint32_t level)
    : GpuResource(device, texture),
      kind_(kind),
      width_(width),
      height_(height),
      format_(format),
      pool_(pool),
      texture_(texture),
      level_(level) {
    // Memory and managed surfaces, and the levels of dynamic textures, can be locked;
    // targets and depth surfaces cannot.
    bool dynamic = texture != nullptr && (texture->Usage() & kGpuUsageDynamic) != 0;
    // Examples: a level of a default-pool texture is lockable only with dynamic usage, a level of
    // a system-memory texture always is, and a plain surface is in every pool.
    lockable_ = (kind == Kind::Plain || kind == Kind::TextureLevel) &&
                (pool != GpuPool::Default || dynamic || kind == Kind::Plain);
    // Surfaces that cannot be locked get no memory here. UpdateTexture allocates it later for the
    // levels it copies into.
    if (lockable_) AllocatePixels();
}

// Can be called repeatedly: existing pixels are kept, and only an empty surface gets zero-filled
// memory of pitch times height bytes.
void GpuSurface::AllocatePixels() {
    if (pixels_.empty()) pixels_.assign(static_cast<size_t>(Pitch()) * height_, 0);
}

// Hands out a pointer straight into the surface's own memory, with no copy. The pointer is meant
// to be used until UnlockRect, which passes the written area on.
GpuResult GpuSurface::LockRect(GpuLockedRect* locked, const GpuRect* rect, uint32_t flags) {
    GpuRect area;
    // One lock at a time: a second call fails until UnlockRect, even for a rectangle elsewhere on
    // the surface. CheckRect sits last and fills the area for a null rectangle too.
    if (locked == nullptr || !lockable_ || locked_ || !CheckRect(rect, width_, height_, &area))
        return GpuResult::InvalidCall;
    AllocatePixels();
    int32_t bpp = GpuFormat_BytesPerPixel(format_);
    // This is the pitch of the full surface even when only a part is locked, so the caller must
    // step from row to row by it and not by the width of the rectangle.
    locked->pitch = static_cast<int32_t>(Pitch());
    // With a pitch of 256 bytes and four bytes per pixel, a rectangle starting at left 8, top 2
    // begins at 2 * 256 + 8 * 4 = byte 544.
    locked->bits = pixels_.data() + static_cast<size_t>(area.top) * Pitch() + static_cast<size_t>(area.left) * bpp;
    locked_ = true;
    // Kept until the unlock, which receives no flags of its own.
    lockedReadOnly_ = (flags & kGpuLockReadOnly) != 0;
    lockedRect_ = area;
    return GpuResult::Ok;
}

GpuResult GpuSurface::UnlockRect() {
    if (!locked_) return GpuResult::InvalidCall;
    // Cleared before the hook runs, so OnUnlocked already sees an unlocked surface.
    locked_ = false;
    // A read-only lock promises unchanged pixels, so the hook is skipped. If the caller writes
    // under such a lock, the backend is not told about it.
    if (!lockedReadOnly_) OnUnlocked(lockedRect_);
    return GpuResult::Ok;
}

GpuTexture::GpuTexture(GpuDevice* device, uint32_t width, uint32_t height, GpuFormat format, GpuPool pool,
                       uint32_t usage)
    : GpuResource(device, nullptr), width_(width), height_(height), format_(format), pool_(pool), usage_(usage) {}

// Levels are deleted directly. Calling Release on one would forward to this texture, whose own
// count has already run out.
GpuTexture::~GpuTexture() {
    for (GpuSurface* level : levels_) delete level;
}

// The reference is taken on the texture because that is the count the surface's Release lowers.
// The caller releases the returned surface once, as with any other object.
GpuResult GpuTexture::GetSurfaceLevel(uint32_t level, GpuSurface** surface) {
    if (surface == nullptr || level >= levels_.size()) return GpuResult::InvalidCall;
    AddRef();
    *surface = levels_[level];
    return GpuResult::Ok;
}

// The lock itself is recorded in the level's surface, so two different levels can be locked at the
// same time.
GpuResult GpuTexture::LockRect(uint32_t level, GpuLockedRect* locked, const GpuRect* rect, uint32_t flags) {
    if (level >= levels_.size()) return GpuResult::InvalidCall;
    return levels_[level]->LockRect(locked, rect, flags);
}

GpuResult GpuTexture::UnlockRect(uint32_t level) {
    if (level >= levels_.size()) return GpuResult::InvalidCall;
    return levels_[level]->UnlockRect();
}

// The rectangle is measured against the top level's size; null stands for all of it.
GpuResult GpuTexture::AddDirtyRect(const GpuRect* rect) {
    GpuRect area;
    if (!CheckRect(rect, width_, height_, &area)) return GpuResult::InvalidCall;
    return GpuResult::Ok;  // updates copy whole levels; nothing to remember
}

// Members are initialised in the order of their declaration, so data_ has to be declared before
// storage_, which takes its address.
GpuVertexBuffer::GpuVertexBuffer(GpuDevice* device, uint32_t length, uint32_t usage, uint32_t fvf, GpuPool pool)
    : GpuResource(device, nullptr),
      data_(length, 0),
      storage_(data_.data()),
      length_(length),
      usage_(usage),
      fvf_(fvf),
      pool_(pool) {}

// Moves the buffer between its own memory and memory supplied from outside. Outside memory is
// neither copied nor freed here: it must hold at least length_ bytes and stay valid while in use.
// The old contents are not carried over in either direction.
void GpuVertexBuffer::SetStorage(uint8_t* bytes) {
    if (bytes == nullptr) {
        // Going back to own memory starts from zeros; whatever the outside block held is lost.
        data_.assign(length_, 0);
        storage_ = data_.data();
        return;
    }
    // Swapping with an empty vector gives the memory back, which clear would not do. A pointer
    // that Lock handed out from data_ dangles after this, so the switch must not happen during a
    // lock.
    std::vector<uint8_t>().swap(data_);
    storage_ = bytes;
}

GpuResult GpuVertexBuffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    // The offset is tested first because both lines below subtract it from the length, and an
    // unsigned difference would wrap for a larger offset.
    if (data == nullptr || locked_ || offset > length_) return GpuResult::InvalidCall;
    // Size 0 asks for the rest of the buffer. In a buffer of 100 bytes with offset 60 it becomes
    // 40, and an explicit 41 is refused by the next test.
    if (size == 0) size = length_ - offset;
    if (size > length_ - offset) return GpuResult::InvalidCall;
    // Runs before storage_ is read below, so if the hook changes the storage, the caller gets a
    // pointer into the new block.
    OnLock(offset, size, flags);
    locked_ = true;
    lockOffset_ = offset;
    lockSize_ = size;
    lockFlags_ = flags;
    *data = storage_ + offset;
    return GpuResult::Ok;
}

GpuResult GpuVertexBuffer::Unlock() {
    if (!locked_) return GpuResult::InvalidCall;
    locked_ = false;
    // Unlock takes no arguments, so the range and flags remembered by Lock tell the hook what may
    // have changed. Read-only locks report nothing.
    if ((lockFlags_ & kGpuLockReadOnly) == 0) OnUnlocked(lockOffset_, lockSize_, lockFlags_);
    return GpuResult::Ok;
}

// The elements are copied, so the caller's array may go away afterwards. CreateVertexDeclaration
// has already refused a null array, which this range could not handle.
GpuVertexDeclaration::GpuVertexDeclaration(GpuDevice* device, const GpuVertexElement* elements, uint32_t count)
    : GpuResource(device, nullptr), elements_(elements, elements + count) {}

// ---- shader programs ----

void GpuShaderProgram::SetUniforms(std::vector<GpuUniformDesc> uniforms) {
    // Rebuilds the whole register file for a new list of uniforms. Earlier values are dropped:
    // every register starts again as zero and as a float.
    uniforms_ = std::move(uniforms);
    uint32_t registers = 0;
    // The file must reach the highest register in use, not the sum of the sizes. A uniform at
    // register 0 taking 4 and one at register 6 taking 1 give 7 registers, or 28 words. Object
    // uniforms take no part in it.
    for (const GpuUniformDesc& u : uniforms_)
        if (u.uniformClass != GpuUniformClass::Object)
            registers = std::max(registers, u.registerIndex + u.registerCount);
    registers_.assign(static_cast<size_t>(registers) * 4, 0);
    integer_.assign(registers, 0);
    // Maps each register to the index of its uniform. Gaps keep -1: in a file with uniforms at 0
    // to 3 and at 6, those are registers 4 and 5.
    owner_.assign(registers, -1);
    for (size_t i = 0; i < uniforms_.size(); ++i) {
        const GpuUniformDesc& u = uniforms_[i];
        if (u.uniformClass == GpuUniformClass::Object) continue;
        // If two uniforms claim the same register, the later one in the list owns it.
        for (uint32_t r = 0; r < u.registerCount; ++r) owner_[u.registerIndex + r] = static_cast<int32_t>(i);
    }
    dirty_.assign(uniforms_.size(), 0);
}

// Stores whole registers of four words each; first and count are in registers, not words. The data
// stays in memory here, and the dirty marks record which uniforms have to be passed on.
void GpuShaderProgram::WriteRegisters(uint32_t first, const uint32_t* words, uint32_t count, bool integers) {
    uint32_t total = RegisterCount();
    // Whatever lies past the end is dropped without an error. With 7 registers, a write of 4
    // starting at 5 stores registers 5 and 6 only.
    for (uint32_t r = 0; r < count && first + r < total && first + r >= first; ++r) {
        uint32_t at = first + r;
        // Copies raw bits, so floats and integers share one array. The next line records which of
        // the two this register now holds.
        std::memcpy(&registers_[static_cast<size_t>(at) * 4], words + static_cast<size_t>(r) * 4, 16);
        integer_[at] = integers ? 1 : 0;
        // One changed register marks its whole uniform, for example a matrix spread over four
        // registers. Old and new values are not compared, and a register in a gap is stored but
        // marks nothing.
        if (owner_[at] >= 0) {
            dirty_[static_cast<size_t>(owner_[at])] = 1;
            anyDirty_ = true;
        }
    }
}

// Always fills all four components, with zeros when the index is out of range. Integer registers
// are converted by value, so the word 0xFFFFFFFE reads as -2.0, while float registers are copied
// bit for bit.
void GpuShaderProgram::ReadRegister(uint32_t index, float out[4]) const {
    for (int c = 0; c < 4; ++c) out[c] = 0.0f;
    if (index >= RegisterCount()) return;
    const uint32_t* words = &registers_[static_cast<size_t>(index) * 4];
    for (int c = 0; c < 4; ++c) {
        if (integer_[index] != 0) {
            out[c] = static_cast<float>(static_cast<int32_t>(words[c]));
        } else {
            std::memcpy(&out[c], &words[c], 4);
        }
    }
}

namespace {

// Base attribute names by declaration usage.
constexpr const char* kAttributeNames[] = {
    "in_Position", "in_BlendWeight", "in_BlendIndices", "in_Normal", "in_PointSize", "in_TextureCoord", "in_Tangent",
    "in_Binormal", "in_TessFactor",  "in_PositionT",    "in_Colour", "in_Fog",       "in_Depth",        "in_Sample",
};

}  // namespace

// The usage byte is the position in the table, which has 14 entries, so values from 14 up give
// null.
const char* GpuAttribute_BaseName(uint8_t usage) {
    return usage < sizeof kAttributeNames / sizeof kAttributeNames[0] ? kAttributeNames[usage] : nullptr;
}

// Splits an attribute name into a base name and an optional decimal index: in_TextureCoord3 gives
// usage 5 and index 3, and without digits the index is 0. When nothing matches, both outputs are
// left untouched.
bool GpuAttribute_Parse(const char* name, uint8_t* usage, uint8_t* usageIndex) {
    if (name == nullptr) return false;
    size_t bestLength = 0;
    for (uint8_t u = 0; u < sizeof kAttributeNames / sizeof kAttributeNames[0]; ++u) {
        size_t n = std::strlen(kAttributeNames[u]);
        // Only a longer base name can replace an earlier match. A name such as in_PositionT also
        // begins with in_Position, but there the leftover T fails the digit test, so the longer
        // entry is the one that counts.
        if (n <= bestLength || std::strncmp(name, kAttributeNames[u], n) != 0) continue;
        const char* rest = name + n;
        uint32_t index = 0;
        bool digits = true;
        for (const char* p = rest; *p != 0; ++p) {
            // Testing the index before each further digit stops a long run of digits from
            // overflowing: it can reach 159 at most before the loop gives up.
            if (*p < '0' || *p > '9' || index > 15) {
                digits = false;
                break;
            }
            index = index * 10 + static_cast<uint32_t>(*p - '0');
        }
        // The loop tests the index only when another character follows, so in_Normal16 gets
        // through it with 16 and has to be refused here.
        if (!digits || index > 15) continue;
        bestLength = n;
        *usage = u;
        *usageIndex = static_cast<uint8_t>(index);
    }
    return bestLength != 0;
}

// ---- device ----

GpuDeviceState GpuDeviceState::Defaults(bool depthBuffer) {
    // States that are not set below keep what the initialisation of GpuDeviceState itself gives
    // them.
    GpuDeviceState s;
    // Writes into the new record only and marks no change; the callers that install the record on
    // a device in use set the change flags themselves.
    auto set = [&s](GpuRenderState state, uint32_t value) { s.render[Index(state)] = value; };
    set(GpuRenderState::ZEnable, depthBuffer ? 1 : 0);
    set(GpuRenderState::FillMode, 3);   // solid
    set(GpuRenderState::ShadeMode, 2);  // Gouraud
    set(GpuRenderState::ZWriteEnable, 1);
    set(GpuRenderState::SrcBlend, 2);   // one
    set(GpuRenderState::DestBlend, 1);  // zero
    set(GpuRenderState::CullMode, 3);   // counter-clockwise faces culled
    set(GpuRenderState::ZFunc, 4);      // less or equal
    set(GpuRenderState::AlphaFunc, 8);  // always
    set(GpuRenderState::FogEnd, FloatBits(1.0f));
    set(GpuRenderState::Lighting, 1);
    set(GpuRenderState::ColorWriteEnable, 0xF);
    set(GpuRenderState::StencilFail, 1);  // keep
    set(GpuRenderState::StencilZFail, 1);
    set(GpuRenderState::StencilPass, 1);
    set(GpuRenderState::StencilFunc, 8);
    set(GpuRenderState::StencilMask, 0xFFFFFFFFu);
    set(GpuRenderState::StencilWriteMask, 0xFFFFFFFFu);
    set(GpuRenderState::ColorVertex, 1);
    set(GpuRenderState::BlendOp, 1);  // add
    set(GpuRenderState::FogDensity, FloatBits(1.0f));
    // Every stage gets the same sampler defaults. The texture stages differ in whether they are on
    // and in which coordinate set they read.
    for (uint32_t stage = 0; stage < kGpuStages; ++stage) {
        uint32_t* sampler = s.sampler[stage];
        sampler[Index(GpuSamplerState::AddressU)] = 1;  // wrap
        sampler[Index(GpuSamplerState::AddressV)] = 1;
        sampler[Index(GpuSamplerState::AddressW)] = 1;
        sampler[Index(GpuSamplerState::MagFilter)] = 1;  // point
        sampler[Index(GpuSamplerState::MinFilter)] = 1;
        sampler[Index(GpuSamplerState::MipFilter)] = 0;  // none
        uint32_t* st = s.stage[stage];
        // Only stage 0 starts switched on: its colour is the texture times the current colour, and
        // its alpha comes from the texture alone.
        st[Index(GpuTextureStageState::ColorOp)] = stage == 0 ? 4 : 1;  // modulate; disabled
        st[Index(GpuTextureStageState::ColorArg1)] = 2;                 // texture
        st[Index(GpuTextureStageState::ColorArg2)] = 1;                 // current
        st[Index(GpuTextureStageState::AlphaOp)] = stage == 0 ? 2 : 1;  // select argument 1; disabled
        st[Index(GpuTextureStageState::AlphaArg1)] = 2;
        st[Index(GpuTextureStageState::AlphaArg2)] = 1;
        // Each stage reads the coordinate set with its own number, so stage 2 uses set 2 until
        // told otherwise.
        st[Index(GpuTextureStageState::TexCoordIndex)] = stage;
    }
    return s;
}

// Depth testing is on in this first state. Reset replaces it with defaults that follow
// enableAutoDepthStencil.
GpuDevice::GpuDevice(const GpuCaps& caps) : caps_(caps), state_(GpuDeviceState::Defaults(true)) {}

// Gives back no references. The bindings, the back buffer and the automatic depth surface are let
// go by ReleaseAll, which has to run before this point.
GpuDevice::~GpuDevice() = default;

// Registered resources do not hold a reference on the device, so it can go while the caller still
// owns some of them. ReleaseAll cuts those loose.
uint32_t GpuDevice::Release() {
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

// Keeps the rule that resources_[r->registryIndex_] is r, which lets Unregister find an entry
// without a search. Serials only count up, so a number in the log does not pass to a later object
// when its owner is deleted.
void GpuDevice::Register(GpuResource* resource) {
    resource->serial_ = nextSerial_++;
    resource->registryIndex_ = resources_.size();
    resources_.push_back(resource);
}

void GpuDevice::Unregister(GpuResource* resource) {
    const size_t at = resource->registryIndex_;  // the last entry takes its place
    // An entry that does not match its recorded place is left alone, so a stray call cannot remove
    // some other resource.
    if (at >= resources_.size() || resources_[at] != resource) return;
    (resources_[at] = resources_.back())->registryIndex_ = at;
    // Removing B from A, B, C, D puts D in slot 1 and drops the last slot, leaving A, D, C. The
    // registry is therefore not in order of creation. If the entry is already the last one, it is
    // written onto itself and then dropped.
    resources_.pop_back();
}

void GpuDevice::Log(const char* format, ...) {
    // Without a log the cost of formatting is saved, though the callers' arguments are still
    // evaluated.
    if (log_ == nullptr) return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The finished line goes in as an argument to %s, so a percent sign inside it is not read as a
    // format again.
    log_->Add("%s", line);
}

// Swaps the object in one state slot and moves the reference along with it. Each filled slot owns
// one reference, so a bound object survives even after the caller has released it.
void GpuDevice::Bind(GpuResource** slot, GpuResource* object) {
    if (*slot == object) return;
    // The new reference is taken before the old one is dropped. Two levels of one texture share a
    // count, and releasing the old level first could delete the texture that the new level belongs
    // to.
    if (object != nullptr) object->AddRef();
    if (*slot != nullptr) (*slot)->Release();
    *slot = object;
}

// Returns an object held by the device with an extra reference, which the caller must release. An
// empty slot gives null and NotAvailable, so the output is set either way.
template <typename T>
GpuResult GpuDevice::Hand(T* object, T** out) {
    if (object == nullptr) {
        *out = nullptr;
        return GpuResult::NotAvailable;
    }
    object->AddRef();
    *out = object;
    return GpuResult::Ok;
}

// Each slot is emptied through Bind because the assignment further down overwrites the record as a
// whole; a pointer still in it would lose its reference for good.
void GpuDevice::ResetState() {
    for (GpuTexture*& texture : state_.textures) Bind(reinterpret_cast<GpuResource**>(&texture), nullptr);
    for (GpuSurface*& target : state_.targets) Bind(reinterpret_cast<GpuResource**>(&target), nullptr);
    Bind(reinterpret_cast<GpuResource**>(&state_.depthStencil), nullptr);
    Bind(reinterpret_cast<GpuResource**>(&state_.declaration), nullptr);
    Bind(reinterpret_cast<GpuResource**>(&state_.shader), nullptr);
    Bind(reinterpret_cast<GpuResource**>(&state_.stream), nullptr);
    state_ = GpuDeviceState::Defaults(params_.enableAutoDepthStencil);
    // Every group is marked, since none of the values set up earlier can be assumed to hold any
    // more.
    changed_ = kGpuChangedAll;
}

// Lets go in stages: first the bindings, then the device's own surfaces. What is then left in the
// registry is still referenced by someone else.
void GpuDevice::ReleaseAll() {
    ResetState();
    if (backBuffer_ != nullptr) backBuffer_->Release();
    if (autoDepth_ != nullptr) autoDepth_->Release();
    backBuffer_ = nullptr;
    autoDepth_ = nullptr;
    // What the caller still holds outlives the device's objects on the backend.
    for (GpuResource* resource : resources_) {
        // Orphan comes first, while the resource can still reach its device. Nothing in this loop
        // may create or delete a registered resource, as that would change the vector being
        // walked.
        resource->Orphan();
        resource->device_ = nullptr;
    }
    // The resources themselves live on. With device_ now null, their destructors no longer try to
    // unregister.
    resources_.clear();
}

GpuResult GpuDevice::TestCooperativeLevel() {
    GpuResult r = GpuResult::Ok;
    // The flag works once: the first call after it is set answers DeviceNotReset, and the next one
    // answers Ok again.
    if (answerNotReset_) {
        answerNotReset_ = false;
        r = GpuResult::DeviceNotReset;
    }
    Log("TestCooperativeLevel() = %s", ResultName(r));
    return r;
}

// Drops everything bound, lets the backend rebuild its surfaces for the new parameters, then binds
// those and sets a viewport covering them.
GpuResult GpuDevice::Reset(const GpuPresentParams& params) {
    Log("Reset(%ux%u, windowed %d, interval 0x%X, swap %u, samples %u)", params.backBufferWidth,
        params.backBufferHeight, params.windowed ? 1 : 0, params.presentationInterval, params.swapEffect,
        params.multiSampleType);
    // All refusals come before anything is released, so a refused call leaves the bindings, state
    // and surfaces as they were. An open scene must be ended first.
    if (params.backBufferWidth == 0 || params.backBufferHeight == 0 || params.backBufferFormat != GpuFormat::A8R8G8B8 ||
        inScene_)
        return GpuResult::InvalidCall;
    if (params.multiSampleType != 0) return GpuResult::NotAvailable;
    // The bindings go before the device's own references, so that the old back buffer can really
    // be freed below if nobody else holds it.
    ResetState();
    if (backBuffer_ != nullptr) backBuffer_->Release();
    if (autoDepth_ != nullptr) autoDepth_->Release();
    backBuffer_ = nullptr;
    autoDepth_ = nullptr;
    params_ = params;
    // ResetState chose its defaults from the old parameters; depth testing has to follow the new
    // ones.
    state_ = GpuDeviceState::Defaults(params.enableAutoDepthStencil);
    changed_ = kGpuChangedAll;
    // Both surface pointers were cleared above and are bound just below, so this call is where the
    // backend has to supply them.
    GpuResult r = DoReset(params);
    // On failure the device is left with default state and nothing bound, since the old surfaces
    // have already been let go.
    if (r != GpuResult::Ok) return r;
    Bind(reinterpret_cast<GpuResource**>(&state_.targets[0]), backBuffer_);
    // Without an automatic depth surface this binds null, and the slot stays empty.
    Bind(reinterpret_cast<GpuResource**>(&state_.depthStencil), autoDepth_);
    state_.viewport = GpuViewport{0, 0, params.backBufferWidth, params.backBufferHeight, 0.0f, 1.0f};
    return GpuResult::Ok;
}

GpuResult GpuDevice::BeginScene() {
    Log("BeginScene()");
    // Scenes do not nest. An open one also makes Reset fail until EndScene is called.
    if (inScene_) return GpuResult::InvalidCall;
    inScene_ = true;
    return GpuResult::Ok;
}

GpuResult GpuDevice::EndScene() {
    Log("EndScene()");
    if (!inScene_) return GpuResult::InvalidCall;
    inScene_ = false;
    return GpuResult::Ok;
}

GpuResult GpuDevice::Present() {
    Log("Present()");
    // There is a back buffer only after a Reset that worked, so presenting before that is refused.
    if (backBuffer_ == nullptr) return GpuResult::InvalidCall;
    GpuResult r = DoPresent();
    // Counts only swaps that succeeded.
    if (r == GpuResult::Ok) ++presents_;
    return r;
}

GpuResult GpuDevice::Clear(uint32_t count, const GpuRect* rects, uint32_t flags, uint32_t argb, float z,
                           uint32_t stencil) {
    Log("Clear(%u, %u, 0x%08X, %g, %u)", count, flags, argb, static_cast<double>(z), stencil);
    // The count and the list must come together. No list with count 0 means the whole viewport;
    // either one without the other is an error.
    if ((count == 0) != (rects == nullptr)) return GpuResult::InvalidCall;
    if ((flags & ~(kGpuClearTarget | kGpuClearZBuffer | kGpuClearStencil)) != 0) return GpuResult::InvalidCall;
    // Clearing depth or stencil needs a bound depth surface. Clearing colour alone does not.
    if ((flags & (kGpuClearZBuffer | kGpuClearStencil)) != 0 && state_.depthStencil == nullptr)
        return GpuResult::InvalidCall;
    if (flags == 0) return GpuResult::Ok;
    const GpuViewport& v = state_.viewport;
    // Turns position and size into edges: a viewport at 100, 50 with size 200 by 100 becomes 100,
    // 50, 300, 150. A rectangle 0, 0, 150, 80 is then cut down to 100, 50, 150, 80.
    GpuRect view{static_cast<int32_t>(v.x), static_cast<int32_t>(v.y), static_cast<int32_t>(v.x + v.width),
                 static_cast<int32_t>(v.y + v.height)};
    auto clearPart = [&](const GpuRect& part) {
        GpuRect area{std::max(part.left, view.left), std::max(part.top, view.top), std::min(part.right, view.right),
                     std::min(part.bottom, view.bottom)};
        // A rectangle entirely outside the viewport is skipped quietly, and the call as a whole
        // still returns Ok.
        if (area.right > area.left && area.bottom > area.top) DoClear(area, flags, argb, z, stencil);
    };
    if (count == 0) {
        clearPart(view);
    } else {
        for (uint32_t i = 0; i < count; ++i) clearPart(rects[i]);
    }
    return GpuResult::Ok;
}

GpuResult GpuDevice::GetRasterStatus(GpuRasterStatus* status) {
    if (status == nullptr) return GpuResult::InvalidCall;
    // The swap itself waits for the blank; nothing here can tell where the beam is.
    *status = GpuRasterStatus{true, 0};
    return GpuResult::Ok;
}

// The output is set to null before the arguments are judged, so a refused call never leaves an old
// pointer in it.
GpuResult GpuDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GpuFormat format,
                                   GpuPool pool, GpuTexture** texture) {
    if (texture == nullptr) return GpuResult::InvalidCall;
    *texture = nullptr;
    if (width == 0 || height == 0 || width > caps_.maxTextureWidth || height > caps_.maxTextureHeight ||
        GpuFormat_BytesPerPixel(format) == 0 || GpuFormat_IsDepth(format)) {
        Log("CreateTexture(%ux%u, %u, 0x%X, %u, %u) = invalid", width, height, levels, usage,
            static_cast<uint32_t>(format), static_cast<uint32_t>(pool));
        return GpuResult::InvalidCall;
    }
    if ((usage & kGpuUsageRenderTarget) != 0 && pool != GpuPool::Default) return GpuResult::InvalidCall;
    uint32_t full = 1;
    // Counts the levels down to 1 by 1, with each side stopping at 1 by itself. A 256 by 64
    // texture needs eight halvings, so nine levels.
    for (uint32_t w = width, h = height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2)) ++full;
    // 0 asks for the full chain, and a request beyond it is cut down instead of refused.
    if (levels == 0 || levels > full) levels = full;
    // Comes after the clamp, so a render target has a single level whatever was asked for.
    if ((usage & kGpuUsageRenderTarget) != 0) levels = 1;
    *texture = NewTexture(width, height, levels, usage, format, pool);
    // Logged after creation, so that the line can show the new serial number; #0 means the backend
    // returned nothing.
    Log("CreateTexture(%ux%u, %u, 0x%X, %u, %u) = #%u", width, height, levels, usage, static_cast<uint32_t>(format),
        static_cast<uint32_t>(pool), Id(*texture));
    return *texture != nullptr ? GpuResult::Ok : GpuResult::OutOfMemory;
}

// The lockable argument has no effect, because the GpuSurface constructor leaves render targets
// unlockable.
GpuResult GpuDevice::CreateRenderTarget(uint32_t width, uint32_t height, GpuFormat format, uint32_t multiSample,
                                        bool lockable, GpuSurface** surface) {
    (void)lockable;
    if (surface == nullptr) return GpuResult::InvalidCall;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > caps_.maxTextureWidth || height > caps_.maxTextureHeight ||
        (format != GpuFormat::A8R8G8B8 && format != GpuFormat::X8R8G8B8))
        return GpuResult::InvalidCall;
    if (multiSample != 0) return GpuResult::NotAvailable;
    *surface = NewSurface(GpuSurface::Kind::RenderTarget, width, height, format, GpuPool::Default);
    Log("CreateRenderTarget(%ux%u, %u) = #%u", width, height, static_cast<uint32_t>(format), Id(*surface));
    return *surface != nullptr ? GpuResult::Ok : GpuResult::OutOfMemory;
}

GpuResult GpuDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, GpuFormat format, uint32_t multiSample,
                                               GpuSurface** surface) {
    if (surface == nullptr) return GpuResult::InvalidCall;
    *surface = nullptr;
    // The size is held to the texture limits of the device, and only depth formats pass, the
    // reverse of the test in the other create calls.
    if (width == 0 || height == 0 || width > caps_.maxTextureWidth || height > caps_.maxTextureHeight ||
        !GpuFormat_IsDepth(format))
        return GpuResult::InvalidCall;
    if (multiSample != 0) return GpuResult::NotAvailable;
    *surface = NewSurface(GpuSurface::Kind::DepthStencil, width, height, format, GpuPool::Default);
    Log("CreateDepthStencilSurface(%ux%u, %u) = #%u", width, height, static_cast<uint32_t>(format), Id(*surface));
    return *surface != nullptr ? GpuResult::Ok : GpuResult::OutOfMemory;
}

GpuResult GpuDevice::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, GpuFormat format, GpuPool pool,
                                                 GpuSurface** surface) {
    if (surface == nullptr) return GpuResult::InvalidCall;
    *surface = nullptr;
    // The limit is a fixed one and does not depend on the device's texture limits. At four bytes
    // per pixel the largest surface holds 1 GiB.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || GpuFormat_BytesPerPixel(format) == 0 ||
        GpuFormat_IsDepth(format))
        return GpuResult::InvalidCall;
    *surface = NewSurface(GpuSurface::Kind::Plain, width, height, format, pool);
    Log("CreateOffscreenPlainSurface(%ux%u, %u, %u) = #%u", width, height, static_cast<uint32_t>(format),
        static_cast<uint32_t>(pool), Id(*surface));
    return *surface != nullptr ? GpuResult::Ok : GpuResult::OutOfMemory;
}

GpuResult GpuDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, GpuPool pool,
                                        GpuVertexBuffer** buffer) {
    if (buffer == nullptr) return GpuResult::InvalidCall;
    *buffer = nullptr;
    // With at most 1 GiB, every offset and end position inside a buffer fits easily into 32 bits.
    if (length == 0 || length > (1u << 30)) return GpuResult::InvalidCall;
    *buffer = NewVertexBuffer(length, usage, fvf, pool);
    Log("CreateVertexBuffer(%u, 0x%X, 0x%X, %u) = #%u", length, usage, fvf, static_cast<uint32_t>(pool), Id(*buffer));
    return *buffer != nullptr ? GpuResult::Ok : GpuResult::OutOfMemory;
}

// Built directly and not through a New call of the backend, because a declaration is only a copied
// list of elements.
GpuResult GpuDevice::CreateVertexDeclaration(const GpuVertexElement* elements, uint32_t count,
                                             GpuVertexDeclaration** declaration) {
    if (declaration == nullptr) return GpuResult::InvalidCall;
    *declaration = nullptr;
    if (elements == nullptr || count == 0 || count > 64) return GpuResult::InvalidCall;
    *declaration = new GpuVertexDeclaration(this, elements, count);
    Log("CreateVertexDeclaration(%u) = #%u", count, Id(*declaration));
    return GpuResult::Ok;
}

// A program that fails to build is reported as InvalidCall, and the optional outputs say which
// stage failed and why.
GpuResult GpuDevice::CreateShaderProgram(const char* vertexSource, const char* fragmentSource,
                                         GpuShaderProgram** program, GpuShaderStage* failedStage, std::string* error) {
    if (program == nullptr) return GpuResult::InvalidCall;
    *program = nullptr;
    GpuShaderStage stage = GpuShaderStage::None;
    std::string message;
    if (vertexSource == nullptr || fragmentSource == nullptr) {
        // With both sources missing, the vertex stage is the one named.
        stage = vertexSource == nullptr ? GpuShaderStage::Vertex : GpuShaderStage::Fragment;
        message = "no source";
    } else {
        *program = NewShaderProgram(vertexSource, fragmentSource, &stage, &message);
    }
    // A failure always names a stage: if the backend reported none, the vertex stage stands in.
    if (*program == nullptr && stage == GpuShaderStage::None) stage = GpuShaderStage::Vertex;
    if (failedStage != nullptr) *failedStage = *program != nullptr ? GpuShaderStage::None : stage;
    // On success the text is emptied, even if the backend wrote a message while building.
    if (error != nullptr) *error = *program != nullptr ? std::string() : message;
    Log("CreateShaderProgram() = #%u", Id(*program));
    return *program != nullptr ? GpuResult::Ok : GpuResult::InvalidCall;
}

// Null unbinds the program, and the constant setters then fail until another one is bound.
GpuResult GpuDevice::SetShaderProgram(GpuShaderProgram* program) {
    Log("SetShaderProgram(#%u)", Id(program));
    if (program != nullptr && program->Device() != this) return GpuResult::InvalidCall;
    Bind(reinterpret_cast<GpuResource**>(&state_.shader), program);
    changed_ |= kGpuChangedShader;
    return GpuResult::Ok;
}

// Writes to the program bound at the moment, so SetShaderProgram has to come first. Each program
// keeps its own registers, and the values are still there when it is bound again.
GpuResult GpuDevice::SetShaderConstantF(uint32_t first, const float* values, uint32_t count) {
    Log("SetShaderConstantF(%u, %u)", first, count);
    if (state_.shader == nullptr || values == nullptr) return GpuResult::InvalidCall;
    // The count is in registers of four floats, so a 4 by 4 matrix is count 4 and reads 16 floats.
    // A range past the program's end is dropped there, and this call still returns Ok.
    state_.shader->WriteRegisters(first, reinterpret_cast<const uint32_t*>(values), count, false);
    return GpuResult::Ok;
}

GpuResult GpuDevice::SetShaderConstantI(uint32_t first, const int32_t* values, uint32_t count) {
    Log("SetShaderConstantI(%u, %u)", first, count);
    if (state_.shader == nullptr || values == nullptr) return GpuResult::InvalidCall;
    // The last argument marks the registers as integers, so ReadRegister converts their words by
    // value instead of reading them as float bits.
    state_.shader->WriteRegisters(first, reinterpret_cast<const uint32_t*>(values), count, true);
    return GpuResult::Ok;
}

GpuResult GpuDevice::GetBackBuffer(GpuSurface** surface) {
    if (surface == nullptr) return GpuResult::InvalidCall;
    return Hand(backBuffer_, surface);
}

GpuResult GpuDevice::SetRenderTarget(uint32_t index, GpuSurface* surface) {
    Log("SetRenderTarget(%u, #%u)", index, Id(surface));
    // Two limits apply: what the device supports and how many slots the state record has.
    if (index >= caps_.numSimultaneousRTs || index >= kGpuMaxRenderTargets) return GpuResult::InvalidCall;
    // Slot 0 can be replaced but not emptied. The viewport line at the end relies on this when it
    // reads the surface without a null test.
    if (index == 0 && surface == nullptr) return GpuResult::InvalidCall;
    // A texture level qualifies only if its texture was created with render-target usage. Depth
    // and plain surfaces are refused, and so is anything that belongs to another device.
    if (surface != nullptr && (surface->Device() != this || GpuFormat_IsDepth(surface->Format()) ||
                               surface->SurfaceKind() == GpuSurface::Kind::Plain ||
                               (surface->SurfaceKind() == GpuSurface::Kind::TextureLevel &&
                                (surface->Container()->Usage() & kGpuUsageRenderTarget) == 0)))
        return GpuResult::InvalidCall;
    Bind(reinterpret_cast<GpuResource**>(&state_.targets[index]), surface);
    changed_ |= kGpuChangedTargets | kGpuChangedViewport;
    // A new main target resets the viewport to its full size, so a custom viewport has to be set
    // after the target. The other slots leave it alone.
    if (index == 0) state_.viewport = GpuViewport{0, 0, surface->Width(), surface->Height(), 0.0f, 1.0f};
    return GpuResult::Ok;
}

GpuResult GpuDevice::GetRenderTarget(uint32_t index, GpuSurface** surface) {
    if (surface == nullptr || index >= kGpuMaxRenderTargets) return GpuResult::InvalidCall;
    return Hand(state_.targets[index], surface);
}

GpuResult GpuDevice::SetDepthStencilSurface(GpuSurface* surface) {
    Log("SetDepthStencilSurface(#%u)", Id(surface));
    // Null is allowed and removes the depth surface. Clear then refuses the depth and stencil
    // flags.
    if (surface != nullptr && (surface->Device() != this || !GpuFormat_IsDepth(surface->Format())))
        return GpuResult::InvalidCall;
    Bind(reinterpret_cast<GpuResource**>(&state_.depthStencil), surface);
    changed_ |= kGpuChangedTargets | kGpuChangedRender;
    return GpuResult::Ok;
}

GpuResult GpuDevice::GetDepthStencilSurface(GpuSurface** surface) {
    if (surface == nullptr) return GpuResult::InvalidCall;
    return Hand(state_.depthStencil, surface);
}

GpuResult GpuDevice::SetViewport(const GpuViewport& v) {
    Log("SetViewport(%u, %u, %u, %u, %g, %g)", v.x, v.y, v.width, v.height, static_cast<double>(v.minZ),
        static_cast<double>(v.maxZ));
    GpuSurface* target = state_.targets[0];
    // The viewport must lie within target 0, so one has to be bound first. The depth range is
    // tested as a negated whole because every comparison with NaN is false, so NaN is refused as
    // well.
    if (target == nullptr || v.width == 0 || v.height == 0 || v.x + v.width > target->Width() ||
        v.y + v.height > target->Height() || !(v.minZ >= 0.0f && v.minZ <= v.maxZ && v.maxZ <= 1.0f))
        return GpuResult::InvalidCall;
    state_.viewport = v;
    changed_ |= kGpuChangedViewport;
    return GpuResult::Ok;
}

GpuResult GpuDevice::GetViewport(GpuViewport* viewport) const {
    if (viewport == nullptr) return GpuResult::InvalidCall;
    *viewport = state_.viewport;
    return GpuResult::Ok;
}

// Checks a copy between two surfaces and leaves the work to the backend. The two rectangles may
// differ in size; the filter is passed along for that.
GpuResult GpuDevice::StretchRect(GpuSurface* source, const GpuRect* sourceRect, GpuSurface* dest,
                                 const GpuRect* destRect, GpuFilter filter) {
    Log("StretchRect(#%u, #%u, %u)", Id(source), Id(dest), static_cast<uint32_t>(filter));
    // Only the very same surface is refused as both source and destination. Two levels of one
    // texture are separate surfaces and pass this test.
    if (source == nullptr || dest == nullptr || source == dest || source->Device() != this || dest->Device() != this)
        return GpuResult::InvalidCall;
    auto onDevice = [](GpuSurface* s) {
        return s->Pool() == GpuPool::Default && !GpuFormat_IsDepth(s->Format()) &&
               s->SurfaceKind() != GpuSurface::Kind::Plain;
    };
    // The destination must be something the device draws into.
    bool destTarget = dest->SurfaceKind() == GpuSurface::Kind::RenderTarget ||
                      dest->SurfaceKind() == GpuSurface::Kind::BackBuffer ||
                      (dest->SurfaceKind() == GpuSurface::Kind::TextureLevel &&
                       (dest->Container()->Usage() & kGpuUsageRenderTarget) != 0);
    // Formats need not be identical, only equal in pixel size: A8R8G8B8 to X8R8G8B8 is accepted,
    // while A8R8G8B8 to R5G6B5 is not.
    if (!onDevice(source) || !destTarget ||
        GpuFormat_BytesPerPixel(source->Format()) != GpuFormat_BytesPerPixel(dest->Format()))
        return GpuResult::InvalidCall;
    GpuRect from, to;
    if (!CheckRect(sourceRect, source->Width(), source->Height(), &from) ||
        !CheckRect(destRect, dest->Width(), dest->Height(), &to))
        return GpuResult::InvalidCall;
    DoStretchRect(source, from, dest, to, filter);
    return GpuResult::Ok;
}

GpuResult GpuDevice::UpdateTexture(GpuTexture* source, GpuTexture* dest) {
    Log("UpdateTexture(#%u, #%u)", Id(source), Id(dest));
    // The copy goes one way, from system memory to the default pool. Equal format and size make
    // matching levels equal in layout, which the plain memcpy below depends on.
    if (source == nullptr || dest == nullptr || source->Pool() != GpuPool::SystemMem ||
        dest->Pool() != GpuPool::Default || source->Format() != dest->Format() || source->Width() != dest->Width() ||
        source->Height() != dest->Height())
        return GpuResult::InvalidCall;
    // If one chain is shorter, only the levels both textures have are copied, starting from the
    // largest.
    uint32_t levels = std::min(source->LevelCount(), dest->LevelCount());
    for (uint32_t i = 0; i < levels; ++i) {
        GpuSurface* from = source->Level(i);
        GpuSurface* to = dest->Level(i);
        // A default-pool level without dynamic usage has no memory until its first update, so it
        // must be allocated before the copy.
        to->AllocatePixels();
        std::memcpy(to->Pixels(), from->Pixels(), static_cast<size_t>(from->Pitch()) * from->Height());
    }
    // Called once, after all levels are in memory, so the backend sees the complete set.
    DoUpdateTexture(dest);
    return GpuResult::Ok;
}

GpuResult GpuDevice::GetRenderTargetData(GpuSurface* target, GpuSurface* dest) {
    Log("GetRenderTargetData(#%u, #%u)", Id(target), Id(dest));
    // Nothing is scaled or converted here, so both surfaces must agree in size and bytes per
    // pixel. The destination must be in system memory, where the caller can lock it and read the
    // result.
    if (target == nullptr || dest == nullptr || dest->Pool() != GpuPool::SystemMem ||
        target->Width() != dest->Width() || target->Height() != dest->Height() ||
        GpuFormat_BytesPerPixel(target->Format()) != GpuFormat_BytesPerPixel(dest->Format()) ||
        GpuFormat_IsDepth(target->Format()) || target->Pool() != GpuPool::Default ||
        target->SurfaceKind() == GpuSurface::Kind::Plain)
        return GpuResult::InvalidCall;
    dest->AllocatePixels();
    DoReadPixels(target, dest);
    return GpuResult::Ok;
}

// Reads part of a target straight into the caller's memory, without a surface in between. The size
// of that memory cannot be checked, so it must have room for every row at the given pitch.
GpuResult GpuDevice::ReadRenderTarget(GpuSurface* target, const GpuRect* rect, void* out, uint32_t pitch) {
    Log("ReadRenderTarget(#%u)", Id(target));
    GpuRect area;
    // The pitch is in bytes and must be a multiple of four that covers the rectangle. For 100
    // pixels, 400 and 404 pass, while 396 and 402 are refused.
    if (target == nullptr || out == nullptr || GpuFormat_BytesPerPixel(target->Format()) != 4 ||
        GpuFormat_IsDepth(target->Format()) || target->Pool() != GpuPool::Default ||
        target->SurfaceKind() == GpuSurface::Kind::Plain ||
        !CheckRect(rect, target->Width(), target->Height(), &area) || pitch % 4 != 0 ||
        pitch / 4 < static_cast<uint32_t>(area.right - area.left))
        return GpuResult::InvalidCall;
    DoReadRect(target, area, static_cast<uint8_t*>(out), pitch);
    return GpuResult::Ok;
}

GpuResult GpuDevice::SetRenderState(GpuRenderState state, uint32_t value) {
    Log("SetRenderState(%s, %u)", GpuRenderState_Name(state), value);
    // Count is the first value past the real states, so it is refused along with everything above
    // it.
    if (Index(state) >= Index(GpuRenderState::Count)) return GpuResult::InvalidCall;
    state_.render[Index(state)] = value;
    // The group is marked even if the value is the same as before, because old and new are not
    // compared.
    changed_ |= kGpuChangedRender;
    return GpuResult::Ok;
}

// An unknown state reads as 0, which cannot be told apart from a state that really holds 0.
uint32_t GpuDevice::GetRenderState(GpuRenderState state) const {
    return Index(state) < Index(GpuRenderState::Count) ? state_.render[Index(state)] : 0;
}

GpuResult GpuDevice::SetSamplerState(uint32_t stage, GpuSamplerState state, uint32_t value) {
    Log("SetSamplerState(%u, %s, %u)", stage, GpuSamplerState_Name(state), value);
    // Both indices go into a two-dimensional array, so each is checked on its own. A bad state
    // could otherwise land in the next stage's row.
    if (stage >= kGpuStages || Index(state) >= Index(GpuSamplerState::Count)) return GpuResult::InvalidCall;
    state_.sampler[stage][Index(state)] = value;
    changed_ |= kGpuChangedSampler;
    return GpuResult::Ok;
}

uint32_t GpuDevice::GetSamplerState(uint32_t stage, GpuSamplerState state) const {
    if (stage >= kGpuStages || Index(state) >= Index(GpuSamplerState::Count)) return 0;
    return state_.sampler[stage][Index(state)];
}

GpuResult GpuDevice::SetTextureStageState(uint32_t stage, GpuTextureStageState state, uint32_t value) {
    Log("SetTextureStageState(%u, %s, %u)", stage, GpuTextureStageState_Name(state), value);
    if (stage >= kGpuStages || Index(state) >= Index(GpuTextureStageState::Count)) return GpuResult::InvalidCall;
    state_.stage[stage][Index(state)] = value;
    // One flag covers all stages, so it does not tell which of them changed.
    changed_ |= kGpuChangedStage;
    return GpuResult::Ok;
}

uint32_t GpuDevice::GetTextureStageState(uint32_t stage, GpuTextureStageState state) const {
    if (stage >= kGpuStages || Index(state) >= Index(GpuTextureStageState::Count)) return 0;
    return state_.stage[stage][Index(state)];
}

GpuResult GpuDevice::SetLight(uint32_t index, const GpuLight& light) {
    Log("SetLight(%u, %u)", index, static_cast<uint32_t>(light.type));
    // The range test needs Point to be the lowest and Directional the highest value of the enum; a
    // new light type outside them would be refused.
    if (index >= kGpuMaxLights || light.type < GpuLightType::Point || light.type > GpuLightType::Directional)
        return GpuResult::InvalidCall;
    // Storing a light does not switch it on. LightEnable does that, and the two calls can come in
    // either order.
    state_.lights[index] = light;
    changed_ |= kGpuChangedLights;
    return GpuResult::Ok;
}

GpuResult GpuDevice::GetLight(uint32_t index, GpuLight* light) const {
    if (light == nullptr || index >= kGpuMaxLights) return GpuResult::InvalidCall;
    *light = state_.lights[index];
    return GpuResult::Ok;
}

GpuResult GpuDevice::LightEnable(uint32_t index, bool enable) {
    Log("LightEnable(%u, %d)", index, enable ? 1 : 0);
    if (index >= kGpuMaxLights) return GpuResult::InvalidCall;
    state_.lightEnabled[index] = enable;
    changed_ |= kGpuChangedLights;
    return GpuResult::Ok;
}

// The index is tested first, so a bad one reads as disabled and never touches the array.
bool GpuDevice::LightEnabled(uint32_t index) const { return index < kGpuMaxLights && state_.lightEnabled[index]; }

GpuResult GpuDevice::SetMaterial(const GpuMaterial& material) {
    Log("SetMaterial()");
    state_.material = material;
    // The material shares the flag of the lights, so a change to either marks both.
    changed_ |= kGpuChangedLights;
    return GpuResult::Ok;
}

GpuResult GpuDevice::GetMaterial(GpuMaterial* material) const {
    if (material == nullptr) return GpuResult::InvalidCall;
    *material = state_.material;
    return GpuResult::Ok;
}

GpuResult GpuDevice::SetTexture(uint32_t stage, GpuTexture* texture) {
    Log("SetTexture(%u, #%u)", stage, Id(texture));
    // Null is valid and empties the stage. Both checks come before Bind, so a refused call keeps
    // the old texture.
    if (stage >= kGpuStages || (texture != nullptr && texture->Device() != this)) return GpuResult::InvalidCall;
    Bind(reinterpret_cast<GpuResource**>(&state_.textures[stage]), texture);
    changed_ |= kGpuChangedTexture;
    return GpuResult::Ok;
}

// Returns the pointer without adding a reference, unlike GetRenderTarget, so the caller must not
// release it.
GpuTexture* GpuDevice::GetTexture(uint32_t stage) const {
    return stage < kGpuStages ? state_.textures[stage] : nullptr;
}

GpuResult GpuDevice::SetTransform(GpuTransform slot, const GpuMatrix& matrix) {
    Log("SetTransform(%u)", static_cast<uint32_t>(slot));
    // Marked ahead of the switch because each known slot returns from inside it.
    changed_ |= kGpuChangedTransform;
    switch (slot) {
        case GpuTransform::World:
            state_.world = matrix;
            return GpuResult::Ok;
        case GpuTransform::View:
            state_.view = matrix;
            return GpuResult::Ok;
        case GpuTransform::Projection:
            state_.projection = matrix;
            return GpuResult::Ok;
    }
    return GpuResult::InvalidCall;
}

GpuResult GpuDevice::GetTransform(GpuTransform slot, GpuMatrix* matrix) const {
    if (matrix == nullptr) return GpuResult::InvalidCall;
    switch (slot) {
        case GpuTransform::World:
            *matrix = state_.world;
            return GpuResult::Ok;
        case GpuTransform::View:
            *matrix = state_.view;
            return GpuResult::Ok;
        case GpuTransform::Projection:
            *matrix = state_.projection;
            return GpuResult::Ok;
    }
    return GpuResult::InvalidCall;
}

GpuResult GpuDevice::SetFVF(uint32_t fvf) {
    Log("SetFVF(0x%X)", fvf);
    state_.fvf = fvf;
    changed_ |= kGpuChangedVertex;
    // A vertex format code and a declaration are two ways to describe the same vertices, so a
    // nonzero code removes the declaration. Code 0 leaves it bound.
    if (fvf != 0) Bind(reinterpret_cast<GpuResource**>(&state_.declaration), nullptr);
    return GpuResult::Ok;
}

GpuResult GpuDevice::SetVertexDeclaration(GpuVertexDeclaration* declaration) {
    Log("SetVertexDeclaration(#%u)", Id(declaration));
    if (declaration != nullptr && declaration->Device() != this) return GpuResult::InvalidCall;
    Bind(reinterpret_cast<GpuResource**>(&state_.declaration), declaration);
    // The counterpart to SetFVF: a declaration clears the code, so the two are not both in force.
    // Passing null leaves the code as it is.
    if (declaration != nullptr) state_.fvf = 0;
    changed_ |= kGpuChangedVertex;
    return GpuResult::Ok;
}

GpuResult GpuDevice::SetStreamSource(uint32_t stream, GpuVertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    Log("SetStreamSource(%u, #%u, %u, %u)", stream, Id(buffer), offset, stride);
    // Only stream 0 exists here. A null buffer unbinds it, and the next DrawPrimitive then fails.
    if (stream != 0 || (buffer != nullptr && buffer->Device() != this)) return GpuResult::InvalidCall;
    Bind(reinterpret_cast<GpuResource**>(&state_.stream), buffer);
    changed_ |= kGpuChangedVertex;
    // Offset and stride are in bytes and are stored unchecked. DrawPrimitive tests them against
    // the buffer when they are used.
    state_.streamOffset = offset;
    state_.streamStride = stride;
    return GpuResult::Ok;
}

GpuResult GpuDevice::DrawPrimitive(GpuPrimitive type, uint32_t startVertex, uint32_t primitiveCount) {
    Log("DrawPrimitive(%u, %u, %u)", static_cast<uint32_t>(type), startVertex, primitiveCount);
    GpuVertexBuffer* vb = state_.stream;
    uint32_t stride = state_.streamStride;
    // A locked buffer may still be in the middle of being written, so it has to be unlocked before
    // drawing.
    if (vb == nullptr || stride == 0 || vb->Locked() || primitiveCount == 0) return GpuResult::InvalidCall;
    uint64_t vertices = GpuPrimitive_VertexCount(type, primitiveCount);
    // Worked out in 64 bits so that large arguments cannot wrap past the bounds test. Offset 64,
    // stride 32 and first vertex 10 give byte 384; two listed triangles take 6 * 32 = 192 more, so
    // the buffer must hold at least 576 bytes.
    uint64_t start = state_.streamOffset + static_cast<uint64_t>(startVertex) * stride;
    if (vertices == 0 || start + vertices * stride > vb->Length()) return GpuResult::InvalidCall;
    ++drawCalls_;
    // The start is passed as a byte offset, with the stream offset already included. Narrowing to
    // 32 bits loses nothing, since the test above keeps it within the buffer's length.
    DoDrawBuffer(type, static_cast<uint32_t>(vertices), vb, static_cast<uint32_t>(start), stride);
    return GpuResult::Ok;
}

GpuResult GpuDevice::DrawPrimitiveUP(GpuPrimitive type, uint32_t primitiveCount, const void* vertices,
                                     uint32_t stride) {
    Log("DrawPrimitiveUP(%u, %u, %u)", static_cast<uint32_t>(type), primitiveCount, stride);
    uint32_t count = GpuPrimitive_VertexCount(type, primitiveCount);
    // The size of the caller's memory is unknown here, so it is up to the caller to provide count
    // times stride bytes.
    if (vertices == nullptr || stride == 0 || primitiveCount == 0 || count == 0) return GpuResult::InvalidCall;
    // A drawn-from-memory call unbinds the stream: the next indexed or stream draw
    // must set its stream again, so a stale one is never read.
    Bind(reinterpret_cast<GpuResource**>(&state_.stream), nullptr);
    state_.streamOffset = 0;
    state_.streamStride = 0;
    // Raised only once the arguments have passed, as in DrawPrimitive, so refused draws are not
    // counted.
    ++drawCalls_;
    DoDraw(type, count, static_cast<const uint8_t*>(vertices), stride);
    return GpuResult::Ok;
}
