// Character shader: blending from "_SrcBlend"/"_DstBlend"; "_Mode" 0 opaque, 1 cutout only.
@shader "Glazier/Role/Matcap"
@tags RenderType=Opaque Queue=Geometry
@keywords SHADER_QUALITY_LOW SHADER_QUALITY_MEDIUM SHADER_QUALITY_HIGH
@property _MainTex texture white
@property _Color color 1 1 1 1
@property _Mode int 0
@property _SrcBlend int 1
@property _DstBlend int 0
@property _Cutoff float 0.5
@common
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform int _Mode;
uniform float _Cutoff;
uniform vec4 _MainLightDir;
uniform vec4 _MainLightCol;
@pass "Base"
@blend [_SrcBlend] [_DstBlend]
@vertex
out vec2 v_uv;
out vec3 v_normal;
void main() {
  gl_Position = rt_MVP * vec4(in_Position, 1.0);
  v_uv = in_UV0.xy;
  v_normal = mat3(rt_Model) * in_Normal;
}
@fragment
in vec2 v_uv;
in vec3 v_normal;
layout(location = 0) out vec4 o_color;
void main() {
  vec4 albedo = texture(_MainTex, v_uv) * _Color;
  if (_Mode == 1 && albedo.a < _Cutoff) discard;
  float ndl = max(dot(normalize(v_normal), -normalize(_MainLightDir.xyz)), 0.0);
  o_color = vec4(albedo.rgb * (_MainLightCol.rgb * ndl + vec3(0.3)), albedo.a);
}
