/*
 * Turns the shader records of a game image into CShader objects, compiles them on the device and
 * feeds the current one its uniforms. Loading checks the records into a plain list, rebuilds the
 * table from it, has the probe screen the new shaders and compiles those left without an error or
 * a not-ready reason. Setting a shader only marks it pending; Shader_Apply makes it current, binds
 * its program and uploads the matrices and lighting. The uniform setters act on the current shader
 * alone, so a value set before Shader_Apply goes to the shader that was current until then. One
 * global state holds the table, the binding and the names behind late handles.
 */
#include "render/shader/shader.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/crash_note.h"
#include "core/format.h"
#include "platform/gpu/gpu.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/shader/shader_probe.h"

namespace {

// The table owns its shaders, and a shader's id is its index here. `pending` is the shader last
// asked for, `current` the one the last Shader_Apply took over, and `bound` the one last given to
// ShaderM_Bind. `changed` says that Shader_Apply still has to run.
struct ShaderState {
    std::vector<CShader*> shaders;
    CShader* pending = nullptr;
    CShader* current = nullptr;
    CShader* bound = nullptr;
    bool changed = false;
    ShaderLightingBlock lighting;
    // The names late handles stand for, by handle.
    std::vector<std::string> lateNames;
};

ShaderState g_shader;

// Indexed by ShaderBuiltinUniform, so the order must match that enum: index 4, for example, is the
// ambient colour in both.
constexpr const char* kBuiltinNames[SHADER_BUILTIN_UNIFORM_COUNT] = {
    "qx_Matrices",      "qx_Lights_Direction", "qx_Lights_PosRange",
    "qx_Lights_Colour", "qx_AmbientColour",    "qx_LightingEnabled",
};
constexpr const char* kBaseTextureName = "qx_BaseTexture";
// The most names late handles are given for (a game asks for a few).
constexpr size_t kLateNamesMost = 4096;

// Set in the type word when a version and a table of precompiled data follow the attribute names.
constexpr uint32_t kExtendedBit = 0x80000000u;
// Name, type, eight sources and attribute count: 11 words, or 44 bytes, which puts the count at
// byte 40.
constexpr uint32_t kRecordWords = 11;  // name .. attribute count

// Checked reads of an image.
class ImageReader {
public:
    ImageReader(const uint8_t* image, uint32_t size) : image_(image), size_(size) {}

