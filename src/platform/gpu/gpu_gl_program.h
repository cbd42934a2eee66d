// The fixed-function pipeline of the device as one GLSL program: transforms (or
// screen positions), per-vertex lighting with up to eight lights and the material,
// Gouraud or flat colours, texture stage 0 (modulate, select, add), table (per
// pixel) and vertex fog, and the alpha test. The OpenGL device uploads the parts of
// its state that changed before each draw.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_gl_functions.h"

// What a draw's vertex format holds, as far as the program cares.
struct GlVertexInputs {
    bool screenSpace = false;  // positions are pixels with a reciprocal w
    bool diffuse = false;
    bool normal = false;
    bool tableFog = true;  // the device offers table fog (else its mode is ignored)
};

class GlFixedProgram {
public:
    // Makes the plain variant: false (and why) when the driver refuses the sources.
    bool Build(std::string* failure);
    void Destroy();
    // Takes over the variants another program built on the same context (the
    // start-up's probe), leaving it empty.
    void Adopt(GlFixedProgram& other);

    // Puts the variant for the draw in use and uploads what `changed`
    // (kGpuChanged* bits) says differs from what it last received.
    void Use(const GpuDeviceState& state, uint32_t changed, const GlVertexInputs& inputs, bool textured);
    // Another program was put in use: the next Use binds its variant again.
    void Unuse() { current_ = nullptr; }

private:
    struct Variant {
        uint32_t key = 0;
        GLuint program = 0;
        uint32_t stale = kGpuChangedAll;  // state groups changed while another variant was in use
        GlVertexInputs inputs;
        GLint transform = -1, world = -1, worldView = -1, normalMatrix = -1, viewport = -1;
        GLint ambient = -1, matDiffuse = -1, matAmbient = -1, matEmissive = -1, diffuseFromVertex = -1;
        GLint lightCount = -1, lightType = -1, lightDiffuse = -1, lightAmbient = -1, lightPosition = -1;
        GLint lightDirection = -1, lightAttenuation = -1, lightSpot = -1;
        GLint fogParams = -1, fogColour = -1, alphaRef = -1;
    };
    static constexpr uint32_t kPlainKey = 4u << 1 | 2u << 6;  // modulate colour, select alpha

    static uint32_t Key(const GpuDeviceState& state, const GlVertexInputs& inputs, bool textured);
    Variant* Find(uint32_t key, std::string* failure);

    std::vector<std::unique_ptr<Variant>> variants_;
    Variant* current_ = nullptr;
};
