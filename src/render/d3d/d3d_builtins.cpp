/*
 * Makes 3D state, primitives, transforms, matrices, lights and models callable from scripts. The
 * table at the end pairs a script name with a handler and an argument count, and
 * D3D_RegisterBuiltins hands it to the function registry. A handler turns its script arguments
 * into floats, integers, flags or texture handles with the small readers at the top, then forwards
 * them to the drawing, matrix or model functions, which hold the state. Handlers that have an
 * answer write it to `result`; the others leave `result` as they got it.
 */
#include "render/d3d/d3d_builtins.h"

#include <cmath>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/registry/builtin_registry.h"
#include "core/save_area.h"
#include "core/value/builtin_args.h"
#include "core/value/safe_math.h"
#include "core/value/value.h"
#include "core/value/value_array.h"
#include "render/d3d/d3d_lights.h"
#include "render/d3d/d3d_primitives.h"
#include "render/d3d/model3d.h"
#include "render/device/render_state_cache.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/texture_list.h"

namespace {

using Args = ScriptValue*;

// The float nearest to pi / 180.
constexpr float kDegreesToRadians = 0.01745329238474369f;
constexpr int32_t kRenderCodeAlphaBlend = 12;

// Returns void so that a handler can report and leave in one statement, `return Fatal(...)`. The
// light and blending handlers report with false instead.
void Fatal(const char* message) { ReportRuntimeError(message, true); }

// A float holds whole numbers exactly up to 16777216 (16777217 becomes 16777216), so ids and
// 32-bit colours go through the integer readers instead.
float F(const Args args, int32_t i) { return static_cast<float>(ZQGR(args, i)); }
// Kinds, ids and step counts: nearest, halves to even.
int32_t Round(const Args args, int32_t i) { return Safe_DoubleToInt32(std::nearbyint(ZQGR(args, i))); }
// Rounds like Round but converts to unsigned, so that a colour can use all 32 bits.
uint32_t Colour(const Args args, int32_t i) { return Safe_DoubleToUint32(std::nearbyint(ZQGR(args, i))); }
// True from 0.5 upwards: 0.5 is true, 0.49 and all negative numbers are false.
bool Flag(const Args args, int32_t i) { return ZQGR(args, i) >= 0.5; }
int64_t Texture(const Args args, int32_t i) { return Arg_GetPtrOrNumber(args, i); }
// Unlike Round, hands the value over without rounding it first: Round makes 2.7 a 3 before the
// conversion, this reader does not.
int32_t Truncate(const Args args, int32_t i) { return Safe_DoubleToInt32(ZQGR(args, i)); }

// With no arguments the answer is true, so callers check argc first.
bool AllNumbers(int32_t argc, const Args args) {
    for (int32_t i = 0; i < argc; ++i)
        if (!args[i].IsNumber()) return false;
    return true;
}

// A new one-row array of the values as the result.
void SetArrayResult(ScriptValue& result, const float* values, int32_t count) {
    // The old value is released before it is overwritten, and the result starts as undefined so
    // that the array is built from nothing.
    ScriptValue_Free(&result);
    result = ScriptValue::Undefined();
    // The highest index is written first: for 16 values the writes run from 15 down to 0, so an
    // array that grows to fit an index has to grow once.
    for (int32_t k = count - 1; k >= 0; --k) {
        const ScriptValue v = ScriptValue::Real(values[k]);
        ScriptValue_ArraySet(&result, &v, k);
    }
}

// Row 0 of an array value when it holds exactly 16 values, read as floats.
bool ReadMatrix(const ScriptValue& value, float out[16]) {
    // Copying the pointer before the kind is known is harmless, as it is followed only after the
    // tests below. They run in order: kind, null array, row count, null rows, length.
    const SharedArray* array = value.arr;
    if (value.Kind() != KIND_ARRAY || array == nullptr || array->rowCount < 1 || array->rows == nullptr ||
        array->rows[0].length != 16)
        return false;
    // Further rows are ignored. When the tests fail, `out` is left unwritten.
    for (int32_t k = 0; k < 16; ++k) out[k] = static_cast<float>(ScriptValue_NumberOf(&array->rows[0].items[k]));
    return true;
}

// Scripts get truth values as the reals 1 and 0.
void SetBool(ScriptValue& result, bool b) { ScriptValue_SetReal(&result, b ? 1.0 : 0.0); }

// ---- 3D state ----

void F_D3DStart(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    // The answer of Graphics_Set3DMode goes back to the script, here and in F_D3DEnd.
    SetBool(result, Graphics_Set3DMode(true));
}
void F_D3DEnd(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    SetBool(result, Graphics_Set3DMode(false));
}
void F_SetPerspective(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) { Graphics_SetPerspective(Flag(a, 0)); }
void F_SetHidden(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) { Graphics_SetHidden(Flag(a, 0)); }
void F_SetDepth(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) { Graphics_SetDepth(F(a, 0)); }
void F_SetLighting(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) { D3D_SetLighting(Flag(a, 0)); }
void F_SetShading(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) { Graphics_SetShading(Flag(a, 0)); }
void F_SetFog(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    // The last two arguments become whole numbers, so a fractional part does not reach the fog.
    // The colour is rounded, not truncated.
    Graphics_SetFog(Flag(a, 0), Colour(a, 1), Truncate(a, 2), Truncate(a, 3));
}
void F_SetCulling(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) { Graphics_SetCulling(Flag(a, 0)); }
void F_SetZWrite(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) { Graphics_SetZWriteEnable(Flag(a, 0)); }

// ---- primitives and shapes ----

void F_PrimitiveBegin(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) { D3D_PrimitiveBegin(Round(a, 0), -1); }
void F_PrimitiveBeginTexture(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    D3D_PrimitiveBegin(Round(a, 0), Texture(a, 1));
}
void F_PrimitiveEnd(ScriptValue&, CInstance*, CInstance*, int32_t, Args) { D3D_PrimitiveEnd(); }
void F_Vertex(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) { D3D_Vertex(F(a, 0), F(a, 1), F(a, 2)); }
void F_VertexColour(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    D3D_VertexColour(F(a, 0), F(a, 1), F(a, 2), Colour(a, 3), F(a, 4));
}
void F_VertexTexture(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    D3D_VertexTexture(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4));
}
void F_VertexTextureColour(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    D3D_VertexTextureColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), Colour(a, 5), F(a, 6));
}
void F_VertexNormal(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    D3D_VertexNormal(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5));
}
void F_VertexNormalColour(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    D3D_VertexNormalColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), Colour(a, 6), F(a, 7));
}
void F_VertexNormalTexture(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    D3D_VertexNormalTexture(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), F(a, 7));
}
void F_VertexNormalTextureColour(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    // The fullest vertex form: position at 0 to 2, normal at 3 to 5, texture coordinates at 6 and
    // 7, colour at 8, alpha at 9. The shorter forms leave out a group and close the gap, which
    // moves the colour to 3, 5 or 6.
    D3D_VertexNormalTextureColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), F(a, 7), Colour(a, 8),
                                  F(a, 9));
}