    // The offset is tested first so that the subtraction cannot wrap. With a size of 100, offset
    // 96 holds 4 bytes but not 5.
    bool Holds(uint32_t offset, uint64_t bytes) const { return offset <= size_ && bytes <= size_ - offset; }
    // Does no check of its own: the caller must know that four bytes lie at `offset`. Copying the
    // bytes allows an offset that is not aligned.
    uint32_t U32(uint32_t offset) const {
        uint32_t v;
        std::memcpy(&v, image_ + offset, 4);
        return v;
    }
    // The text at `offset` ({length, bytes, NUL}); null when it does not lie whole
    // inside the image.
    const char* Text(uint32_t offset) const {
        // The length word stands just before the text, so an offset below 4 would put it ahead of
        // the image.
        if (offset < 4 || offset > size_) return nullptr;
        uint32_t length = U32(offset - 4);
        // The 1 is for the NUL and is added in 64 bits, so a length of 0xFFFFFFFF does not wrap to
        // 0 and pass.
        if (!Holds(offset, static_cast<uint64_t>(length) + 1) || image_[offset + length] != 0) return nullptr;
        // Points into the image and copies nothing, so the image must outlive the records and the
        // shaders made from them.
        return reinterpret_cast<const char*>(image_ + offset);
    }
    const uint8_t* At(uint32_t offset) const { return image_ + offset; }

private:
    const uint8_t* image_;
    uint32_t size_;
};

// Returns false so that a caller can write the reason and leave in one statement.
bool Fail(char* why, size_t capacity, uint32_t index, uint32_t offset, const char* what) {
    Format_Bounded(why, capacity, "shader record %u at offset %u: %s", index, offset, what);
    return false;
}

// One record at `offset`; false (and why) when any part of it is not inside the image.
bool ReadRecord(const ImageReader& in, uint32_t index, uint32_t offset, ShaderRecord* out, char* why, size_t capacity) {
    // The fixed words are checked as a whole before any is read, because U32 trusts its offset.
    if (!in.Holds(offset, kRecordWords * 4)) return Fail(why, capacity, index, offset, "the record is cut short");
    uint32_t typeWord = in.U32(offset + 4);
    uint32_t attributes = in.U32(offset + 40);
    uint64_t at = static_cast<uint64_t>(offset) + kRecordWords * 4;
    // `at` is no more than the image size after the check above, so narrowing it to 32 bits loses
    // nothing. The same holds for `afterNames` once this check has passed.
    if (!in.Holds(static_cast<uint32_t>(at), static_cast<uint64_t>(attributes) * 4))
        return Fail(why, capacity, index, offset, "the attribute names do not fit the image");
    uint64_t afterNames = at + static_cast<uint64_t>(attributes) * 4;
    out->type = static_cast<int32_t>(typeWord & ~kExtendedBit);
    out->extended = (typeWord & kExtendedBit) != 0;
    out->version = 0;
    uint32_t blobWords[12] = {};
    if (out->extended) {
        if (!in.Holds(static_cast<uint32_t>(afterNames), 4))
            return Fail(why, capacity, index, offset, "the version is cut short");
        out->version = static_cast<int32_t>(in.U32(static_cast<uint32_t>(afterNames)));
        // The table is made of offset and length pairs: six from version 2 on, four for version 1,
        // none for 0 or a negative version. Words not read stay 0, which the loop at the end takes
        // as no data.
        uint32_t words = out->version >= 2 ? 12 : out->version >= 1 ? 8 : 0;
        if (!in.Holds(static_cast<uint32_t>(afterNames + 4), words * 4))
            return Fail(why, capacity, index, offset, "the precompiled data table is cut short");
        for (uint32_t w = 0; w < words; ++w) blobWords[w] = in.U32(static_cast<uint32_t>(afterNames + 4 + 4 * w));
    }
    // Every text: name, the eight sources, the attribute names.
    auto text = [&](uint32_t textOffset, const char** where, const char* what) {
        *where = nullptr;
        // Offset 0 means the record has no such text; that is accepted and leaves a null pointer.
        // Any other offset must lead to a whole text.
        if (textOffset == 0) return true;
        *where = in.Text(textOffset);
        if (*where != nullptr) return true;
        char line[96];
        Format_Bounded(line, sizeof line, "the %s at %u is not a text inside the image", what, textOffset);
        return Fail(why, capacity, index, offset, line);
    };
    if (!text(in.U32(offset), &out->name, "name")) return false;
    for (int s = 0; s < SHADER_SOURCE_COUNT; ++s)
        if (!text(in.U32(offset + 8 + 4 * static_cast<uint32_t>(s)), &out->sources[s], "source")) return false;
    // The names were checked to fit the image, which also bounds how much a damaged count can
    // allocate here.
    out->attributes.assign(attributes, nullptr);
    for (uint32_t a = 0; a < attributes; ++a)
        if (!text(in.U32(static_cast<uint32_t>(at + 4 * a)), &out->attributes[a], "attribute name")) return false;
    // The first four blobs keep their lengths, the last two only their start. An offset of 0
    // leaves a null pointer and, for the first four, length 0.
    for (int b = 0; b < 6; ++b) {
        uint32_t dataOffset = blobWords[2 * b], length = blobWords[2 * b + 1];
        out->blobs[b] = nullptr;
        if (b < 4) out->blobLengths[b] = 0;
        if (dataOffset == 0) continue;
        // The lengths of the last two are not kept: only their start must lie inside.
        uint64_t checked = b < 4 ? length : 0;
        // A kept length goes into an int32_t, so anything above 0x7FFFFFFF is refused too.
        if (!in.Holds(dataOffset, checked) || (b < 4 && length > 0x7FFFFFFFu))
            return Fail(why, capacity, index, offset, "precompiled data lies outside the image");
        out->blobs[b] = in.At(dataOffset);
        if (b < 4) out->blobLengths[b] = static_cast<int32_t>(length);
    }
    return true;
}

}  // namespace

// ---- the table ----

