/*
 * Stores each model as a list of drawing commands and replays that list through the immediate-mode
 * d3d functions the first time the model is drawn with a given texture. During the replay, ended
 * primitives go to a recorder, which unrolls them into plain triangle, line and point lists. Those
 * lists are copied into device buffers, and later draws with the same texture reuse them, changing
 * only the vertices that took the drawing colour. Models are reached by id through one table,
 * which also names the recorder being filled. Saving and loading handle the commands alone, as
 * text, so recordings are rebuilt by drawing.
 */
#include "render/d3d/model3d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/save_area.h"
#include "core/value/safe_math.h"
#include "data/buffer/memory_stream.h"
#include "platform/gpu/gpu.h"
#include "render/d3d/d3d_primitives.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/texture/texture.h"
#include "render/texture/texture_list.h"

namespace {

// Written as the first line of a saved model. Load compares that line with the literal text "100",
// so the two must change together.
constexpr int32_t kFormatMarker = 100;
// Used both when a buffer is created and when it is drawn, so it must agree with the field layout
// of Vertex36.
constexpr uint32_t kModelFvf = 0x152;
// The most vertices one recorded list holds (its device buffer stays below 1 GB).
constexpr size_t kMaxListVertices = (size_t{1} << 30) / sizeof(Vertex36);

// A model's id is its index in `models`, and a null entry is a free slot. The table owns the
// models.
struct ModelTable {
    std::vector<C3DModel*> models;
    CGraphicsRecorder* active = nullptr;  // the recorder of the model being drawn
};
ModelTable g_table;

// The recorder hook is a plain function pointer with no context argument, so the target is taken
// from `g_table.active`.
void RecordPrimitive(int32_t kind, int32_t count, const Vertex36* vertices) {
    if (g_table.active != nullptr) g_table.active->AddPrimitive(kind, count, vertices);
}

}  // namespace

// ---- commands ----

float ModelCommand::Float(int32_t i) const {
    // Values are kept as raw 32-bit words. Copying the bytes reads the float back bit for bit
    // without breaking the aliasing rules.
    float f;
    std::memcpy(&f, &values[i], 4);
    return f;
}
// A word carries no mark of its type: reading a float's word here gives its bit pattern, not its
// value. ModelCommand_IsInteger decides which accessor fits.
int32_t ModelCommand::Int(int32_t i) const { return static_cast<int32_t>(values[i]); }
void ModelCommand::SetFloat(int32_t i, float f) { std::memcpy(&values[i], &f, 4); }
void ModelCommand::SetInt(int32_t i, int32_t v) { values[i] = static_cast<uint32_t>(v); }

// Tells which values of a command are stored as integers: the colours, the closed flag and the
// step counts. AddCommand and Save ask here, while Draw has the same indices written into its
// calls, so a change must be made in both places.
bool ModelCommand_IsInteger(int32_t kind, int32_t index) {
    switch (kind) {
        case MODEL_VERTEX_COLOUR:
            return index == 3;
        case MODEL_VERTEX_TEXTURE_COLOUR:
            return index == 5;
        case MODEL_VERTEX_NORMAL_COLOUR:
            return index == 6;
        case MODEL_VERTEX_NORMAL_TEXTURE_COLOUR:
            return index == 8;
        case MODEL_CYLINDER:
        case MODEL_CONE:
            return index == 8 || index == 9;
        case MODEL_ELLIPSOID:
            return index == 8;
        default:
            return false;
    }
}

// ---- the recorder ----

CGraphicsRecorder::~CGraphicsRecorder() { ReleaseBuffers(); }

