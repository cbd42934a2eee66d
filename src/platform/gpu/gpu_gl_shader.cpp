/*
 * Compiles a vertex and a fragment source into one GL program and feeds it before draws.
 * GlShader_Create picks the dialect, sends both sources through Prepare and CompileStage, links
 * them, and lets GlShaderProgram::Build read the uniforms and attributes back from the driver.
 * After that, values wait in the base class's registers, marked dirty, until Use uploads them, and
 * SetUpAttributes matches the vertex layout to the attributes. The dialect is one global for the
 * whole process, found on first need. Compiling, Use and SetUpAttributes call GL, so its context
 * must be current.
 */
#include "platform/gpu/gpu_gl_shader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/window/window.h"

namespace {

#ifndef GL_PROGRAM_INPUT
// Fallbacks for headers that lack the program interface queries of GL 4.3; GL_PROGRAM_INPUT stands
// for the whole group.
#define GL_UNIFORM 0x92E1
#define GL_REFERENCED_BY_VERTEX_SHADER 0x930A
#endif

using GetProgramResourceIndexFunction = GLuint (*)(GLuint program, GLenum interface, const GLchar* name);
using GetProgramResourceivFunction = void (*)(GLuint program, GLenum interface, GLuint index, GLsizei count,
                                              const GLenum* props, GLsizei size, GLsizei* length, GLint* params);

// Unknown lasts until the first probe. Es passes sources on as they are, Translated rewrites them
// for GLSL 3.30.
enum class Dialect { Unknown, Es, Translated };
Dialect g_dialect = Dialect::Unknown;
// Overrides the probed dialect without changing it, so switching this off brings the probe's
// answer back.
bool g_forceTranslation = false;

// SetUpAttributes turns off this many locations before it applies a layout; desktop GL guarantees
// at least 16.
constexpr uint32_t kMaxAttributes = 16;

// The GL side of one table entry. The exact type is kept because Upload chooses its glUniform call
// by it.
struct GlUniform {
    GLint location = -1;
    GLenum type = 0;
};

// An active attribute and the usage pair parsed from its name, by which SetUpAttributes finds the
// matching vertex element.
struct GlAttribute {
    GLint location = -1;
    uint8_t usage = 0;
    uint8_t usageIndex = 0;
};

// Owns the GL program name handed to the constructor. Build must succeed before Use or
// SetUpAttributes, since it fills the tables both of them walk.
class GlShaderProgram final : public GpuShaderProgram {
public:
    GlShaderProgram(GpuDevice* device, GLuint program) : GpuShaderProgram(device), program_(program) {}
    ~GlShaderProgram() override { Orphan(); }

    // Deletes the program only while the device is still there. Clearing the name makes a second
    // call harmless, which matters because the destructor calls this again.
    void Orphan() override {
        if (program_ != 0 && Device() != nullptr) gl.glDeleteProgram(program_);
        program_ = 0;
    }

    bool Build(std::string* error);
    bool seesRowOrder = false;
    void Use(const GpuDeviceState& state, bool programChanged);
    void SetUpAttributes(const GpuDeviceState& state, uint32_t stride, uint32_t base);

private:
    void Upload(size_t index);