using BoxShape = void (*)(float, float, float, float, float, float, int64_t, float, float);
// The drawing function is a template argument, so one body serves block, wall and floor, and each
// instance is still a plain function the table can point to.
template <BoxShape Shape>
void F_BoxShape(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    Shape(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), Texture(a, 6), F(a, 7), F(a, 8));
}
using RoundShape = void (*)(float, float, float, float, float, float, int64_t, float, float, bool, int32_t);
// The box arguments followed by a closed flag at 9 and a step count at 10, shared by cylinder and
// cone.
template <RoundShape Shape>
void F_RoundShape(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    Shape(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), Texture(a, 6), F(a, 7), F(a, 8), Flag(a, 9),
          Round(a, 10));
}
void F_DrawEllipsoid(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    // An ellipsoid has no closed flag, so its step count sits at 9 and F_RoundShape does not fit.
    D3D_DrawEllipsoid(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), Texture(a, 6), F(a, 7), F(a, 8),
                      Round(a, 9));
}

// ---- projections and transforms ----

void F_SetProjection(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    const float eye[3] = {F(a, 0), F(a, 1), F(a, 2)}, at[3] = {F(a, 3), F(a, 4), F(a, 5)},
                up[3] = {F(a, 6), F(a, 7), F(a, 8)};
    // The nine numbers are three points or vectors in a row: eye, target and up. The extended form
    // takes four more floats after them.
    D3D_SetProjection(eye, at, up);
}
void F_SetProjectionExt(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    const float eye[3] = {F(a, 0), F(a, 1), F(a, 2)}, at[3] = {F(a, 3), F(a, 4), F(a, 5)},
                up[3] = {F(a, 6), F(a, 7), F(a, 8)};
    D3D_SetProjectionExt(eye, at, up, F(a, 9), F(a, 10), F(a, 11), F(a, 12));
}
using AreaProjection = void (*)(float, float, float, float, float);
// Shared by the orthographic and the perspective projection, which take the same five floats.
template <AreaProjection Set>
void F_AreaProjection(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    Set(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4));
}
void F_TransformSetIdentity(ScriptValue&, CInstance*, CInstance*, int32_t, Args) { D3D_TransformSetIdentity(); }
using Transform3 = void (*)(float, float, float);
template <Transform3 Op>
void F_Transform3(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    Op(F(a, 0), F(a, 1), F(a, 2));
}
using Transform1 = void (*)(float);
// The angle is passed on as the script gave it; the conversion from degrees in F_MatrixBuild is
// not applied here.
template <Transform1 Op>
void F_Transform1(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    Op(F(a, 0));
}
using Transform4 = void (*)(float, float, float, float);
// Serves the two rotations about an axis, whose four floats are forwarded in script order.
template <Transform4 Op>
void F_Transform4(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    Op(F(a, 0), F(a, 1), F(a, 2), F(a, 3));
}
void F_StackClear(ScriptValue&, CInstance*, CInstance*, int32_t, Args) { D3D_TransformStackClear(); }
using StackOp = bool (*)();
// The stack operation's own bool becomes the script's 1 or 0.
template <StackOp Op>
void F_StackOp(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    SetBool(result, Op());
}