// Copies the vertices, since the staging array is reused for the next primitive. Strips and fans
// become separate lines or triangles, so pieces from many primitives can share one list and one
// draw call. A primitive that would take its list past kMaxListVertices is dropped whole.
void CGraphicsRecorder::AddPrimitive(int32_t kind, int32_t n, const Vertex36* v) {
    List& triangles = lists[0];
    List& lines = lists[1];
    List& points = lists[2];
    if (n <= 0 || v == nullptr) return;
    auto room = [](const List& list, int64_t more) {
        return static_cast<int64_t>(list.vertices.size()) + more <= static_cast<int64_t>(kMaxListVertices);
    };
    switch (kind) {
        case PRIM_POINTLIST:
            if (room(points, n)) points.vertices.insert(points.vertices.end(), v, v + n);
            break;
        case PRIM_LINELIST:
            if (room(lines, n)) lines.vertices.insert(lines.vertices.end(), v, v + n);
            break;
        case PRIM_LINESTRIP:
            // A strip of n vertices has n - 1 segments of two vertices each: 4 vertices give 3
            // lines, so 6 stored vertices. The 64-bit product cannot overflow.
            if (n < 2 || !room(lines, 2 * int64_t{n} - 2)) break;
            for (int32_t i = 0; i + 1 < n; ++i) {
                lines.vertices.push_back(v[i]);
                lines.vertices.push_back(v[i + 1]);
            }
            break;
        case PRIM_TRIANGLELIST:
            if (room(triangles, n)) triangles.vertices.insert(triangles.vertices.end(), v, v + n);
            break;
        case PRIM_TRIANGLESTRIP:
            // n vertices make n - 2 triangles, so 3n - 6 are stored: 5 vertices give 3 triangles
            // and 9 stored vertices.
            if (n < 3 || !room(triangles, 3 * int64_t{n} - 6)) break;
            for (int32_t k = 0; k + 2 < n; ++k) {
                // Every second triangle of a strip winds the other way, so its outer vertices are
                // swapped to keep the facing the strip had. Vertices 0 to 4 become 0,1,2 then
                // 3,2,1 then 2,3,4.
                const bool even = (k & 1) == 0;
                triangles.vertices.push_back(v[even ? k : k + 2]);
                triangles.vertices.push_back(v[k + 1]);
                triangles.vertices.push_back(v[even ? k + 2 : k]);
            }
            break;
        case PRIM_TRIANGLEFAN:
            if (n < 3 || !room(triangles, 3 * int64_t{n} - 6)) break;
            // Each triangle shares vertex 0: four vertices give 0,1,2 and 0,2,3.
            for (int32_t k = 1; k + 1 < n; ++k) {
                triangles.vertices.push_back(v[0]);
                triangles.vertices.push_back(v[k]);
                triangles.vertices.push_back(v[k + 1]);
            }
            break;
        default:
            break;
    }
}

// Moves the recording to a new drawing colour without replaying the commands. Vertices in the
// drawing colour have bit 0 clear and given colours have it set, so comparing with the stamp picks
// out just the former. With a stamp of 0xFFFFFFFE, a vertex given as opaque white, 0xFFFFFFFF, is
// left alone.
void CGraphicsRecorder::Retag(uint32_t colour) {
    const uint32_t next = colour & ~1u;
    const auto current = static_cast<uint32_t>(stamp);
    for (List& list : lists) {
        bool changed = false;
        for (Vertex36& vertex : list.vertices) {
            if (vertex.colour != current) continue;
            vertex.colour = next;
            changed = true;
        }
        // A list none of whose vertices took the drawing colour keeps its buffer.
        if (changed && list.buffer != nullptr) {
            // The device copy holds the old colour. Draw builds a new one from the vertices, which
            // stay in memory for that purpose.
            list.buffer->Release();
            list.buffer = nullptr;
        }
    }
    stamp = static_cast<int32_t>(next);
}

// Frees only the device copies. The vertex lists remain, so the next Draw can fill new buffers.
void CGraphicsRecorder::ReleaseBuffers() {
    for (List& list : lists) {
        if (list.buffer != nullptr) list.buffer->Release();
        list.buffer = nullptr;
    }
}

