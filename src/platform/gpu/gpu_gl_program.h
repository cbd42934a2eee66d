// The fixed-function pipeline of the device as one GLSL program: transforms (or
// screen positions), per-vertex lighting with up to eight lights and the material,
// Gouraud or flat colours, texture stage 0 (modulate, select, add), table (per
// pixel) and vertex fog, and the alpha test. The OpenGL device uploads the parts of
// its state that changed before each draw.
#pragma once

#include <string>

#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_gl_functions.h"

// What a draw's vertex format holds, as far as the program cares.
struct GlVertexInputs {
    bool screenSpace = false;  // positions are pixels with a reciprocal w
    bool diffuse = false;
    bool normal = false;
};

class GlFixedProgram {
public:
    // False (and why) when the driver refuses the sources.
    bool Build(std::string* failure);
    void Destroy();
    GLuint Name() const { return program_; }

    // Uploads what `changed` (kGpuChanged* bits) says differs from the last upload.
    void Upload(const GpuDeviceState& state, uint32_t changed, const GlVertexInputs& inputs, bool textured);

private:
    GLint Location(const char* name) const;

    GLuint program_ = 0;
    GLint transform_ = -1, world_ = -1, worldView_ = -1, normalMatrix_ = -1, screenSpace_ = -1, viewport_ = -1;
    GLint lighting_ = -1, ambient_ = -1, matDiffuse_ = -1, matAmbient_ = -1, matEmissive_ = -1;
    GLint diffuseFromVertex_ = -1, lightCount_ = -1, lightType_ = -1, lightDiffuse_ = -1, lightAmbient_ = -1;
    GLint lightPosition_ = -1, lightDirection_ = -1, lightAttenuation_ = -1, lightSpot_ = -1;
    GLint fogMode_ = -1, fogFunc_ = -1, fogParams_ = -1, fogColour_ = -1, fogW_ = -1, fogRange_ = -1;
    GLint flat_ = -1, hasTexture_ = -1, ops_ = -1, args_ = -1, alphaFunc_ = -1, alphaRef_ = -1;
    GlVertexInputs inputs_;
    bool textured_ = false;
};