    GLuint program_;
    std::vector<GlUniform> gl_;  // beside each uniform of the table
    std::vector<GlAttribute> attributes_;
    // Stays -1 when the linked program has no such active uniform; Use then skips it.
    GLint pixelStep_ = -1;
};

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Splits off a leading "#version" line (after blank space): the line, the rest,
// and the line number the rest starts at.
void SplitVersion(const char* source, std::string* version, const char** body, int* bodyLine) {
    const char* p = source;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    *body = source;
    *bodyLine = 1;
    version->clear();
    if (!StartsWith(p, "#version")) return;
    const char* end = std::strchr(p, '\n');
    end = end != nullptr ? end + 1 : p + std::strlen(p);
    version->assign(p, end);
    // A directive that ends the source has no line break of its own; without one, the text Prepare
    // appends would run into it.
    if (version->back() != '\n') version->push_back('\n');
    for (const char* q = source; q < end; ++q)
        if (*q == '\n') ++*bodyLine;
    *body = end;
}

// Finds the word only where no letter, digit or underscore touches it: "precision mediump"
// matches, "my_precision" does not. Reading p[n] stays in bounds, as it is at most the terminator.
bool MentionsWord(const char* text, const char* word) {
    size_t n = std::strlen(word);
    for (const char* p = std::strstr(text, word); p != nullptr; p = std::strstr(p + 1, word)) {
        bool before = p == text || !(std::isalnum(static_cast<unsigned char>(p[-1])) || p[-1] == '_');
        bool after = !(std::isalnum(static_cast<unsigned char>(p[n])) || p[n] == '_');
        if (before && after) return true;
    }
    return false;
}

// The text given to the compiler for one stage.
std::string Prepare(const char* source, bool vertex, bool translate) {
    std::string version;
    const char* body = nullptr;
    int bodyLine = 1;
    SplitVersion(source, &version, &body, &bodyLine);
    std::string text;
    // The translated form drops the source's own version line, since only one may stand and it
    // must come first. The 3.30 core profile has no attribute or varying, and its one texture
    // function serves both 2D and cube samplers, so defines map the old names.
    if (translate) {
        text =
            "#version 330 core\n#define texture2D texture\n#define texture2DLod textureLod\n"
            "#define textureCube texture\n#define textureCubeLod textureLod\n";
        text += vertex ? "#define attribute in\n#define varying out\n"
                       : "#define varying in\nout vec4 vlm_FragColour;\n#define gl_FragColor vlm_FragColour\n";
    } else {
        // A source without a version line gets the ES one. ES fragment shaders have no default
        // precision for floats, so a default is added unless the source mentions precision itself.
        text = version.empty() ? "#version 100\n" : version;
        if (!vertex && !MentionsWord(body, "precision")) text += "precision mediump float;\n";
    }
    // Renames the source's main, so that the wrapper appended below can be the real entry point
    // and call it.
    if (vertex) text += "#define main vlm_UserMain\n";
    // Restarts the compiler's line count at the body, so the lines added above do not shift the
    // numbers in its messages.
    text += "#line " + std::to_string(bodyLine) + "\n";
    text += body;
    if (vertex) {
        // The #undef must come before the new main, or that would be renamed too. The step is
        // multiplied by w because the later division by w takes it out again, leaving the same
        // shift on screen at any depth.
        text +=
            "\n#undef main\nuniform highp vec4 vlm_PixelStep;\nvoid main() {\n    vlm_UserMain();\n"
            // As the fixed-function program: pixel centres on whole coordinates.
            "    gl_Position.xy += vlm_PixelStep.xy * gl_Position.w;\n}\n";
    }
    return text;
}

// Gives a shader the caller must delete, or 0 with a message in `error`; on success `error` is
// left alone.
GLuint CompileStage(GLenum kind, const std::string& text, std::string* error) {
    GLuint shader = gl.glCreateShader(kind);
    const char* sources[1] = {text.c_str()};
    gl.glShaderSource(shader, 1, sources, nullptr);
    gl.glCompileShader(shader);
    GLint ok = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != 0) return shader;
    GLint length = 0;
    gl.glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // At least one character, so there is room for the terminator even when the driver reports a
    // length of 0. The resize below cuts the string at that terminator.
    std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
    gl.glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    *error = log.empty() ? "the shader did not compile" : log;
    gl.glDeleteShader(shader);
    return 0;
}

// The forced choice comes first and needs no probe; otherwise the first call compiles the test
// shaders and later calls reuse the answer.
Dialect CurrentDialect() {
    if (g_forceTranslation) return Dialect::Translated;
    if (g_dialect == Dialect::Unknown) GlShader_DetectDialect();
    return g_dialect;
}

