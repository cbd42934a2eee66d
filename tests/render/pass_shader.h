// The GLSL ES pair that draws each vertex where the world-view-projection matrix
// puts it, in its colour times the base texture: the shader tests' plain program.
#pragma once

constexpr const char* kPassVertex = R"(attribute vec3 in_Position;
attribute vec4 in_Colour;
attribute vec2 in_TextureCoord;
varying vec2 v_vTexcoord;
varying vec4 v_vColour;
uniform mat4 qx_Matrices[5];
void main() {
    gl_Position = qx_Matrices[4] * vec4(in_Position, 1.0);
    v_vColour = in_Colour;
    v_vTexcoord = in_TextureCoord;
}
)";

constexpr const char* kPassFragment = R"(precision mediump float;
varying vec2 v_vTexcoord;
varying vec4 v_vColour;
uniform sampler2D qx_BaseTexture;
void main() {
    gl_FragColor = v_vColour * texture2D(qx_BaseTexture, v_vTexcoord);
}
)";