void F_TransformVertex(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
    // The count is checked before the types, as AllNumbers reads argc entries. After either error
    // `result` is left alone.
    if (argc != 3) return Fatal("Illegal argument count or type");
    if (!AllNumbers(argc, a)) return Fatal("Illegal argument type");
    float v[3] = {F(a, 0), F(a, 1), F(a, 2)};
    // The three values are transformed in place, so v holds the answer afterwards.
    D3D_TransformVertex(&v[0], &v[1], &v[2]);
    SetArrayResult(result, v, 3);
}

// ---- matrices and the frustum ----

bool MatrixType(const Args a, int32_t* type) {
    *type = Truncate(a, 0);
    // The range test needs MATRIX_VIEW to be the lowest and MATRIX_WORLD the highest type, with no
    // gaps between. On failure the error is already reported, so callers just return.
    if (*type >= MATRIX_VIEW && *type <= MATRIX_WORLD) return true;
    Fatal("Illegal matrix type");
    return false;
}

void F_MatrixGet(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc != 1) return Fatal("Illegal argument count");
    if (!a[0].IsNumber()) return Fatal("Illegal argument type");
    int32_t type = 0;
    if (!MatrixType(a, &type)) return;
    float m[16];
    Graphics_GetMatrix(type, m);
    SetArrayResult(result, m, 16);
}

void F_MatrixSet(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc != 2) return Fatal("Illegal argument count");
    // The type may be any number here; MatrixType narrows it to a known matrix. The contents of
    // the array are checked by ReadMatrix.
    if (!a[0].IsNumber() || a[1].Kind() != KIND_ARRAY) return Fatal("Illegal argument type");
    int32_t type = 0;
    if (!MatrixType(a, &type)) return;
    float m[16];
    // The whole matrix is read before anything is set, so a bad array leaves the current matrix as
    // it was.
    if (!ReadMatrix(a[1], m)) return Fatal("Illegal matrix");
    Graphics_SetMatrix(type, m);
}

void F_MatrixBuild(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc != 9) return Fatal("Illegal argument count or type");
    if (!AllNumbers(argc, a)) return Fatal("Illegal argument type");
    // Applied to arguments 3 to 5, the angles in degrees. The sign is turned as well, so 90
    // becomes about -1.5708 and the rotation runs the other way; position and scale go in
    // unchanged.
    auto radians = [a](int32_t i) { return -F(a, i) * kDegreesToRadians; };
    float m[16];
    Matrix_Build(m, F(a, 0), F(a, 1), F(a, 2), radians(3), radians(4), radians(5), F(a, 6), F(a, 7), F(a, 8));
    SetArrayResult(result, m, 16);
}