bool Shader_ReadChunk(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkSize,
                      std::vector<ShaderRecord>* records, char* why, size_t capacity) {
    ImageReader in(image, imageSize);
    records->clear();
    if (image == nullptr || !in.Holds(chunkOffset, chunkSize)) {
        Format_Bounded(why, capacity, "the shader chunk does not lie inside the image");
        return false;
    }
    // Must come before the count check below, where `chunkSize - 4` would wrap for a smaller
    // chunk.
    if (chunkSize < 4) {
        Format_Bounded(why, capacity, "the shader chunk has no count (%u bytes)", chunkSize);
        return false;
    }
    uint32_t count = in.U32(chunkOffset);
    // Dividing the space avoids multiplying the count, which could overflow. A chunk of 12 bytes
    // has room for (12 - 4) / 4 = 2 offsets.
    if (count > (chunkSize - 4) / 4) {
        Format_Bounded(why, capacity, "a count of %u shaders does not fit the chunk", count);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Record offsets count from the start of the image, not of the chunk.
        uint32_t offset = in.U32(chunkOffset + 4 + 4 * i);
        // An empty entry takes no place in the list: offsets 500, 0, 900 give two records, which
        // Shader_Load adds with ids 0 and 1.
        if (offset == 0) continue;
        ShaderRecord record;
        if (!ReadRecord(in, i, offset, &record, why, capacity)) {
            // A failed read hands back an empty list, never the records before the bad one.
            records->clear();
            return false;
        }
        records->push_back(std::move(record));
    }
    return true;
}

bool Shader_Load(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkSize, char* why,
                 size_t capacity) {
    std::vector<ShaderRecord> records;
    if (!Shader_ReadChunk(image, imageSize, chunkOffset, chunkSize, &records, why, capacity)) return false;
    // From here the old table is gone: CShader pointers, ids and late handles taken before no
    // longer hold. A chunk refused above leaves them all as they were.
    Shader_FreeAll();
    std::vector<CShader*> added;
    for (const ShaderRecord& record : records) added.push_back(Shader_Add(record));
    // Only a source the probe found to compile reaches the game's context.
    ShaderProbe_Screen(added);
    // Shaders the probe marked as failed or not ready stay in the table, so their ids and names
    // can still be found, but they are not compiled here.
    for (CShader* shader : added) {
        if (shader->hasError || !shader->notReady.empty()) continue;
        // ShaderM_Compile returns false without setting `hasError` only when a source is missing
        // or empty. That case alone goes on to the generic error below.
        if (ShaderM_Compile(shader) || shader->hasError) continue;
        if (LogConsole != nullptr)
            LogConsole->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                               shader->NameForMessage());
        shader->hasError = true;
        shader->errorText = "Invalid shader";
        shader->fragmentFailed = false;
    }
    return true;
}

// Appends to the table, which keeps ownership: the caller must not delete the result. The name,
// sources, blobs and attribute names are copied as pointers into the image. The id is taken before
// the append, so it equals the index Shader_Data looks up.
CShader* Shader_Add(const ShaderRecord& record) {
    auto* shader = new CShader();
    shader->name = record.name;
    shader->type = record.type;
    std::copy(std::begin(record.sources), std::end(record.sources), shader->sources);
    std::copy(std::begin(record.blobs), std::end(record.blobs), shader->blobs);
    std::copy(std::begin(record.blobLengths), std::end(record.blobLengths), shader->blobLengths);
    shader->attributes = record.attributes;
    shader->id = static_cast<int32_t>(g_shader.shaders.size());
    g_shader.shaders.push_back(shader);
    return shader;
}

// Null for a negative id or one past the table, so callers can pass an id from the game unchecked.
CShader* Shader_Data(int32_t id) {
    return id >= 0 && id < static_cast<int32_t>(g_shader.shaders.size()) ? g_shader.shaders[static_cast<size_t>(id)]
                                                                         : nullptr;
}

bool Shader_Exists(int32_t id) { return Shader_Data(id) != nullptr; }

// Compares in table order and passes over shaders without a name. A null `name` finds nothing.
int32_t Shader_Find(const char* name) {
    if (name == nullptr) return -1;
    for (const CShader* shader : g_shader.shaders)
        if (shader != nullptr && shader->name != nullptr && std::strcmp(shader->name, name) == 0) return shader->id;
    return -1;
}

int32_t Shader_Count() { return static_cast<int32_t>(g_shader.shaders.size()); }

// The order matters: the probe was handed these pointers, and the reset unbinds the program, so
// both come before the shaders and their programs are deleted.
void Shader_FreeAll() {
    ShaderProbe_Stop();
    Shader_ResetState();
    for (CShader* shader : g_shader.shaders) delete shader;
    g_shader = ShaderState{};  // and the lighting the light builtins set
}