// Value class, type, columns and rows of a GL uniform type; false for a type the
// table does not carry.
bool Describe(GLenum type, GpuUniformDesc* d) {
    auto set = [d](GpuUniformClass c, GpuUniformType t, uint32_t columns, uint32_t rows) {
        d->uniformClass = c;
        d->type = t;
        d->columns = columns;
        d->rows = rows;
        return true;
    };
    using C = GpuUniformClass;
    using T = GpuUniformType;
    // A row is what fills one register, so a vector counts as one row and a mat4 as four. Types
    // not listed, such as non-square matrices, fall to the default, and Build leaves them out of
    // the table.
    switch (type) {
        case GL_FLOAT:
            return set(C::Scalar, T::Float, 1, 1);
        case GL_FLOAT_VEC2:
            return set(C::Vector, T::Float, 2, 1);
        case GL_FLOAT_VEC3:
            return set(C::Vector, T::Float, 3, 1);
        case GL_FLOAT_VEC4:
            return set(C::Vector, T::Float, 4, 1);
        case GL_INT:
            return set(C::Scalar, T::Int, 1, 1);
        case GL_INT_VEC2:
            return set(C::Vector, T::Int, 2, 1);
        case GL_INT_VEC3:
            return set(C::Vector, T::Int, 3, 1);
        case GL_INT_VEC4:
            return set(C::Vector, T::Int, 4, 1);
        case GL_BOOL:
            return set(C::Scalar, T::Bool, 1, 1);
        case GL_BOOL_VEC2:
            return set(C::Vector, T::Bool, 2, 1);
        case GL_BOOL_VEC3:
            return set(C::Vector, T::Bool, 3, 1);
        case GL_BOOL_VEC4:
            return set(C::Vector, T::Bool, 4, 1);
        case GL_FLOAT_MAT2:
            return set(C::MatrixRows, T::Float, 2, 2);
        case GL_FLOAT_MAT3:
            return set(C::MatrixRows, T::Float, 3, 3);
        case GL_FLOAT_MAT4:
            return set(C::MatrixRows, T::Float, 4, 4);
        case GL_SAMPLER_2D:
            return set(C::Object, T::Sampler2D, 1, 1);
        case GL_SAMPLER_CUBE:
            return set(C::Object, T::SamplerCube, 1, 1);
        default:
            return false;
    }
}

