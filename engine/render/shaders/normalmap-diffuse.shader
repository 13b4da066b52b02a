// Lit diffuse for meshes that keep normals and tangents (the normal map is not sampled yet).
@shader "Glazier/Normalmap/Diffuse"
@tags RenderType=Opaque Queue=Geometry
@keywords SHADER_QUALITY_LOW SHADER_QUALITY_MEDIUM SHADER_QUALITY_HIGH
@keywords OPTIMIZE_ON
@keywords LIGHTMAP_ON
@property _MainTex texture white
@property _Color color 1 1 1 1
@property _LightMap texture white
@property _LightmapST vector 1 1 0 0
@common
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform sampler2D _LightMap;
uniform vec4 _LightmapST;
uniform vec4 _MainLightDir;
uniform vec4 _MainLightCol;
@pass "Base"
@vertex
out vec2 v_uv;
out vec2 v_lm;
out vec3 v_normal;
void main() {
  gl_Position = rt_MVP * vec4(in_Position, 1.0);
  v_uv = in_UV0.xy;
  v_lm = in_UV1.xy * _LightmapST.xy + _LightmapST.zw;
  v_normal = mat3(rt_Model) * in_Normal;
}
@fragment
in vec2 v_uv;
in vec2 v_lm;
in vec3 v_normal;
layout(location = 0) out vec4 o_color;
void main() {
  vec4 albedo = texture(_MainTex, v_uv) * _Color;
#ifdef LIGHTMAP_ON
  vec3 light = texture(_LightMap, v_lm).rgb * 2.0;
#else
  float ndl = max(dot(normalize(v_normal), -normalize(_MainLightDir.xyz)), 0.0);
#ifdef SHADER_QUALITY_LOW
  vec3 light = _MainLightCol.rgb * ndl + vec3(0.4);
#else
  vec3 light = _MainLightCol.rgb * ndl + vec3(0.3);
#endif
#endif
  o_color = vec4(albedo.rgb * light, albedo.a);
}