// Draws the recorded lists at an offset, which is combined with the current world matrix so that a
// transform already set still applies. World matrix and texture repeat are put back at the end.
void CGraphicsRecorder::Draw(float x, float y, float z) {
    GpuDevice* device = Graphics_Device();
    if (device == nullptr) return;
    // Geometry already batched must be drawn before the matrix, repeat and texture change, or it
    // would be drawn with the model's states.
    Graphics_Flush();
    float world[16], translation[16], moved[16];
    Graphics_GetMatrix(MATRIX_WORLD, world);
    Matrix_Identity(translation);
    translation[12] = x;
    translation[13] = y;
    translation[14] = z;
    Matrix_Multiply(moved, translation, world);
    Graphics_SetMatrix(MATRIX_WORLD, moved);
    Graphics_MarkMatricesDirty();
    const bool repeat = Graphics_GetRepeat();
    Graphics_SetRepeat(true);
    TextureM_SetTexture(Graphics_Globals.baseStage, textureId >= 0 ? GR_Texture_Get(textureId) : nullptr);
    Graphics_Flush();  // the states above reach the device
    // The order must match the lists as AddPrimitive fills them: triangles, lines, points.
    static constexpr int32_t kTypes[3] = {PRIM_TRIANGLELIST, PRIM_LINELIST, PRIM_POINTLIST};
    static constexpr int32_t kPerPrimitive[3] = {3, 2, 1};
    for (int32_t i = 0; i < 3; ++i) {
        List& list = lists[i];
        if (list.vertices.empty()) continue;
        // Buffers are made on first use and again after a release. If creation fails, the list is
        // skipped for this draw and tried again at the next.
        if (list.buffer == nullptr) {
            list.vertices.shrink_to_fit();
            list.buffer =
                Graphics_CreateFilledVertexBuffer(list.vertices.data(), static_cast<int32_t>(list.vertices.size()));
            if (list.buffer == nullptr) continue;
        }
        // Whole primitives only: 7 vertices in the triangle list draw 2 triangles.
        const auto primitives = static_cast<uint32_t>(list.vertices.size() / kPerPrimitive[i]);
        if (primitives == 0) continue;
        device->SetStreamSource(0, list.buffer, 0, sizeof(Vertex36));
        device->SetFVF(kModelFvf);
        device->DrawPrimitive(static_cast<GpuPrimitive>(kTypes[i]), 0, primitives);
    }
    // The batch puts its own stream and layout on the device at its next draw.
    Graphics_SetRepeat(repeat);
    // Without this, the offset would carry over into whatever is drawn next.
    Graphics_SetMatrix(MATRIX_WORLD, world);
    Graphics_MarkMatricesDirty();
}

// Returns a buffer the caller must release, or null if there is no device, the input is empty or
// too large, or creation or locking fails.
GpuVertexBuffer* Graphics_CreateFilledVertexBuffer(const Vertex36* vertices, int32_t count) {
    GpuDevice* device = Graphics_Device();
    if (device == nullptr || vertices == nullptr || count <= 0 || static_cast<size_t>(count) > kMaxListVertices)
        return nullptr;
    // The count check above keeps this within 1 GB, so it fits in 32 bits.
    const auto bytes = static_cast<uint32_t>(static_cast<size_t>(count) * sizeof(Vertex36));
    GpuVertexBuffer* buffer = nullptr;
    if (device->CreateVertexBuffer(bytes, kGpuUsageWriteOnly, kModelFvf, GpuPool::Managed, &buffer) != GpuResult::Ok ||
        buffer == nullptr)
        return nullptr;
    void* bits = nullptr;
    if (buffer->Lock(0, 0, &bits, 0) != GpuResult::Ok || bits == nullptr) {
        // Nobody else holds the buffer yet, so it would leak if not released here.
        buffer->Release();
        return nullptr;
    }
    std::memcpy(bits, vertices, bytes);
    buffer->Unlock();
    return buffer;
}

// ---- the model ----

C3DModel::~C3DModel() { Clear(); }

