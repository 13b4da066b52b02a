#pragma once
// A shader as the project writes it: one text file of directives and GLSL.
//
//   @shader "UI/Default"
//   @tags RenderType=Transparent Queue=3000
//   @keywords SHADER_QUALITY_LOW SHADER_QUALITY_MEDIUM SHADER_QUALITY_HIGH   (one declared set)
//   @property _Color color 1 1 1 1        (float, int, vector, color, texture <white|black|gray|bump>)
//   @common ... GLSL shared by every stage of every pass
//   @subshader RenderType=Opaque          (optional; tags of the passes that follow)
//   @pass "Name"
//   @blend [_SrcBlend] [_DstBlend] | @blend SrcAlpha OneMinusSrcAlpha | @blend off
//   @zwrite on|off   @ztest LEqual|Always|...|off   @cull back|front|off
//   @colormask RGBA|0   @offset <factor> <units>
//   @stencil ref <n> comp <func> pass <op>   (UI masks)
//   @vertex ... GLSL   @fragment ... GLSL
//
// Keywords become #define lines ahead of the stage text; a variant is the
// set of keywords in force, one per declared set at most.
#include "engine/render/RenderTypes.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace engine::render {

enum class ShaderPropertyKind : std::uint8_t { Float, Int, Vector, Color, Texture, Matrix };

struct ShaderProperty {
  std::string name;
  ShaderPropertyKind kind = ShaderPropertyKind::Float;
  Vector4 value;            // numbers: x (float, int) or all four
  std::string textureName;  // textures: "white", "black", "gray", "bump"
};

// A pass's fixed-function state; blend factors may name int properties.
struct PassState {
  RenderState state;
  int srcBlendProperty = 0, dstBlendProperty = 0;  // property ids, 0 = fixed
};

struct ShaderPass {
  std::string name;
  PassState state;
  std::string vertex, fragment;          // stage bodies (after @common)
  int vertexLine = 1, fragmentLine = 1;  // first line in the file, for messages
};

struct SubShader {
  std::map<std::string, std::string> tags;  // e.g. RenderType
  std::vector<ShaderPass> passes;
};

struct ShaderSource {
  std::string name;
  std::string origin;  // file name, for messages
  std::map<std::string, std::string> tags;
  int queue = 2000;
  std::vector<std::vector<std::string>> keywordSets;
  std::vector<ShaderProperty> properties;
  std::string common;
  int commonLine = 1;
  std::vector<SubShader> subShaders;  // at least one

  const ShaderProperty* FindProperty(std::string_view n) const;
  std::string Tag(std::string_view key) const;  // sub-shader 0 first, then the shader's
};

// Parses a shader file; throws std::runtime_error naming origin and line.
ShaderSource ParseShaderSource(std::string_view text, std::string origin);

// The pass's state with property-named blend factors read from the uniforms
// (missing or unknown numbers keep the pass's fixed factor).
RenderState ResolvePassState(const PassState& pass, const UniformSource& uniforms);

// The full GLSL of one stage of one variant: version line, keyword defines,
// the stage define (VERTEX or FRAGMENT), the prelude (vertex attributes at
// their locations: in_Position, in_Normal, in_Tangent, in_Color, in_UV0..3;
// built-in matrices rt_Model, rt_View, rt_Projection, rt_MVP), common text,
// stage text.
std::string StageText(const ShaderSource& s, const ShaderPass& p, bool vertex,
                      const std::vector<std::string>& keywords);

// The shaders built into the application (the repo's engine/render/shaders
// folder, embedded at build time), by name.
const std::vector<ShaderSource>& BuiltinShaders();

// The keywords of `wanted` the shader declares, sorted and without repeats:
// the variant's identity.
std::vector<std::string> VariantKeywords(const ShaderSource& s, const std::vector<std::string>& wanted);

}  // namespace engine::render
