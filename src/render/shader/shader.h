// The game's shaders: the SHDR records of the data image (`CShader`), each compiled
// on the device from its GLSL ES sources into a program with a uniform table
// (`CShaderM`), the pending and current shader, the built-in uniforms a shader
// receives when it becomes current (the five matrices, the ambient colour, the
// eight lights, the lighting switch, the base texture's sampler stage), the uniform
// setters with their register packing, and the shader builtins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class GpuShaderProgram;
struct BuiltinFunctionDef;

// The shading language of a record (the type word without bit 31).
constexpr int32_t SHADER_TYPE_GLSL_ES = 1;
// The longest vertex or fragment source compiled; a longer one makes the shader
// invalid without reaching the driver.
constexpr size_t SHADER_SOURCE_MAX_BYTES = size_t{256} * 1024;

// The eight source texts of a record, in record order.
enum ShaderSourceSlot : int32_t {
    SHADER_SOURCE_GLSL_ES_VERTEX = 0,
    SHADER_SOURCE_GLSL_ES_FRAGMENT = 1,
    SHADER_SOURCE_GLSL_VERTEX = 2,
    SHADER_SOURCE_GLSL_FRAGMENT = 3,
    SHADER_SOURCE_HLSL9_VERTEX = 4,
    SHADER_SOURCE_HLSL9_FRAGMENT = 5,
    SHADER_SOURCE_FURTHER_1 = 6,
    SHADER_SOURCE_FURTHER_2 = 7,
    SHADER_SOURCE_COUNT = 8,
};

// The built-in uniforms, in the order of `CShader::builtinUniforms`.
enum ShaderBuiltinUniform : int32_t {
    SHADER_UNIFORM_MATRICES = 0,
    SHADER_UNIFORM_LIGHTS_DIRECTION,
    SHADER_UNIFORM_LIGHTS_POSRANGE,
    SHADER_UNIFORM_LIGHTS_COLOUR,
    SHADER_UNIFORM_AMBIENT_COLOUR,
    SHADER_UNIFORM_LIGHTING_ENABLED,
    SHADER_BUILTIN_UNIFORM_COUNT
};

// One record as the chunk gives it, its offsets resolved (null for none).
struct ShaderRecord {
    const char* name = nullptr;
    int32_t type = 0;  // without bit 31
    bool extended = false;
    int32_t version = 0;
    const char* sources[SHADER_SOURCE_COUNT] = {};
    const uint8_t* blobs[6] = {};
    int32_t blobLengths[4] = {};
    std::vector<const char*> attributes;
};

// One entry of a shader's uniform table.
struct ShaderUniform {
    std::string name;
    bool vertex = true;
    uint32_t registerIndex = 0;
    uint32_t registerCount = 0;
    uint32_t uniformClass = 0;  // 0 scalar, 1 vector, 2 matrix rows, 4 object (sampler)
    uint32_t type = 0;          // 1 bool, 2 int, 3 float, 12 2D sampler, 14 cube sampler
    uint32_t bytes = 0;
    uint32_t columns = 0;
    uint32_t rows = 0;
    uint32_t cells = 0;  // columns x rows
    uint32_t elements = 0;
};

// The compiled pair: the device program and its uniform table.
class CShaderM {
public:
    GpuShaderProgram* program = nullptr;
    std::vector<ShaderUniform> uniforms;

    ~CShaderM() { Release(); }
    void Release();
};

class CShader {
public:
    int32_t id = -1;
    const char* name = nullptr;
    int32_t type = 0;
    const char* sources[SHADER_SOURCE_COUNT] = {};
    const uint8_t* blobs[6] = {};
    int32_t blobLengths[4] = {};
    bool hasError = false;
    std::string errorText;
    bool fragmentFailed = false;
    // Why a shader that did not fail is not compiled either ("" when compiled or
    // failed): the probe has not judged it yet (`probing`), or could not. Setting
    // it draws as with no shader, with one line the first time.
    std::string notReady;
    bool probing = false;
    bool notReadySaid = false;
    // The uniform index in this shader of each name late handles stand for (-1 for
    // none, -2 not looked up yet); see ShaderM_LateHandle.
    std::vector<int32_t> lateUniforms;
    std::vector<const char*> attributes;
    CShaderM* compiled = nullptr;
    int32_t baseTextureSampler = -1;
    int32_t builtinUniforms[SHADER_BUILTIN_UNIFORM_COUNT] = {-1, -1, -1, -1, -1, -1};

    ~CShader() { delete compiled; }
    const char* NameForMessage() const { return name != nullptr ? name : ""; }
};