// Runs once, after linking: fills the uniform table and gl_ in the same order, assigns registers
// and texture units, then lists the attributes. It leaves this program in use on the context.
bool GlShaderProgram::Build(std::string* error) {
    GLint linked = 0;
    gl.glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (linked == 0) {
        char log[2048] = "";
        gl.glGetProgramInfoLog(program_, sizeof log, nullptr, log);
        *error = log[0] != 0 ? log : "the shader program did not link";
        return false;
    }
    // Which uniforms the vertex stage reads, where the driver can say.
    auto resourceIndex =
        reinterpret_cast<GetProgramResourceIndexFunction>(PlatformWindow_GetProcAddress("glGetProgramResourceIndex"));
    auto resourceiv =
        reinterpret_cast<GetProgramResourceivFunction>(PlatformWindow_GetProcAddress("glGetProgramResourceiv"));
    GLint major = 0, minor = 0;
    gl.glGetIntegerv(GL_MAJOR_VERSION, &major);
    gl.glGetIntegerv(GL_MINOR_VERSION, &minor);
    // The version is checked as well as the pointers, because a loader may return an address for a
    // function the context does not support. Version 4.3 gives 43, 3.3 gives 33.
    bool stages = resourceIndex != nullptr && resourceiv != nullptr && major * 10 + minor >= 43;

    struct Found {
        GpuUniformDesc desc;
        GlUniform gl;
    };
    std::vector<Found> vertexOnes, fragmentOnes;
    GLint count = 0;
    gl.glGetProgramiv(program_, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[256] = "";
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        gl.glGetActiveUniform(program_, static_cast<GLuint>(i), sizeof name, &length, &size, &type, name);
        // Skips built-ins and the wrapper's own uniform, which Use sets directly and the table
        // must not show.
        if (StartsWith(name, "vlm_") || StartsWith(name, "gl_")) continue;
        Found f;
        if (!Describe(type, &f.desc)) continue;
        f.gl.location = gl.glGetUniformLocation(program_, name);
        f.gl.type = type;
        // Some active uniforms, such as members of a uniform block, have no location and cannot be
        // set with glUniform.
        if (f.gl.location < 0) continue;
        std::string full = name;
        // GL reports an array by its first element, so "bones[0]" enters the table as "bones".
        if (full.size() > 3 && full.compare(full.size() - 3, 3, "[0]") == 0) full.resize(full.size() - 3);
        f.desc.name = full;
        f.desc.elements = static_cast<uint32_t>(std::max(size, 1));
        // Bytes count the values alone, registers count whole rows: a vec3 is 12 bytes in one
        // register, a mat4 64 bytes in four, a vec4[10] 160 bytes in ten.
        f.desc.bytes = f.desc.elements * f.desc.rows * f.desc.columns * 4;
        f.desc.registerCount = f.desc.elements * f.desc.rows;
        if (f.desc.uniformClass == GpuUniformClass::Object) {
            f.desc.bytes = 4;
            f.desc.registerCount = f.desc.elements;
        }
        // Without the stage query every uniform counts as a vertex one, so the table simply keeps
        // the driver's order.
        f.desc.vertex = true;
        if (stages) {
            GLuint index = resourceIndex(program_, GL_UNIFORM, name);
            GLenum property = GL_REFERENCED_BY_VERTEX_SHADER;
            // Starts at 1 so that a uniform the query cannot find is still treated as read by the
            // vertex stage.
            GLint referenced = 1;
            if (index != GL_INVALID_INDEX)
                resourceiv(program_, GL_UNIFORM, index, 1, &property, 1, nullptr, &referenced);
            f.desc.vertex = referenced != 0;
        }
        (f.desc.vertex ? vertexOnes : fragmentOnes).push_back(f);
    }
    // Vertex uniforms first; value registers and sampler stages in table order.
    std::vector<GpuUniformDesc> table;
    // Values and samplers are numbered apart: a mat4, a sampler and a vec4 in that order get
    // register 0, stage 0 and register 4.
    uint32_t nextRegister = 0, nextStage = 0;
    // glUniform writes to the program in use, so this must come before the sampler units are set
    // below.
    gl.glUseProgram(program_);
    for (std::vector<Found>* list : {&vertexOnes, &fragmentOnes}) {
        for (Found& f : *list) {
            if (f.desc.uniformClass == GpuUniformClass::Object) {
                f.desc.registerIndex = nextStage;
                std::vector<GLint> units(f.desc.elements);
                // Each array element takes the next unit; those beyond the last stage share the
                // last unit.
                for (GLint& unit : units) unit = static_cast<GLint>(std::min(nextStage++, kGpuStages - 1));
                gl.glUniform1iv(f.gl.location, static_cast<GLsizei>(units.size()), units.data());
            } else {
                f.desc.registerIndex = nextRegister;
                nextRegister += f.desc.registerCount;
            }
            // Both lists grow together, since Upload uses one index for the table and for gl_.
            table.push_back(f.desc);
            gl_.push_back(f.gl);
        }
    }
    SetUniforms(std::move(table));
    pixelStep_ = gl.glGetUniformLocation(program_, "vlm_PixelStep");

    GLint attributeCount = 0;
    gl.glGetProgramiv(program_, GL_ACTIVE_ATTRIBUTES, &attributeCount);
    std::vector<std::string> names;
    for (GLint i = 0; i < attributeCount; ++i) {
        char name[256] = "";
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        gl.glGetActiveAttrib(program_, static_cast<GLuint>(i), sizeof name, &length, &size, &type, name);
        if (StartsWith(name, "gl_")) continue;
        names.emplace_back(name);
        GlAttribute a;
        a.location = gl.glGetAttribLocation(program_, name);
        // An attribute whose name does not parse stays in the list of names but gets no entry
        // here, so SetUpAttributes passes it by.
        if (a.location < 0 || !GpuAttribute_Parse(name, &a.usage, &a.usageIndex)) continue;
        attributes_.push_back(a);
    }
    SetAttributes(std::move(names));
    return true;
}