// Converts the script's doubles to the stored form, integer or float by position. Values past the
// tenth are ignored.
void C3DModel::AddCommand(int32_t kind, const double* values, int32_t count) {
    ModelCommand c;
    c.kind = kind;
    for (int32_t i = 0; i < std::min(count, 10); ++i) {
        if (ModelCommand_IsInteger(kind, i)) {
            c.SetInt(i, Safe_DoubleToInt32(values[i]));
        } else {
            c.SetFloat(i, static_cast<float>(values[i]));
        }
    }
    commands.push_back(c);
}

void C3DModel::Clear() {
    commands.clear();
    commands.shrink_to_fit();
    for (CGraphicsRecorder* r : recorders) {
        // A recorder about to be deleted must not stay the target of RecordPrimitive.
        if (g_table.active == r) g_table.active = nullptr;
        delete r;
    }
    recorders.clear();
}

// Writes the marker, the command count, then one line per command: its kind and always ten values,
// used or not. Four decimals are kept, so 0.00001 is saved as 0.0000.
bool C3DModel::Save(const char* name) const {
    std::string text;
    // Large enough for the longest value: a float near its maximum has 39 digits before the point,
    // which with space, sign and decimals makes 46 characters.
    char line[64];
    std::snprintf(line, sizeof line, "%d\r\n%d\r\n", kFormatMarker, static_cast<int32_t>(commands.size()));
    text += line;
    for (const ModelCommand& c : commands) {
        std::snprintf(line, sizeof line, "%d", c.kind);
        text += line;
        for (int32_t i = 0; i < 10; ++i) {
            // Integers are printed as decimals too, 255 as 255.0000, so that Load can read all ten
            // values with one format.
            const double v = ModelCommand_IsInteger(c.kind, i) ? static_cast<double>(c.Int(i)) : c.Float(i);
            std::snprintf(line, sizeof line, " %10.4f", v);
            text += line;
        }
        text += "\r\n";
    }
    if (text.size() > static_cast<size_t>(INT32_MAX)) return false;
    return LoadSave_WriteSaveFile(name, text.data(), static_cast<int32_t>(text.size()));
}

// Reads the next non-empty line as a null-terminated string, and returns false when none is left.
// Line ends are skipped before the text, not after it: with "100\r\n3", the first call returns
// "100" and stops at the \r, and the second steps over both end bytes and returns "3". Blank lines
// are therefore never returned.
bool Model3D_ReadLine(CStream* stream, std::vector<char>* line) {
    line->clear();
    const uint8_t* data = stream->GetBuffer();
    const int32_t size = stream->GetSize();
    int32_t at = stream->GetPosition();
    auto isEnd = [](uint8_t b) { return b == '\r' || b == '\n' || b == 0; };
    while (data != nullptr && at < size && isEnd(data[at])) ++at;
    const int32_t start = at;
    while (data != nullptr && at < size && !isEnd(data[at])) ++at;
    stream->SetPosition(at);
    if (at == start) return false;
    line->assign(data + start, data + at);
    line->push_back('\0');
    return true;
}

// The model is emptied first, so a file that is missing or has the wrong marker leaves it empty
// and not as it was.
bool C3DModel::Load(const char* name) {
    Clear();
    CStream stream;
    stream.LoadFromFile(name, 0);
    if (stream.GetSize() <= 0) return false;
    std::vector<char> line;
    if (!Model3D_ReadLine(&stream, &line) || std::strcmp(line.data(), "100") != 0) return false;
    // A missing or non-numeric count reads as 0, which loads no commands but still returns true.
    const int32_t count = Model3D_ReadLine(&stream, &line) ? std::atoi(line.data()) : 0;
    // Values missing from a short line repeat those of the line before.
    float v[10] = {};
    // A count above the lines present loads the lines there are.
    for (int32_t n = 0; n < count && Model3D_ReadLine(&stream, &line); ++n) {
        int32_t kind = 0;
        // Scanning stops at the first value that does not parse, leaving the rest of `v`
        // untouched. Colours pass through a float here, which holds integers up to 16,777,216
        // exactly, enough for any 24-bit colour.
        std::sscanf(line.data(), "%d %f %f %f %f %f %f %f %f %f %f", &kind, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                    &v[6], &v[7], &v[8], &v[9]);
        double values[10];
        std::copy_n(v, 10, values);
        AddCommand(kind, values, 10);
    }
    return true;
}