// The block lives as long as the program, and Shader_FreeAll resets it in place. A value written
// to it reaches a shader only at the next Shader_Apply.
ShaderLightingBlock& Shader_Lighting() { return g_shader.lighting; }

// ---- compiling ----

void CShaderM::Release() {
    // The pointer is cleared after the release, so a second call, such as the destructor's, does
    // nothing. The uniforms go too, since they describe that program.
    if (program != nullptr) program->Release();
    program = nullptr;
    uniforms.clear();
}

// Can be called again on a shader compiled before. When a source is missing it returns before
// touching anything, so an earlier result stays.
bool ShaderM_Compile(CShader* shader) {
    const char* vertex = shader->sources[SHADER_SOURCE_GLSL_ES_VERTEX];
    const char* fragment = shader->sources[SHADER_SOURCE_GLSL_ES_FRAGMENT];
    if (vertex == nullptr || vertex[0] == 0 || fragment == nullptr || fragment[0] == 0) return false;
    // Everything an earlier compile or the probe left is dropped first. The late handle lookups
    // have to go as well, because they are indices into the old uniform table.
    delete shader->compiled;
    shader->compiled = nullptr;
    shader->hasError = false;
    shader->errorText.clear();
    shader->fragmentFailed = false;
    shader->notReady.clear();
    shader->probing = false;
    shader->lateUniforms.clear();
    GpuDevice* device = Graphics_Device();
    if (device == nullptr) {
        shader->hasError = true;
        shader->errorText = "No graphics device to compile the shader on";
        return false;
    }
    // A source no game needs at this size is refused before the driver sees it.
    for (const char* source : {vertex, fragment}) {
        const size_t length = std::strlen(source);
        if (length <= SHADER_SOURCE_MAX_BYTES) continue;
        shader->hasError = true;
        shader->errorText = "shader source of " + std::to_string(length) + " bytes is over the limit of " +
                            std::to_string(SHADER_SOURCE_MAX_BYTES);
        if (LogConsole != nullptr)
            LogConsole->Output("Shader \"%s\" refused: its %s source of %zu bytes is over the limit of %zu bytes\n",
                               shader->NameForMessage(), source == vertex ? "vertex" : "fragment", length,
                               SHADER_SOURCE_MAX_BYTES);
        return false;
    }
    GpuShaderProgram* program = nullptr;
    GpuShaderStage stage = GpuShaderStage::None;
    std::string error;
    // A driver that crashes on a source ends the run with a line naming the shader.
    std::string activity = std::string("compiling shader \"") + shader->NameForMessage() + "\"";
    // `activity` is declared before the note, so its text is still alive when the note's scope
    // ends, on every way out below.
    CrashNoteScope note(activity.c_str());
    if (device->CreateShaderProgram(vertex, fragment, &program, &stage, &error) != GpuResult::Ok) {
        ShaderM_ReportCompileError(shader, stage == GpuShaderStage::Fragment, error);
        return false;
    }
    // The new object takes over the program and releases it when the shader is deleted or compiled
    // again.
    shader->compiled = new CShaderM();
    shader->compiled->program = program;
    ShaderM_BuildUniformTable(shader);
    return true;
}

// The message and the stage are kept for both kinds of error, because ShaderM_Bind reports them
// again when the shader is set.
void ShaderM_ReportCompileError(CShader* shader, bool fragment, const std::string& error) {
    shader->hasError = true;
    shader->errorText = error;
    shader->fragmentFailed = false;
    if (fragment) {
        if (LogConsole != nullptr)
            LogConsole->Output("Error in fragment shader \"%s\"\n\n %s\n", shader->NameForMessage(), error.c_str());
        shader->fragmentFailed = true;
        ReportShaderError(shader->NameForMessage(), true, shader->errorText.c_str());
    } else {
        if (LogConsole != nullptr)
            LogConsole->Output("Error in vertex shader \"%s\":\n\n %s\n", shader->NameForMessage(), error.c_str());
    }
}