// Repacks one uniform from registers of four words into the tight array glUniform expects,
// converting between integers and floats where the held kind differs from the declared one.
void GlShaderProgram::Upload(size_t index) {
    const GpuUniformDesc& u = Uniforms()[index];
    const GlUniform& g = gl_[index];
    uint32_t rows = u.rows, columns = u.columns;
    size_t values = static_cast<size_t>(u.elements) * rows * columns;
    bool integers = u.type == GpuUniformType::Int || u.type == GpuUniformType::Bool;
    // Only the vector of the uniform's own kind gets a size; the other stays empty and is not
    // touched.
    std::vector<float> f(integers ? 0 : values);
    std::vector<GLint> n(integers ? values : 0);
    for (uint32_t e = 0; e < u.elements; ++e) {
        for (uint32_t r = 0; r < rows; ++r) {
            uint32_t reg = u.registerIndex + e * rows + r;
            const uint32_t* words = &registers_[static_cast<size_t>(reg) * 4];
            // Each register records whether its words are integers or float bits. A float 2.0 for
            // an int uniform is sent as 2, and an integer 3 for a float uniform as 3.0.
            bool heldIntegers = integer_[reg] != 0;
            for (uint32_t c = 0; c < columns; ++c) {
                // For a mat3 array, element 1, row 2, column 0 lands at (1 * 3 + 2) * 3 + 0 = 15
                // and is read from the fifth register after the uniform's first.
                size_t at = (static_cast<size_t>(e) * rows + r) * columns + c;
                float asFloat;
                std::memcpy(&asFloat, &words[c], 4);
                auto asInt = static_cast<int32_t>(words[c]);
                if (integers) {
                    int32_t v = heldIntegers ? asInt : static_cast<int32_t>(asFloat);
                    if (u.type == GpuUniformType::Bool) v = v != 0 ? 1 : 0;
                    n[at] = v;
                } else {
                    f[at] = heldIntegers ? static_cast<float>(asInt) : asFloat;
                }
            }
        }
    }
    auto elements = static_cast<GLsizei>(u.elements);
    // Registers hold the rows of a matrix.
    switch (g.type) {
        case GL_FLOAT:
            gl.glUniform1fv(g.location, elements, f.data());
            break;
        case GL_FLOAT_VEC2:
            gl.glUniform2fv(g.location, elements, f.data());
            break;
        case GL_FLOAT_VEC3:
            gl.glUniform3fv(g.location, elements, f.data());
            break;
        case GL_FLOAT_VEC4:
            gl.glUniform4fv(g.location, elements, f.data());
            break;
        // GL stores matrices by columns, so GL_TRUE has it transpose the rows packed above.
        case GL_FLOAT_MAT2:
            gl.glUniformMatrix2fv(g.location, elements, GL_TRUE, f.data());
            break;
        case GL_FLOAT_MAT3:
            gl.glUniformMatrix3fv(g.location, elements, GL_TRUE, f.data());
            break;
        case GL_FLOAT_MAT4:
            gl.glUniformMatrix4fv(g.location, elements, GL_TRUE, f.data());
            break;
        // GL has no calls for bool uniforms; they go through the integer ones, already reduced to
        // 0 or 1.
        case GL_INT:
        case GL_BOOL:
            gl.glUniform1iv(g.location, elements, n.data());
            break;
        case GL_INT_VEC2:
        case GL_BOOL_VEC2:
            gl.glUniform2iv(g.location, elements, n.data());
            break;
        case GL_INT_VEC3:
        case GL_BOOL_VEC3:
            gl.glUniform3iv(g.location, elements, n.data());
            break;
        case GL_INT_VEC4:
        case GL_BOOL_VEC4:
            gl.glUniform4iv(g.location, elements, n.data());
            break;
        // Samplers have no case of their own, as Build has already given them their units.
        default:
            break;
    }
}