// Looks for a recording made with this same texture argument and draws it, recoloured if needed.
// Otherwise it replays the commands into a new recorder. The position is not part of the
// recording, so one recording serves every x, y, z.
void C3DModel::Draw(float x, float y, float z, int64_t texture) {
    const uint32_t colour = D3D_DrawingColour();
    CGraphicsRecorder* recorder = nullptr;
    // At most one recorder matches, because a new one is added only when this search finds none.
    for (CGraphicsRecorder* r : recorders)
        if (r->texture == texture) recorder = r;
    if (recorder != nullptr) {
        if (static_cast<uint32_t>(recorder->stamp) != colour) recorder->Retag(colour);
        recorder->Draw(x, y, z);
        return;
    }
    recorder = new CGraphicsRecorder();
    recorder->stamp = static_cast<int32_t>(colour);
    recorder->texture = texture;
    const TextureArg arg = GR_Texture_Resolve(texture);
    recorder->textureId = arg.kind == TEXTURE_ARG_TEXTURE ? arg.id : -1;
    recorders.push_back(recorder);
    // Both the active recorder and the hook must be set before the first command runs, or ended
    // primitives would go to the batch.
    g_table.active = recorder;
    D3D_SetPrimitiveRecorder(RecordPrimitive);
    bool takesDrawingColour = false;
    for (const ModelCommand& c : commands) {
        auto f = [&c](int32_t i) { return c.Float(i); };
        auto colourOf = [&c](int32_t i) { return static_cast<uint32_t>(c.Int(i)); };
        switch (c.kind) {
            case MODEL_PRIMITIVE_BEGIN:
                // The primitive kind is stored as a float, unlike colours and steps, so it is
                // rounded back to an integer here.
                D3D_PrimitiveBegin(Safe_DoubleToInt32(std::nearbyint(f(0))), texture);
                break;
            case MODEL_PRIMITIVE_END:
                D3D_PrimitiveEnd();
                break;
            case MODEL_VERTEX:
                D3D_Vertex(f(0), f(1), f(2));
                break;
            case MODEL_VERTEX_COLOUR:
                D3D_VertexColour(f(0), f(1), f(2), colourOf(3), f(4));
                break;
            case MODEL_VERTEX_TEXTURE:
                D3D_VertexTexture(f(0), f(1), f(2), f(3), f(4));
                break;
            case MODEL_VERTEX_TEXTURE_COLOUR:
                D3D_VertexTextureColour(f(0), f(1), f(2), f(3), f(4), colourOf(5), f(6));
                break;
            case MODEL_VERTEX_NORMAL:
                D3D_VertexNormal(f(0), f(1), f(2), f(3), f(4), f(5));
                break;
            case MODEL_VERTEX_NORMAL_COLOUR:
                D3D_VertexNormalColour(f(0), f(1), f(2), f(3), f(4), f(5), colourOf(6), f(7));
                break;
            case MODEL_VERTEX_NORMAL_TEXTURE:
                D3D_VertexNormalTexture(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7));
                break;
            case MODEL_VERTEX_NORMAL_TEXTURE_COLOUR:
                D3D_VertexNormalTextureColour(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7), colourOf(8), f(9));
                break;
            case MODEL_BLOCK:
                D3D_DrawBlock(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7));
                break;
            case MODEL_CYLINDER:
                D3D_DrawCylinder(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), c.Int(8) != 0, c.Int(9));
                break;
            case MODEL_CONE:
                D3D_DrawCone(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), c.Int(8) != 0, c.Int(9));
                break;
            case MODEL_ELLIPSOID:
                D3D_DrawEllipsoid(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), c.Int(8));
                break;
            case MODEL_WALL:
                D3D_DrawWall(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7));
                break;
            case MODEL_FLOOR:
                D3D_DrawFloor(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7));
                break;
            default:
                break;
        }
        // Notes whether any command draws in the current drawing colour. A new command kind
        // without a colour of its own belongs in this list too.
        switch (c.kind) {
            case MODEL_VERTEX:
            case MODEL_VERTEX_TEXTURE:
            case MODEL_VERTEX_NORMAL:
            case MODEL_VERTEX_NORMAL_TEXTURE:
            case MODEL_BLOCK:
            case MODEL_CYLINDER:
            case MODEL_CONE:
            case MODEL_ELLIPSOID:
            case MODEL_WALL:
            case MODEL_FLOOR:
                takesDrawingColour = true;
                break;
            default:
                break;
        }
    }
    // No given colour can equal 0, because their bit 0 is set, so a later Retag leaves those
    // vertices and their buffers as they are.
    if (!takesDrawingColour) recorder->stamp = 0;
    // Recording must end here, or primitives drawn after the model would be added to its lists.
    D3D_SetPrimitiveRecorder(nullptr);
    g_table.active = nullptr;
    // The replay itself only recorded, so the first draw takes the same path as later ones.
    recorder->Draw(x, y, z);
}