// ---- the table ----

// Reads the SHDR chunk at `chunkOffset` (`chunkSize` bytes) of the image: every
// record is checked before the table changes, so a damaged chunk is refused whole
// (false, with the reason in `why`). The table is cleared first, then each record
// is added and compiled.
bool Shader_Load(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkSize, char* why,
                 size_t capacity);
// Reads the records without touching the table (what Shader_Load checks).
bool Shader_ReadChunk(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkSize,
                      std::vector<ShaderRecord>* records, char* why, size_t capacity);
CShader* Shader_Add(const ShaderRecord& record);
CShader* Shader_Data(int32_t id);
bool Shader_Exists(int32_t id);
// The first shader whose name is the text byte for byte; -1 when none.
int32_t Shader_Find(const char* name);
int32_t Shader_Count();
// Frees every shader; none is pending or current afterwards, and the lighting block
// is back to its start.
void Shader_FreeAll();

// ---- compiling and the uniform table ----

// Compiles the GLSL ES sources on the device. A missing or empty source fails
// without an error text; a vertex error is kept (reported when the shader is set),
// a fragment error is also reported at once as a fatal error.
bool ShaderM_Compile(CShader* shader);
// Marks the shader failed with the compiler's message and reports it as its compile
// does (the probe's verdict for a source the compiler refused takes this path).
void ShaderM_ReportCompileError(CShader* shader, bool fragment, const std::string& error);
void ShaderM_BuildUniformTable(CShader* shader);
// Whether the shader is compiled and drawn with when set.
bool ShaderM_IsCompiled(const CShader* shader);
// The handle of the uniform or sampler `name` asked of a shader the probe has not
// judged yet: it stands for that name in the shader current when it is used, so it
// works once the shader is compiled (uniform setters and texture_set_stage take
// it). Handles lie from SHADER_LATE_HANDLE_BASE up; -1 past the most names kept.
constexpr int32_t SHADER_LATE_HANDLE_BASE = 1 << 20;
int32_t ShaderM_LateHandle(const char* name);
// The sampler stage `stage` stands for: a stage as it is; a late handle the stage
// of its sampler in the current shader, -1 when it has none.
int32_t ShaderM_SamplerStage(int32_t stage);
// Index of the uniform named "_" + name, else of the one named `name`; -1 when
// none or the shader has no compiled pair.
int32_t ShaderM_FindUniform(const CShader* shader, const char* name);
// The sampler stage of a sampler found as above; -1 when none.
int32_t ShaderM_FindSampler(const CShader* shader, const char* name);
void ShaderM_Bind(CShader* shader);

// Setters of the current shader's uniforms: false when no shader is current, it
// has no compiled pair, or the index is outside its table.
bool ShaderM_SetUniformBool(int32_t uniform, int32_t count, const float values[4]);
bool ShaderM_SetUniformInt(int32_t uniform, int32_t count, const float values[4]);
bool ShaderM_SetUniformFloat(int32_t uniform, int32_t count, const float values[4]);
bool ShaderM_SetUniformIntArray(int32_t uniform, int32_t count, const int32_t* values);
bool ShaderM_SetUniformFloatArray(int32_t uniform, int32_t count, const float* values);
bool ShaderM_SetUniformMatrix(int32_t uniform, int32_t matrices, const float* values);

// ---- binding ----

void Shader_SetPending(CShader* shader);
// A shader compiled while the game runs: applied again at the next draw when it is
// the one set.
void Shader_Refresh(CShader* shader);
CShader* Shader_Pending();
CShader* Shader_Current();
bool Shader_ChangePending();
// Makes the pending shader current and uploads the built-in uniforms.
void Shader_Apply();
// The current shader's matrices again (a matrix changed while it is current).
void Shader_UploadMatrices();
// The current shader on the device again, with its base-texture stage (after the
// device's states were reset).
void Shader_RestoreBinding();
// Game end: no shader pending or current (the table stays).
void Shader_ResetState();

// The lighting the built-in uniforms carry (written by the light builtins; back to
// these values with the shader table at game end).
struct ShaderLightingBlock {
    uint32_t ambient = 0xFFFFFFFFu;  // red in the low byte
    float directions[8][4] = {};
    float positionRanges[8][4] = {};
    float colours[8][4] = {};
    float enabled[8] = {};  // 1 on, 0 off
    bool lighting = false;
};
ShaderLightingBlock& Shader_Lighting();

extern const BuiltinFunctionDef kShaderFunctions[];
extern const int32_t kShaderFunctionCount;
void Shader_RegisterBuiltins();
