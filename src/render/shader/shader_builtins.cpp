// The shader builtins: choosing the shader, looking up and setting its uniforms,
// binding textures at further stages and the texel sizes of textures.
#include <vector>

#include "core/code/runtime_error.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/builtin_table.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/vertex_batch.h"
#include "render/shader/shader.h"
#include "render/texture/texture.h"
#include "render/texture/texture_list.h"

namespace {

using Args = ScriptValue*;

// Returns void, so the builtins can write "return Report(...)" to raise an error and leave in one
// statement. The result they stored beforehand is then what the script gets.
void Report(const char* message) { ReportRuntimeError(message, false); }

// The shader an id argument names; reports and answers null when none.
CShader* ShaderArgument(const ScriptValue& value) {
    CShader* shader = Shader_Data(ZQGI32(&value, 0));
    if (shader == nullptr) Report("Illegal shader handle");
    return shader;
}

// Row 0 of an array argument (null and no count when it has none).
const ScriptValue* ArrayRow(const ScriptValue& value, int32_t* count) {
    *count = 0;
    // The arr member is read without looking at the kind, so callers must have checked for
    // KIND_ARRAY first. The returned pointer refers to the array's own storage and is not a copy.
    SharedArray* array = value.arr;
    if (array == nullptr || array->rowCount < 1 || array->rows == nullptr) return nullptr;
    *count = array->rows[0].length;
    return array->rows[0].items;
}

// What the uniform setters do first: the batch is drawn and a pending shader applied.
void BeforeUniform() {
    // Vertices already queued belong to the old uniform values, so they are drawn before any value
    // changes.
    Graphics_Flush();
    // A shader chosen but not yet applied must become current here, or the value would be set
    // while the previous shader is still in place.
    if (Shader_ChangePending()) Shader_Apply();
}

// The result stays -1 on success and on failure alike, so a script learns of a bad handle only
// through the reported error.
void F_ShaderSet(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, -1.0);
    if (argc != 1) return Report("shader_set: Illegal argument count");
    if (!args[0].IsNumber()) return Report("Illegal argument type");
    int32_t id = ZQGI32(args, 0);
    // -1 stands for no shader and is handled before the lookup, because ShaderArgument reports an
    // error for an id that names no shader.
    if (id == -1) {
        Shader_SetPending(nullptr);
    } else {
        CShader* shader = ShaderArgument(args[0]);
        if (shader == nullptr) return;
        Shader_SetPending(shader);
    }
    if (Shader_ChangePending()) Shader_Apply();
}

// Ends in the same state as shader_set(-1), but draws the queued batch first so that it still uses
// the shader being left.
void F_ShaderReset(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args) {
    ScriptValue_SetReal(&result, -1.0);
    if (argc != 0) return Report("shader_reset: Illegal argument count");
    Graphics_Flush();
    Shader_SetPending(nullptr);
    if (Shader_ChangePending()) Shader_Apply();
}

// The answer starts at 0, so a wrong argument count or type reads as not compiled once its error
// has been reported.
void F_ShaderIsCompiled(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, 0.0);
    if (argc != 1) return Report("shader_is_compiled: Illegal argument count");
    if (!args[0].IsNumber()) return Report("Illegal argument type");
    CShader* shader = ShaderArgument(args[0]);
    if (ShaderM_IsCompiled(shader)) ScriptValue_SetReal(&result, 1.0);
}

void F_ShadersAreSupported(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args) {
    ScriptValue_SetReal(&result, 0.0);
    if (argc != 0) return Report("shaders_are_supported: Illegal argument count");
    if (Graphics_GetShaderSupport()) ScriptValue_SetReal(&result, 1.0);
}

// One body serves both lookups, and Sampler picks the search and the error text. A bad argument or
// an unknown shader leaves -1 as the handle. While the shader's probing flag is set, both variants
// take the handle from the name alone, so a script that looks its uniforms up once at startup gets
// a handle before the shader is compiled.
template <bool Sampler>
void F_ShaderGetUniform(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, -1.0);
    if (argc != 2)
        return Report(Sampler ? "shader_get_sampler_index: Illegal argument count"
                              : "shader_get_uniform: Illegal argument count");
    if (!args[0].IsNumber() || args[1].Kind() != KIND_STRING) return Report("Illegal argument type");
    CShader* shader = ShaderArgument(args[0]);
    if (shader == nullptr) return;
    const char* name = ScriptValue_GetString(&args[1]);
    // A shader still waiting for the probe's verdict hands out handles by name.
    if (shader->probing) return ScriptValue_SetReal(&result, ShaderM_LateHandle(name));
    ScriptValue_SetReal(&result, Sampler ? ShaderM_FindSampler(shader, name) : ShaderM_FindUniform(shader, name));
}