// ---- the table ----

int32_t Model3D_Create() {
    // The lowest free slot is used first, so the id of a destroyed model can be given out again.
    for (size_t i = 0; i < g_table.models.size(); ++i) {
        if (g_table.models[i] == nullptr) {
            g_table.models[i] = new C3DModel();
            return static_cast<int32_t>(i);
        }
    }
    g_table.models.push_back(new C3DModel());
    return static_cast<int32_t>(g_table.models.size() - 1);
}

// Null for an id that is negative, past the end or destroyed. The functions below rely on this to
// do nothing, or return false, for such ids.
C3DModel* Model3D_Find(int32_t id) {
    return id >= 0 && static_cast<size_t>(id) < g_table.models.size() ? g_table.models[static_cast<size_t>(id)]
                                                                      : nullptr;
}

void Model3D_Destroy(int32_t id) {
    C3DModel* model = Model3D_Find(id);
    if (model == nullptr) return;
    delete model;
    // The slot is emptied and not erased, since erasing it would shift the ids of the models after
    // it.
    g_table.models[static_cast<size_t>(id)] = nullptr;
}

void Model3D_Clear(int32_t id) {
    if (C3DModel* model = Model3D_Find(id)) model->Clear();
}

bool Model3D_Save(int32_t id, const char* name) {
    const C3DModel* model = Model3D_Find(id);
    return model != nullptr && model->Save(name);
}

bool Model3D_Load(int32_t id, const char* name) {
    C3DModel* model = Model3D_Find(id);
    return model != nullptr && model->Load(name);
}

void Model3D_Draw(int32_t id, float x, float y, float z, int64_t texture) {
    if (C3DModel* model = Model3D_Find(id)) model->Draw(x, y, z, texture);
}

void Model3D_Add(int32_t id, int32_t kind, const double* values, int32_t count) {
    if (C3DModel* model = Model3D_Find(id)) model->AddCommand(kind, values, count);
}

// Drops the device buffers of all models but keeps commands and recorded vertices, so nothing has
// to be replayed: the next draw refills what it needs.
void Model3D_ReleaseBuffers() {
    for (C3DModel* model : g_table.models)
        if (model != nullptr)
            for (CGraphicsRecorder* r : model->recorders) r->ReleaseBuffers();
}

void Model3D_FreeAll() {
    for (C3DModel* model : g_table.models) delete model;
    // The fresh table also clears the active recorder, and ids start from 0 again.
    g_table = ModelTable{};
}