void F_MatrixMultiply(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc != 2) return Fatal("Illegal argument count");
    if (a[0].Kind() != KIND_ARRAY || a[1].Kind() != KIND_ARRAY) return Fatal("Illegal argument type");
    float x[16], y[16], m[16];
    // Both operands are copied to local arrays before the result is written, so freeing the old
    // result cannot disturb them.
    if (!ReadMatrix(a[0], x) || !ReadMatrix(a[1], y)) return Fatal("Illegal matrix");
    Matrix_Multiply(m, x, y);
    SetArrayResult(result, m, 16);
}

void F_FrustumBuild(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args) {
    if (argc != 0) return Fatal("Illegal argument count or type");
    float view[16], projection[16], m[16];
    Graphics_GetMatrix(MATRIX_VIEW, view);
    Graphics_GetMatrix(MATRIX_PROJECTION, projection);
    // View comes first and projection second; swapping them gives a different matrix. The world
    // matrix is left out, so the frustum is in world space and spheres should be given there.
    Matrix_Multiply(m, view, projection);
    Frustum_Build(m);
    ScriptValue_SetReal(&result, 0.0);
}

void F_FrustumTestSphere(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc != 4) return Fatal("Illegal argument count");
    if (!a[0].IsNumber()) return Fatal("Illegal argument type");
    // Tests against the frustum, so frustum_build should run first and again after the camera
    // changes.
    SetBool(result, Frustum_TestSphere(F(a, 0), F(a, 1), F(a, 2), F(a, 3)));
}

// ---- lights ----

bool LightIndex(const Args a, int32_t* index) {
    *index = Truncate(a, 0);
    // The message below spells out 0 to 7, so it has to change together with kD3DLights. The error
    // is reported with false, and the callers leave the lights untouched.
    if (*index >= 0 && *index < kD3DLights) return true;
    ReportRuntimeError("Light index out of range - must be between 0 and 7 (inclusive)", false);
    return false;
}

void F_LightAmbient(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args a) {
    // A missing or non-numeric argument is ignored without an error.
    if (argc < 1 || !a[0].IsNumber()) return;
    // The cast keeps the 32 bits of the signed value: -1 becomes 0xFFFFFFFF.
    D3D_LightDefineAmbient(static_cast<uint32_t>(Truncate(a, 0)));
}

void F_LightDirection(ScriptValue& result, CInstance*, CInstance*, int32_t, Args a) {
    // Set before the index is checked and not changed afterwards, so the script gets -1 whether or
    // not the light was defined. The other two indexed light handlers do the same.
    ScriptValue_SetReal(&result, -1.0);
    int32_t index = 0;
    if (!LightIndex(a, &index)) return;
    D3D_LightDefineDirection(index, F(a, 1), F(a, 2), F(a, 3), static_cast<uint32_t>(Truncate(a, 4)));
}

void F_LightPoint(ScriptValue& result, CInstance*, CInstance*, int32_t, Args a) {
    ScriptValue_SetReal(&result, -1.0);
    int32_t index = 0;
    if (!LightIndex(a, &index)) return;
    // A point light takes one float more than a direction, which moves the colour from argument 4
    // to 5.
    D3D_LightDefinePoint(index, F(a, 1), F(a, 2), F(a, 3), F(a, 4), static_cast<uint32_t>(Truncate(a, 5)));
}

void F_LightEnable(ScriptValue& result, CInstance*, CInstance*, int32_t, Args a) {
    ScriptValue_SetReal(&result, -1.0);
    int32_t index = 0;
    if (!LightIndex(a, &index)) return;
    D3D_LightEnable(index, Flag(a, 1));
}

// ---- blending and flushes ----

void F_EnableAlphaBlend(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
    // The result is 0 on the error paths too, so it is written before the checks.
    ScriptValue_SetReal(&result, 0.0);
    if (argc != 1) return ReportRuntimeError("Illegal argument count", false);
    if (!a[0].IsNumber()) return ReportRuntimeError("Illegal argument type: true/false expected", false);
    // The number itself becomes the state value, without the 0.5 threshold of Flag.
    RenderStateCache::SetRenderState(kRenderCodeAlphaBlend, static_cast<uint32_t>(Truncate(a, 0)));
}

void F_TextureFlush(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    ScriptValue_SetReal(&result, 0.0);
    // Batched vertices are sent off first, because they may still need the textures that the next
    // call flushes.
    Graphics_Flush();
    GR_Texture_Flush();
}