// Makes one entry for each uniform of the program, in the program's order. An entry's index is the
// handle the setters take, so handles hold only until the next compile.
void ShaderM_BuildUniformTable(CShader* shader) {
    if (shader->compiled == nullptr || shader->compiled->program == nullptr) return;
    std::vector<ShaderUniform>& table = shader->compiled->uniforms;
    table.clear();
    for (const GpuUniformDesc& d : shader->compiled->program->Uniforms()) {
        ShaderUniform u;
        u.name = d.name;
        u.vertex = d.vertex;
        u.registerIndex = d.registerIndex;
        u.registerCount = d.registerCount;
        u.uniformClass = static_cast<uint32_t>(d.uniformClass);
        u.type = static_cast<uint32_t>(d.type);
        u.bytes = d.bytes;
        u.columns = d.columns;
        u.rows = d.rows;
        // Values in one element: 3 for a three-part vector, 16 for a 4 x 4 matrix. SetArray
        // divides by it.
        u.cells = d.columns * d.rows;
        u.elements = d.elements;
        table.push_back(std::move(u));
    }
    // These lookups search the table just filled, so they must come last. A name the shader does
    // not use gives -1, which the setters turn down.
    shader->baseTextureSampler = ShaderM_FindSampler(shader, kBaseTextureName);
    for (int i = 0; i < SHADER_BUILTIN_UNIFORM_COUNT; ++i)
        shader->builtinUniforms[i] = ShaderM_FindUniform(shader, kBuiltinNames[i]);
}

bool ShaderM_IsCompiled(const CShader* shader) {
    return shader != nullptr && !shader->hasError && shader->compiled != nullptr;
}

// Gives the same name the same handle each time: its index in the list plus the base, so the third
// name gets 1048576 + 2 = 1048578. Names are only appended, which keeps earlier handles valid
// until Shader_FreeAll.
int32_t ShaderM_LateHandle(const char* name) {
    if (name == nullptr) return -1;
    std::vector<std::string>& names = g_shader.lateNames;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return SHADER_LATE_HANDLE_BASE + static_cast<int32_t>(i);
    if (names.size() >= kLateNamesMost) return -1;
    names.emplace_back(name);
    return SHADER_LATE_HANDLE_BASE + static_cast<int32_t>(names.size() - 1);
}

int32_t ShaderM_FindUniform(const CShader* shader, const char* name) {
    if (shader == nullptr || shader->compiled == nullptr || name == nullptr) return -1;
    const std::vector<ShaderUniform>& table = shader->compiled->uniforms;
    // Two full passes rather than one, so the underscored name wins even when the plain one stands
    // earlier in the table.
    std::string underscored = std::string("_") + name;
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].name == underscored) return static_cast<int32_t>(i);
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].name == name) return static_cast<int32_t>(i);
    return -1;
}

int32_t ShaderM_FindSampler(const CShader* shader, const char* name) {
    int32_t index = ShaderM_FindUniform(shader, name);
    // An index of 0 or more already proves that the shader has a compiled pair, so it can be
    // followed without a check.
    return index < 0 ? -1 : static_cast<int32_t>(shader->compiled->uniforms[static_cast<size_t>(index)].registerIndex);
}

// Changes the program on the device, not the current shader or its uniforms; Shader_Apply does
// those around this call.
void ShaderM_Bind(CShader* shader) {
    g_shader.bound = shader;
    GpuDevice* device = Graphics_Device();
    if (shader != nullptr && !shader->hasError && !shader->notReady.empty()) {
        // Not compiled, and no fault of the game's: drawn as with no shader.
        if (!shader->notReadySaid && LogConsole != nullptr)
            LogConsole->Output("Shader \"%s\" is not ready (%s): drawn without it%s\n", shader->NameForMessage(),
                               shader->notReady.c_str(), shader->probing ? " until it is compiled" : "");
        shader->notReadySaid = true;
        // From here a shader that is not ready takes the path of no shader, while `bound` still
        // names it.
        shader = nullptr;
    }
    if (shader == nullptr) {
        if (device != nullptr) device->SetShaderProgram(nullptr);
        return;
    }
    // A failed shader is reported at each bind with the error its compile kept.
    if (shader->hasError) {
        ReportShaderError(shader->NameForMessage(), shader->fragmentFailed, shader->errorText.c_str());
        return;
    }
    if (device != nullptr && shader->compiled != nullptr) device->SetShaderProgram(shader->compiled->program);
}

// ---- uniforms ----