void GlShaderProgram::Use(const GpuDeviceState& state, bool programChanged) {
    // Must come before any upload, which goes to the program in use. When the flag is false, the
    // caller vouches that this program still is.
    if (programChanged) gl.glUseProgram(program_);
    // The single flag spares the scan over all uniforms on draws where no register changed.
    if (anyDirty_) {
        for (size_t i = 0; i < dirty_.size(); ++i) {
            if (dirty_[i] == 0) continue;
            dirty_[i] = 0;
            Upload(i);
        }
        anyDirty_ = false;
    }
    const GpuViewport& v = state.viewport;
    // An empty viewport counts as one pixel, which avoids a division by zero.
    float w = v.width != 0 ? static_cast<float>(v.width) : 1.0f;
    float h = v.height != 0 ? static_cast<float>(v.height) : 1.0f;
    // Clip space is two units wide, so 1 / width is half a pixel; the vertical step is 31/32 of a
    // half pixel, the other way. At 640 by 480 that is 0.0015625 and about -0.00202.
    if (pixelStep_ >= 0) gl.glUniform4f(pixelStep_, 1.0f / w, -(31.0f / 32.0f) / h, 0.0f, 0.0f);
}

// One vertex element in a form common to declarations and flexible formats, so that the matching
// code need not know which it came from.
struct Element {
    uint8_t type;
    uint8_t usage;
    uint8_t usageIndex;
    uint32_t offset;
};

// The elements of the draw's vertex layout.
std::vector<Element> LayoutOf(const GpuDeviceState& state) {
    std::vector<Element> out;
    // A declaration takes precedence; the flexible format is read only when there is none.
    if (state.declaration != nullptr) {
        for (const GpuVertexElement& e : state.declaration->Elements()) {
            if (e.stream == kGpuDeclEndStream) break;
            out.push_back(Element{e.type, e.usage, e.usageIndex, e.offset});
        }
        return out;
    }
    // The flexible format fixes the order, so offsets follow from which parts are present.
    // Position, normal, diffuse and one texture set lie at 0, 12, 24 and 28, and the vertex is 36
    // bytes long.
    uint32_t fvf = state.fvf, offset = 0;
    if ((fvf & kGpuFvfPositionMask) == kGpuFvfXyzRhw) {
        out.push_back(Element{kGpuDeclTypeFloat4, kGpuDeclUsagePosition, 0, 0});
        offset = 16;
    } else {
        out.push_back(Element{kGpuDeclTypeFloat3, kGpuDeclUsagePosition, 0, 0});
        offset = 12;
    }
    if ((fvf & kGpuFvfNormal) != 0) {
        out.push_back(Element{kGpuDeclTypeFloat3, kGpuDeclUsageNormal, 0, offset});
        offset += 12;
    }
    if ((fvf & kGpuFvfDiffuse) != 0) {
        out.push_back(Element{kGpuDeclTypeColour, kGpuDeclUsageColour, 0, offset});
        offset += 4;
    }
    // The specular colour is the same usage as the diffuse one, told apart by usage index 1.
    if ((fvf & kGpuFvfSpecular) != 0) {
        out.push_back(Element{kGpuDeclTypeColour, kGpuDeclUsageColour, 1, offset});
        offset += 4;
    }
    uint32_t sets = (fvf & kGpuFvfTexCountMask) >> kGpuFvfTexCountShift;
    for (uint32_t i = 0; i < sets; ++i, offset += 8)
        out.push_back(Element{kGpuDeclTypeFloat2, kGpuDeclUsageTexCoord, static_cast<uint8_t>(i), offset});
    return out;
}