// Takes a uniform handle and one to four numbers. With argc 4, arguments 1 to 3 land in values[0]
// to values[2] and a count of 3 is passed on. Both variants hand over floats.
template <bool Integers>
void F_ShaderSetUniform(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, -1.0);
    if (argc < 2 || argc > 5)
        return Report(Integers ? "shader_set_uniform_i: Illegal argument count"
                               : "shader_set_uniform_f: Illegal argument count");
    // Every argument is checked before BeforeUniform, so a rejected call neither draws the batch
    // nor applies a shader.
    for (int32_t i = 0; i < argc; ++i)
        if (!args[i].IsNumber()) return Report("Illegal argument type");
    BeforeUniform();
    float values[4] = {};
    for (int32_t i = 1; i < argc; ++i) values[i - 1] = static_cast<float>(ZQGR(args, i));
    int32_t uniform = ZQGI32(args, 0);
    if (Integers) {
        ShaderM_SetUniformInt(uniform, argc - 1, values);
    } else {
        ShaderM_SetUniformFloat(uniform, argc - 1, values);
    }
}

// The whole first row is sent, and the count passed on is the number of single values, not of
// vectors. An empty array is reported as an error only after BeforeUniform has run.
template <bool Integers>
void F_ShaderSetUniformArray(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, -1.0);
    if (argc != 2)
        return Report(Integers ? "shader_set_uniform_i_array: Illegal argument count"
                               : "shader_set_uniform_f_array: Illegal argument count");
    if (!args[0].IsNumber() || args[1].Kind() != KIND_ARRAY) return Report("Illegal argument type");
    BeforeUniform();
    int32_t count = 0;
    const ScriptValue* row = ArrayRow(args[1], &count);
    if (row == nullptr || count <= 0) return Report("Illegal array count");
    int32_t uniform = ZQGI32(args, 0);
    if (Integers) {
        std::vector<int32_t> values(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            double v = ScriptValue_NumberOf(&row[i]);
            // The cast truncates toward zero, so -2147483648.5 still fits and becomes -2147483648,
            // which is why the lower bound lies one below the smallest int32. Anything outside the
            // bounds would be undefined behaviour to cast and becomes 0, as does NaN, which fails
            // both comparisons.
            values[static_cast<size_t>(i)] = v > -2147483649.0 && v < 2147483648.0 ? static_cast<int32_t>(v) : 0;
        }
        ShaderM_SetUniformIntArray(uniform, count, values.data());
    } else {
        std::vector<float> values(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i)
            values[static_cast<size_t>(i)] = static_cast<float>(ScriptValue_NumberOf(&row[i]));
        ShaderM_SetUniformFloatArray(uniform, count, values.data());
    }
}

// The script passes only the handle; the value is the world matrix in force at the time of the
// call, so later changes to that matrix do not reach the uniform.
void F_ShaderSetUniformMatrix(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, -1.0);
    if (argc != 1) return Report("shader_set_uniform_matrix: Illegal argument count");
    if (!args[0].IsNumber()) return Report("Illegal argument type");
    BeforeUniform();
    float world[16];
    Graphics_GetMatrix(MATRIX_WORLD, world);
    ShaderM_SetUniformMatrix(ZQGI32(args, 0), 1, world);
}