namespace {

// The uniform index in the current shader a late handle stands for; -1 for none.
int32_t ResolveLate(int32_t handle) {
    CShader* shader = g_shader.current;
    const std::vector<std::string>& names = g_shader.lateNames;
    // A late handle minus its base is the index of its name.
    const int64_t at = int64_t{handle} - SHADER_LATE_HANDLE_BASE;
    if (shader == nullptr || shader->compiled == nullptr || at < 0 || at >= static_cast<int64_t>(names.size()))
        return -1;
    std::vector<int32_t>& found = shader->lateUniforms;
    // Names may have been added since this shader was last asked, so the list grows to match, with
    // -2 marking those not looked up.
    if (found.size() < names.size()) found.resize(names.size(), -2);
    int32_t& index = found[static_cast<size_t>(at)];
    // A miss is stored as -1, so a name the shader lacks is searched for once and not at every
    // set. ShaderM_Compile empties the list, which makes the search run again.
    if (index == -2) index = ShaderM_FindUniform(shader, names[static_cast<size_t>(at)].c_str());
    return index;
}

// Turns a plain index or a late handle into an entry of the current shader's table, or null. A
// non-null result also proves that there is a current shader with a compiled pair, which the
// setters below rely on. The pointer holds until the table is rebuilt.
const ShaderUniform* CurrentUniform(int32_t index) {
    if (index >= SHADER_LATE_HANDLE_BASE) index = ResolveLate(index);
    if (g_shader.current == nullptr || g_shader.current->compiled == nullptr || index < 0 ||
        index >= static_cast<int32_t>(g_shader.current->compiled->uniforms.size()))
        return nullptr;
    return &g_shader.current->compiled->uniforms[static_cast<size_t>(index)];
}

// One register of up to four values (the rest 0); scalar setters write only that
// register whatever the uniform's size.
bool SetScalar(int32_t index, int32_t count, const float values[4], bool integers, bool boolean) {
    const ShaderUniform* u = CurrentUniform(index);
    GpuDevice* device = Graphics_Device();
    if (u == nullptr || device == nullptr) return false;
    count = std::clamp(count, 0, 4);
    if (integers) {
        int32_t reg[4] = {};
        for (int32_t i = 0; i < count; ++i) {
            float v = values[i];
            // Converting a NaN or a float beyond the int32_t range is undefined in C++, so those
            // become 0. Others lose their fraction: 2.9 gives 2, and as a boolean 0.5 gives 0
            // while -3.7 gives 1.
            int32_t n = v > -2147483649.0f && v < 2147483648.0f ? static_cast<int32_t>(v) : 0;
            reg[i] = boolean ? (n != 0 ? 1 : 0) : n;
        }
        device->SetShaderConstantI(u->registerIndex, reg, 1);
    } else {
        float reg[4] = {};
        for (int32_t i = 0; i < count; ++i) reg[i] = values[i];
        device->SetShaderConstantF(u->registerIndex, reg, 1);
    }
    return true;
}

// Packs a flat list of `count` values into registers of four. The count is in single values, not
// in elements, and what lies beyond the uniform's registers is dropped.
template <typename T>
bool SetArray(int32_t index, int32_t count, const T* values) {
    const ShaderUniform* u = CurrentUniform(index);
    GpuDevice* device = Graphics_Device();
    if (u == nullptr || device == nullptr || values == nullptr || count <= 0) return false;
    uint32_t registers;
    std::vector<T> packed;
    // Whole four-part vectors already have the register layout and are copied as they are: 32
    // values for eight lights make 8 registers.
    if (u->columns == 4 && u->rows == 1 && count % 4 == 0) {
        registers = std::min(static_cast<uint32_t>(count) / 4, u->registerCount);
        packed.assign(values, values + static_cast<size_t>(registers) * 4);
    } else {
        // A size of 0 is taken as 1, since it would otherwise divide by zero here or keep the
        // packing loop from advancing.
        uint32_t cells = std::max(u->cells, 1u), columns = std::max(u->columns, 1u);
        // Rounds up, so a part-filled last element still gets its registers. Seven values for a
        // three-part vector make 3 elements: (v0 v1 v2 0), (v3 v4 v5 0), (v6 0 0 0).
        uint32_t elements = (static_cast<uint32_t>(count) + cells - 1) / cells;
        registers = elements * std::max(u->rows, 1u);
        packed.assign(static_cast<size_t>(registers) * 4, T{});
        uint32_t reg = 0;
        for (uint32_t first = 0; first < static_cast<uint32_t>(count); first += columns, ++reg)
            for (uint32_t c = 0; c < columns && first + c < static_cast<uint32_t>(count); ++c)
                packed[static_cast<size_t>(reg) * 4 + c] = values[first + c];
        // Square matrices are transposed for GLSL ES, element by element. For a 2 x 2 matrix the
        // values 1 2 3 4 are packed as rows (1 2) and (3 4) and go out as (1 3) and (2 4).
        if (g_shader.current->type == SHADER_TYPE_GLSL_ES && u->rows == u->columns && u->rows >= 2) {
            uint32_t n = u->rows;
            for (uint32_t e = 0; e < elements; ++e)
                for (uint32_t r = 0; r < n; ++r)
                    for (uint32_t c = r + 1; c < n; ++c)
                        std::swap(packed[(static_cast<size_t>(e) * n + r) * 4 + c],
                                  packed[(static_cast<size_t>(e) * n + c) * 4 + r]);
        }
        // Capped only after the swaps, which need all rows of the last element to be present in
        // `packed`.
        registers = std::min(registers, u->registerCount);
    }
    if constexpr (std::is_same_v<T, int32_t>) {
        device->SetShaderConstantI(u->registerIndex, packed.data(), registers);
    } else {
        device->SetShaderConstantF(u->registerIndex, packed.data(), registers);
    }
    return true;
}

}  // namespace