void F_DrawFlush(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    ScriptValue_SetReal(&result, 0.0);
    Graphics_Flush();
}

// ---- models ----

void F_ModelCreate(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    // The answer is the model id that the other model functions take as their first argument.
    ScriptValue_SetReal(&result, Model3D_Create());
}
void F_ModelDestroy(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) { Model3D_Destroy(Round(a, 0)); }
void F_ModelClear(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) { Model3D_Clear(Round(a, 0)); }

void F_ModelLoad(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
    // Three answers: -1 for wrong arguments, 0 when the file is not found, 1 when it was found and
    // handed to Model3D_Load.
    ScriptValue_SetReal(&result, -1.0);
    if (argc != 2 || !a[0].IsNumber() || !a[1].IsString()) return;
    const char* name = ScriptValue_GetString(&a[1]);
    // Either place will do: the save area is asked first, and the game's own files when it has no
    // such file. A null name skips both lookups.
    if (name == nullptr || (!LoadSave_SaveFileExists(name) && !LoadSave_GameFileExists(name))) {
        ScriptValue_SetReal(&result, 0.0);
        // A null name is printed as empty text, since %s must not be given null.
        LogConsole->Output("d3d_model_load - unable to find file %s\n", name != nullptr ? name : "");
        return;
    }
    Model3D_Load(Round(a, 0), name);
    ScriptValue_SetReal(&result, 1.0);
}

void F_ModelSave(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
    // This value stays after a save as well, so the script cannot read success from it.
    ScriptValue_SetReal(&result, -1.0);
    if (argc != 2 || !a[0].IsNumber() || !a[1].IsString()) return;
    const char* name = ScriptValue_GetString(&a[1]);
    if (name != nullptr) Model3D_Save(Round(a, 0), name);
}

void F_ModelDraw(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    Model3D_Draw(Round(a, 0), F(a, 1), F(a, 2), F(a, 3), Texture(a, 4));
}

// The values each command kind takes after the model id.
constexpr int32_t kModelValues[] = {1, 0, 3, 5, 5, 7, 6, 8, 8, 10, 8, 10, 10, 9, 8, 8};

// A command from the arguments after the model id: integer fields rounded (the
// closed flag of the round shapes true from 0.5), kinds rounded, the rest floats.
template <int32_t Kind>
void F_ModelCommand(ScriptValue&, CInstance*, CInstance*, int32_t, Args a) {
    // Room for the largest count in kModelValues, 10. That table is indexed by command kind, so
    // its order must follow the MODEL_ constants, and a kind with more values needs a larger array
    // here.
    double values[10] = {};
    // Argument 0 is the model id, so value i comes from argument i + 1. The count is one less than
    // in the function table: a vertex has 3 values and 4 arguments.
    for (int32_t i = 0; i < kModelValues[Kind]; ++i) {
        if (Kind == MODEL_PRIMITIVE_BEGIN) {
            values[i] = Round(a, i + 1);
        } else if ((Kind == MODEL_CYLINDER || Kind == MODEL_CONE) && i == 8) {
            // The model form gains an id and drops the texture, so the flag is value 8, argument
            // 9. It is tested before the integer case because rounding would turn 0.5 into 0,
            // while Flag makes it 1.
            values[i] = Flag(a, i + 1) ? 1 : 0;
        } else if (ModelCommand_IsInteger(Kind, i)) {
            // Read as unsigned, then stored as signed: a colour with its top bit set becomes a
            // negative number with the same 32 bits.
            values[i] = static_cast<int32_t>(Colour(a, i + 1));
        } else {
            // Goes through float before it is widened again, so 0.1 is stored as about
            // 0.100000001, the precision the direct drawing functions get.
            values[i] = F(a, i + 1);
        }
    }
    Model3D_Add(Round(a, 0), Kind, values, kModelValues[Kind]);
}

}  // namespace