void F_ShaderSetUniformMatrixArray(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, -1.0);
    if (argc != 2) return Report("shader_set_uniform_matrix: Illegal argument count");
    if (!args[0].IsNumber() || args[1].Kind() != KIND_ARRAY) return Report("Illegal argument type");
    BeforeUniform();
    int32_t count = 0;
    const ScriptValue* row = ArrayRow(args[1], &count);
    if (row == nullptr || count < 16) return Report("Illegal array count");
    // Only whole 4x4 matrices are sent and a trailing partial one is dropped: 35 values become 32,
    // which is two matrices. The check above guarantees at least one.
    count -= count % 16;
    std::vector<float> values(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        values[static_cast<size_t>(i)] = static_cast<float>(ScriptValue_NumberOf(&row[i]));
    ShaderM_SetUniformMatrix(ZQGI32(args, 0), count / 16, values.data());
}

// Pointers are accepted beside numbers, because the texture argument is turned into a pointer
// before it is resolved.
bool IsTextureValue(const ScriptValue& v) {
    switch (v.Kind()) {
        case KIND_REAL:
        case KIND_PTR:
        case KIND_INT32:
        case KIND_INT64:
            return true;
        default:
            return false;
    }
}

void F_TextureSetStage(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, -1.0);
    if (argc != 2) return Report("texture_set_stage: Illegal argument count");
    if (!args[0].IsNumber() || !IsTextureValue(args[1])) return Report("Illegal argument type");
    int32_t stage = ShaderM_SamplerStage(ZQGI32(args, 0));
    // A handle that gives no usable stage is ignored without an error, before the batch is
    // touched.
    if (stage < 0 || stage > 8) return;
    // The queued vertices were meant for the textures bound now, so they are drawn before the
    // stage changes.
    Graphics_Flush();
    const TextureArg texture = GR_Texture_Resolve(ScriptValue_ToPointer(&args[1]));
    // No texture clears the stage, while an invalid one leaves the current binding as it is.
    switch (texture.kind) {
        case TEXTURE_ARG_NONE:
            TextureM_SetTexture(stage, nullptr);
            break;
        case TEXTURE_ARG_TEXTURE:
            TextureM_SetTexture(stage, GR_Texture_Get(texture.id));
            break;
        case TEXTURE_ARG_INVALID:
            break;
    }
}

// Every early exit answers 1.0 and reports nothing. Otherwise the answer is the size of one texel
// in texture coordinates: a width of 256 gives 0.00390625.
template <bool Height>
void F_TextureGetTexel(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, 1.0);
    if (argc < 1) return;
    const TextureArg arg = GR_Texture_Resolve(ScriptValue_ToPointer(&args[0]));
    if (arg.kind != TEXTURE_ARG_TEXTURE) return;
    CTextureM* texture = GR_Texture_Get(arg.id);
    if (texture == nullptr) return;
    ScriptValue_SetReal(&result, 1.0 / (Height ? texture->Height() : texture->Width()));
}

}  // namespace

// The bool template argument selects the variant: true means sampler, integer or height. The
// entries with -1 take a varying number of arguments and check for two to five themselves.
const BuiltinFunctionDef kShaderFunctions[] = {
    {"shader_set", F_ShaderSet, 1},
    {"shader_reset", F_ShaderReset, 1},
    {"shader_is_compiled", F_ShaderIsCompiled, 1},
    {"shaders_are_supported", F_ShadersAreSupported, 0},
    {"shader_get_uniform", F_ShaderGetUniform<false>, 2},
    {"shader_get_sampler_index", F_ShaderGetUniform<true>, 2},
    {"shader_set_uniform_i", F_ShaderSetUniform<true>, -1},
    {"shader_set_uniform_f", F_ShaderSetUniform<false>, -1},
    {"shader_set_uniform_i_array", F_ShaderSetUniformArray<true>, 2},
    {"shader_set_uniform_f_array", F_ShaderSetUniformArray<false>, 2},
    {"shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1},
    {"shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2},
    {"texture_set_stage", F_TextureSetStage, 2},
    {"texture_get_texel_width", F_TextureGetTexel<false>, 1},
    {"texture_get_texel_height", F_TextureGetTexel<true>, 1},
};
// Derived from the array itself, so a new row is counted without further change.
const int32_t kShaderFunctionCount = static_cast<int32_t>(sizeof kShaderFunctions / sizeof kShaderFunctions[0]);

// The table is handed over by pointer, which stays valid because kShaderFunctions has static
// storage.
void Shader_RegisterBuiltins() { Function_AddTable(BuiltinFunctionTable{kShaderFunctions, kShaderFunctionCount}); }