// Anything below the late handle base, negative stages included, comes back unchanged.
int32_t ShaderM_SamplerStage(int32_t stage) {
    if (stage < SHADER_LATE_HANDLE_BASE) return stage;
    const ShaderUniform* u = CurrentUniform(stage);
    return u != nullptr ? static_cast<int32_t>(u->registerIndex) : -1;
}

// Values arrive as floats and are written to an integer register as 0 or 1; the fraction is cut
// before the test.
bool ShaderM_SetUniformBool(int32_t uniform, int32_t count, const float values[4]) {
    return SetScalar(uniform, count, values, true, true);
}
bool ShaderM_SetUniformInt(int32_t uniform, int32_t count, const float values[4]) {
    return SetScalar(uniform, count, values, true, false);
}
bool ShaderM_SetUniformFloat(int32_t uniform, int32_t count, const float values[4]) {
    return SetScalar(uniform, count, values, false, false);
}
bool ShaderM_SetUniformIntArray(int32_t uniform, int32_t count, const int32_t* values) {
    return SetArray(uniform, count, values);
}
bool ShaderM_SetUniformFloatArray(int32_t uniform, int32_t count, const float* values) {
    return SetArray(uniform, count, values);
}

// `values` must hold 16 floats for each matrix. They are copied first because the transposing
// works in place and the caller's data is const.
bool ShaderM_SetUniformMatrix(int32_t uniform, int32_t matrices, const float* values) {
    const ShaderUniform* u = CurrentUniform(uniform);
    GpuDevice* device = Graphics_Device();
    if (u == nullptr || device == nullptr || values == nullptr || matrices <= 0) return false;
    std::vector<float> data(values, values + static_cast<size_t>(matrices) * 16);
    // Swaps across the diagonal of each matrix, so value 3 trades places with value 12. Other
    // shader types and uniforms that are not 4 x 4 get the values in the order given.
    if (u->rows == 4 && u->columns == 4 && g_shader.current->type == SHADER_TYPE_GLSL_ES) {
        for (int32_t m = 0; m < matrices; ++m)
            for (int r = 0; r < 4; ++r)
                for (int c = r + 1; c < 4; ++c) std::swap(data[m * 16 + r * 4 + c], data[m * 16 + c * 4 + r]);
    }
    device->SetShaderConstantF(u->registerIndex, data.data(), static_cast<uint32_t>(matrices) * 4);
    return true;
}

// ---- binding ----

void Shader_SetPending(CShader* shader) {
    if (shader == g_shader.pending) return;
    g_shader.pending = shader;
    // Going back to the current shader before a draw cancels the change: with A current, setting B
    // and then A leaves nothing to apply.
    g_shader.changed = shader != g_shader.current;
}

// Needed because Shader_SetPending ignores a shader that is already pending, so a fresh compile of
// it would otherwise go unnoticed.
void Shader_Refresh(CShader* shader) {
    if (shader != nullptr && shader == g_shader.pending) g_shader.changed = true;
}

CShader* Shader_Pending() { return g_shader.pending; }
CShader* Shader_Current() { return g_shader.current; }
bool Shader_ChangePending() { return g_shader.changed; }