void GlShaderProgram::SetUpAttributes(const GpuDeviceState& state, uint32_t stride, uint32_t base) {
    // Locations differ from program to program, so an array left on by an earlier draw could
    // otherwise be read with a stale pointer.
    for (GLuint i = 0; i < kMaxAttributes; ++i) gl.glDisableVertexAttribArray(i);
    std::vector<Element> layout = LayoutOf(state);
    auto size = static_cast<GLsizei>(stride);
    for (const GlAttribute& a : attributes_) {
        auto location = static_cast<GLuint>(a.location);
        const Element* found = nullptr;
        // The loop does not stop at a match, so if two elements share a usage and index, the last
        // one counts.
        for (const Element& e : layout)
            if (e.usage == a.usage && e.usageIndex == a.usageIndex) found = &e;
        if (found == nullptr) {
            // Missing colours read white, anything else (0, 0, 0, 1).
            if (a.usage == kGpuDeclUsageColour) {
                gl.glVertexAttrib4f(location, 1.0f, 1.0f, 1.0f, 1.0f);
            } else {
                gl.glVertexAttrib4f(location, 0.0f, 0.0f, 0.0f, 1.0f);
            }
            continue;
        }
        // With an array buffer bound, GL takes this pointer as a byte offset into the buffer.
        const void* at = reinterpret_cast<const void*>(static_cast<uintptr_t>(base + found->offset));
        gl.glEnableVertexAttribArray(location);
        switch (found->type) {
            case kGpuDeclTypeColour:
                // GL_BGRA swaps red and blue back from their order in memory: the colour
                // 0xFF336699, stored as 99 66 33 FF, arrives as (0.2, 0.4, 0.6, 1).
                gl.glVertexAttribPointer(location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, size, at);
                break;
            case kGpuDeclTypeUByte4:
                // Not normalised, so a byte of 200 reaches the shader as 200.0.
                gl.glVertexAttribPointer(location, 4, GL_UNSIGNED_BYTE, GL_FALSE, size, at);
                break;
            default:
                // The type code plus one is the number of floats, so code 2 reads three; the cap
                // keeps to GL's limit of four components.
                gl.glVertexAttribPointer(location, std::min<GLint>(found->type + 1, 4), GL_FLOAT, GL_FALSE, size, at);
                break;
        }
    }
}

}  // namespace

void GlShader_DetectDialect() {
    // Neither test source has a version line, so Prepare puts "#version 100" on top, and a driver
    // without ES support refuses it.
    const char* vertex = "attribute vec4 in_Position;\nvoid main() { gl_Position = in_Position; }\n";
    const char* fragment = "void main() { gl_FragColor = vec4(1.0); }\n";
    std::string error;
    bool es = true;
    // Stops at the first refusal, since one failing stage already decides for translation.
    for (int stage = 0; stage < 2 && es; ++stage) {
        GLuint shader = CompileStage(stage == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER,
                                     Prepare(stage == 0 ? vertex : fragment, stage == 0, false), &error);
        es = shader != 0;
        if (shader != 0) gl.glDeleteShader(shader);
    }
    g_dialect = es ? Dialect::Es : Dialect::Translated;
}

// Affects programs created from now on; existing ones keep the text they were compiled from.
void Gpu_ForceShaderTranslation(bool on) { g_forceTranslation = on; }

// May run the probe, so a context must be current unless the answer is already known or forced.
bool Gpu_ShaderSourcesTranslated() { return CurrentDialect() == Dialect::Translated; }