// Most handlers read their arguments by index without looking at argc, so the count must cover the
// highest index read: F_VertexNormalTextureColour reads up to 9 and is listed with 10. The color
// and colour spellings share one handler, and both rows must be kept alike.
const BuiltinFunctionDef kD3DFunctions[] = {
    {"d3d_start", F_D3DStart, 0},
    {"d3d_end", F_D3DEnd, 0},
    {"d3d_set_perspective", F_SetPerspective, 1},
    {"d3d_set_hidden", F_SetHidden, 1},
    {"d3d_set_depth", F_SetDepth, 1},
    {"d3d_set_lighting", F_SetLighting, 1},
    {"d3d_set_shading", F_SetShading, 1},
    {"d3d_set_fog", F_SetFog, 4},
    {"d3d_set_culling", F_SetCulling, 1},
    {"d3d_set_zwriteenable", F_SetZWrite, 1},
    {"d3d_primitive_begin", F_PrimitiveBegin, 1},
    {"d3d_primitive_begin_texture", F_PrimitiveBeginTexture, 2},
    {"d3d_primitive_end", F_PrimitiveEnd, 0},
    {"d3d_vertex", F_Vertex, 3},
    {"d3d_vertex_color", F_VertexColour, 5},
    {"d3d_vertex_colour", F_VertexColour, 5},
    {"d3d_vertex_texture", F_VertexTexture, 5},
    {"d3d_vertex_texture_color", F_VertexTextureColour, 7},
    {"d3d_vertex_texture_colour", F_VertexTextureColour, 7},
    {"d3d_vertex_normal", F_VertexNormal, 6},
    {"d3d_vertex_normal_color", F_VertexNormalColour, 8},
    {"d3d_vertex_normal_colour", F_VertexNormalColour, 8},
    {"d3d_vertex_normal_texture", F_VertexNormalTexture, 8},
    {"d3d_vertex_normal_texture_color", F_VertexNormalTextureColour, 10},
    {"d3d_vertex_normal_texture_colour", F_VertexNormalTextureColour, 10},
    {"d3d_draw_block", F_BoxShape<D3D_DrawBlock>, 9},
    {"d3d_draw_cylinder", F_RoundShape<D3D_DrawCylinder>, 11},
    {"d3d_draw_cone", F_RoundShape<D3D_DrawCone>, 11},
    {"d3d_draw_ellipsoid", F_DrawEllipsoid, 10},
    {"d3d_draw_wall", F_BoxShape<D3D_DrawWall>, 9},
    {"d3d_draw_floor", F_BoxShape<D3D_DrawFloor>, 9},
    {"d3d_set_projection", F_SetProjection, 9},
    {"d3d_set_projection_ext", F_SetProjectionExt, 13},
    {"d3d_set_projection_ortho", F_AreaProjection<D3D_SetProjectionOrtho>, 5},
    {"d3d_set_projection_perspective", F_AreaProjection<D3D_SetProjectionPerspective>, 5},
    {"d3d_transform_set_identity", F_TransformSetIdentity, 0},
    {"d3d_transform_set_translation", F_Transform3<D3D_TransformSetTranslation>, 3},
    {"d3d_transform_add_translation", F_Transform3<D3D_TransformAddTranslation>, 3},
    {"d3d_transform_set_scaling", F_Transform3<D3D_TransformSetScaling>, 3},
    {"d3d_transform_add_scaling", F_Transform3<D3D_TransformAddScaling>, 3},
    {"d3d_transform_set_rotation_x", F_Transform1<D3D_TransformSetRotationX>, 1},
    {"d3d_transform_set_rotation_y", F_Transform1<D3D_TransformSetRotationY>, 1},
    {"d3d_transform_set_rotation_z", F_Transform1<D3D_TransformSetRotationZ>, 1},
    {"d3d_transform_add_rotation_x", F_Transform1<D3D_TransformAddRotationX>, 1},
    {"d3d_transform_add_rotation_y", F_Transform1<D3D_TransformAddRotationY>, 1},
    {"d3d_transform_add_rotation_z", F_Transform1<D3D_TransformAddRotationZ>, 1},
    {"d3d_transform_set_rotation_axis", F_Transform4<D3D_TransformSetRotationAxis>, 4},
    {"d3d_transform_add_rotation_axis", F_Transform4<D3D_TransformAddRotationAxis>, 4},
    {"d3d_transform_stack_clear", F_StackClear, 0},
    {"d3d_transform_stack_empty", F_StackOp<D3D_TransformStackEmpty>, 0},
    {"d3d_transform_stack_push", F_StackOp<D3D_TransformStackPush>, 0},
    {"d3d_transform_stack_pop", F_StackOp<D3D_TransformStackPop>, 0},
    {"d3d_transform_stack_top", F_StackOp<D3D_TransformStackTop>, 0},
    {"d3d_transform_stack_discard", F_StackOp<D3D_TransformStackDiscard>, 0},
    {"d3d_transform_vertex", F_TransformVertex, 3},
    {"matrix_get", F_MatrixGet, 1},
    {"matrix_set", F_MatrixSet, 2},
    {"matrix_build", F_MatrixBuild, 9},
    {"matrix_multiply", F_MatrixMultiply, 2},
    {"frustum_build", F_FrustumBuild, 0},
    {"frustum_test_sphere", F_FrustumTestSphere, 4},
    {"d3d_light_define_ambient", F_LightAmbient, 1},
    {"d3d_light_define_direction", F_LightDirection, 5},
    {"d3d_light_define_point", F_LightPoint, 6},
    {"d3d_light_enable", F_LightEnable, 2},
    {"d3d_model_create", F_ModelCreate, 0},
    {"d3d_model_destroy", F_ModelDestroy, 1},
    {"d3d_model_clear", F_ModelClear, 1},
    {"d3d_model_load", F_ModelLoad, 2},
    {"d3d_model_save", F_ModelSave, 2},
    {"d3d_model_draw", F_ModelDraw, 5},
    {"d3d_model_primitive_begin", F_ModelCommand<MODEL_PRIMITIVE_BEGIN>, 2},
    {"d3d_model_primitive_end", F_ModelCommand<MODEL_PRIMITIVE_END>, 1},
    {"d3d_model_vertex", F_ModelCommand<MODEL_VERTEX>, 4},
    {"d3d_model_vertex_color", F_ModelCommand<MODEL_VERTEX_COLOUR>, 6},
    {"d3d_model_vertex_colour", F_ModelCommand<MODEL_VERTEX_COLOUR>, 6},
    {"d3d_model_vertex_texture", F_ModelCommand<MODEL_VERTEX_TEXTURE>, 6},
    {"d3d_model_vertex_texture_color", F_ModelCommand<MODEL_VERTEX_TEXTURE_COLOUR>, 8},
    {"d3d_model_vertex_texture_colour", F_ModelCommand<MODEL_VERTEX_TEXTURE_COLOUR>, 8},
    {"d3d_model_vertex_normal", F_ModelCommand<MODEL_VERTEX_NORMAL>, 7},
    {"d3d_model_vertex_normal_color", F_ModelCommand<MODEL_VERTEX_NORMAL_COLOUR>, 9},
    {"d3d_model_vertex_normal_colour", F_ModelCommand<MODEL_VERTEX_NORMAL_COLOUR>, 9},
    {"d3d_model_vertex_normal_texture", F_ModelCommand<MODEL_VERTEX_NORMAL_TEXTURE>, 9},
    {"d3d_model_vertex_normal_texture_color", F_ModelCommand<MODEL_VERTEX_NORMAL_TEXTURE_COLOUR>, 11},
    {"d3d_model_vertex_normal_texture_colour", F_ModelCommand<MODEL_VERTEX_NORMAL_TEXTURE_COLOUR>, 11},
    {"d3d_model_block", F_ModelCommand<MODEL_BLOCK>, 9},
    {"d3d_model_cylinder", F_ModelCommand<MODEL_CYLINDER>, 11},
    {"d3d_model_cone", F_ModelCommand<MODEL_CONE>, 11},
    {"d3d_model_ellipsoid", F_ModelCommand<MODEL_ELLIPSOID>, 10},
    {"d3d_model_wall", F_ModelCommand<MODEL_WALL>, 9},
    {"d3d_model_floor", F_ModelCommand<MODEL_FLOOR>, 9},
    {"draw_enable_alphablend", F_EnableAlphaBlend, 1},
    {"Kavo_EnableAlphaBlend", F_EnableAlphaBlend, 1},
    {"draw_texture_flush", F_TextureFlush, 0},
    {"draw_flush", F_DrawFlush, 0},
};
// Worked out from the table, so a new row needs no change here.
const int32_t kD3DFunctionCount = static_cast<int32_t>(sizeof kD3DFunctions / sizeof kD3DFunctions[0]);

// Call it once at start-up, before scripts look up these names. The table has static storage, so
// its address stays valid after the call.
void D3D_RegisterBuiltins() { Function_AddTable(BuiltinFunctionTable{kD3DFunctions, kD3DFunctionCount}); }