void Shader_UploadMatrices() {
    if (g_shader.current == nullptr) return;
    // Five matrices of 16 floats in the order the shader's array has them: view, projection,
    // world, world-view, world-view-projection. The order is part of what shaders rely on.
    float all[5 * 16];
    Graphics_GetMatrix(MATRIX_VIEW, all);
    Graphics_GetMatrix(MATRIX_PROJECTION, all + 16);
    Graphics_GetMatrix(MATRIX_WORLD, all + 32);
    Graphics_GetWorldView(all + 48);
    Graphics_GetWorldViewProjection(all + 64);
    // A shader without the matrices uniform has index -1 here, and the setter then does nothing.
    ShaderM_SetUniformMatrix(g_shader.current->builtinUniforms[SHADER_UNIFORM_MATRICES], 5, all);
}

void Shader_Apply() {
    // Comes before the switch, so that what is already batched is flushed while the old shader is
    // still bound.
    Graphics_Flush();
    g_shader.current = g_shader.pending;
    g_shader.changed = false;
    ShaderM_Bind(g_shader.current);
    // Without a usable program there are no uniforms to fill, and the base texture goes to stage
    // 0.
    if (g_shader.current == nullptr || !g_shader.current->notReady.empty()) {
        Graphics_Globals.baseStage = 0;
        return;
    }
    Shader_UploadMatrices();
    Graphics_Globals.baseStage = g_shader.current->baseTextureSampler;
    const ShaderLightingBlock& l = g_shader.lighting;
    float colours[8][4];
    // A light that is off is sent with its colour multiplied by 0, so shaders see it as black and
    // need no separate switch per light.
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 4; ++c) colours[i][c] = l.colours[i][c] * l.enabled[i];
    float ambient[4];
    // Takes one byte per channel from the low end: 0x000080FF gives red 1, green 128 / 255 or
    // about 0.5, and blue and alpha 0.
    for (int c = 0; c < 4; ++c) ambient[c] = static_cast<float>((l.ambient >> (8 * c)) & 0xFF) / 255.0f;
    const int32_t* b = g_shader.current->builtinUniforms;
    ShaderM_SetUniformFloatArray(b[SHADER_UNIFORM_AMBIENT_COLOUR], 4, ambient);
    // Each of these arrays is eight lights of four floats, passed as 32 values in one run.
    ShaderM_SetUniformFloatArray(b[SHADER_UNIFORM_LIGHTS_DIRECTION], 32, &l.directions[0][0]);
    ShaderM_SetUniformFloatArray(b[SHADER_UNIFORM_LIGHTS_COLOUR], 32, &colours[0][0]);
    ShaderM_SetUniformFloatArray(b[SHADER_UNIFORM_LIGHTS_POSRANGE], 32, &l.positionRanges[0][0]);
    float lighting[4] = {l.lighting ? 1.0f : 0.0f, 0, 0, 0};
    ShaderM_SetUniformBool(b[SHADER_UNIFORM_LIGHTING_ENABLED], 1, lighting);
}

// Puts back only the program and the stage. No uniform is uploaded and `changed` stays as it is.
void Shader_RestoreBinding() {
    GpuDevice* device = Graphics_Device();
    if (g_shader.current == nullptr || device == nullptr) return;
    if (!ShaderM_IsCompiled(g_shader.current)) {
        device->SetShaderProgram(nullptr);
        Graphics_Globals.baseStage = 0;
        return;
    }
    device->SetShaderProgram(g_shader.current->compiled->program);
    Graphics_Globals.baseStage = g_shader.current->baseTextureSampler;
}

void Shader_ResetState() {
    // `bound` is tested as well, because ShaderM_Bind can be called without Shader_Apply. With
    // neither set, the device is left alone.
    if (g_shader.current != nullptr || g_shader.bound != nullptr) {
        GpuDevice* device = Graphics_Device();
        if (device != nullptr) {
            // The flush has to run while the program is still set, or the batched vertices would
            // be drawn without it.
            Graphics_Flush();
            device->SetShaderProgram(nullptr);
        }
        Graphics_Globals.baseStage = 0;
    }
    // The table, the lighting and the late names stay; only Shader_FreeAll clears those.
    g_shader.pending = g_shader.current = g_shader.bound = nullptr;
    g_shader.changed = false;
}