// Takes the dialect from `translate` alone, ignoring the probe and the force switch, so either
// form can be tried. `failedStage` and `error` are written only on failure.
bool GlShader_Check(const char* vertexSource, const char* fragmentSource, bool translate, GpuShaderStage* failedStage,
                    std::string* error) {
    GLuint vertex = CompileStage(GL_VERTEX_SHADER, Prepare(vertexSource, true, translate), error);
    if (vertex == 0) {
        *failedStage = GpuShaderStage::Vertex;
        return false;
    }
    GLuint fragment = CompileStage(GL_FRAGMENT_SHADER, Prepare(fragmentSource, false, translate), error);
    if (fragment == 0) {
        gl.glDeleteShader(vertex);
        *failedStage = GpuShaderStage::Fragment;
        return false;
    }
    GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vertex);
    gl.glAttachShader(program, fragment);
    gl.glLinkProgram(program);
    GLint linked = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == 0) {
        // As GlShader_Create reports a program that does not link.
        char log[2048] = "";
        gl.glGetProgramInfoLog(program, sizeof log, nullptr, log);
        *error = log[0] != 0 ? log : "the shader program did not link";
        *failedStage = GpuShaderStage::Vertex;
    }
    // Reached whether or not linking succeeded, so both outcomes free the same three objects.
    gl.glDeleteShader(vertex);
    gl.glDeleteShader(fragment);
    gl.glDeleteProgram(program);
    return linked != 0;
}

GpuShaderProgram* GlShader_Create(GpuDevice* device, const char* vertexSource, const char* fragmentSource,
                                  GpuShaderStage* failedStage, std::string* error) {
    bool translate = CurrentDialect() == Dialect::Translated;
    GLuint vertex = CompileStage(GL_VERTEX_SHADER, Prepare(vertexSource, true, translate), error);
    if (vertex == 0) {
        *failedStage = GpuShaderStage::Vertex;
        return nullptr;
    }
    GLuint fragment = CompileStage(GL_FRAGMENT_SHADER, Prepare(fragmentSource, false, translate), error);
    if (fragment == 0) {
        gl.glDeleteShader(vertex);
        *failedStage = GpuShaderStage::Fragment;
        return nullptr;
    }
    GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vertex);
    gl.glAttachShader(program, fragment);
    gl.glLinkProgram(program);
    // Attached shaders are only marked for deletion here; GL keeps them until the program itself
    // goes.
    gl.glDeleteShader(vertex);
    gl.glDeleteShader(fragment);
    auto* made = new GlShaderProgram(device, program);
    // A plain text search, so a mention in a comment counts too; it errs towards true.
    made->seesRowOrder = std::strstr(fragmentSource, "gl_FragCoord") != nullptr ||
                         std::strstr(fragmentSource, "gl_PointCoord") != nullptr ||
                         std::strstr(fragmentSource, "dFdy") != nullptr;
    if (!made->Build(error)) {
        // The object owns the GL program by now, so it is released instead of deleting the program
        // here.
        made->Release();
        *failedStage = GpuShaderStage::Vertex;
        return nullptr;
    }
    return made;
}

bool GlShader_SeesRowOrder(const GpuShaderProgram* program) {
    // The cast is unchecked: the program must come from GlShader_Create. The two functions below
    // rely on the same.
    return static_cast<const GlShaderProgram*>(program)->seesRowOrder;
}

void GlShader_Use(GpuShaderProgram* program, const GpuDeviceState& state, bool programChanged) {
    static_cast<GlShaderProgram*>(program)->Use(state, programChanged);
}

void GlShader_SetUpAttributes(GpuShaderProgram* program, const GpuDeviceState& state, uint32_t stride, uint32_t base) {
    static_cast<GlShaderProgram*>(program)->SetUpAttributes(state, stride, base);
}
