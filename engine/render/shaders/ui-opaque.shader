// Opaque UI picture; GRAY_ON shows it in grey (luma in every channel).
@shader "Glazier/UI/Opaque"
@tags RenderType=Opaque Queue=Geometry
@keywords GRAY_ON
@property _MainTex texture white
@common
uniform sampler2D _MainTex;
@pass "Base"
@cull off
@vertex
out vec2 v_uv;
void main() {
  gl_Position = rt_MVP * vec4(in_Position, 1.0);
  v_uv = in_UV0.xy;
}
@fragment
in vec2 v_uv;
layout(location = 0) out vec4 o_color;
void main() {
  vec4 c = texture(_MainTex, v_uv);
#ifdef GRAY_ON
  float l = dot(c.rgb, vec3(0.299, 0.587, 0.114));
  c.rgb = vec3(l);
#endif
  o_color = vec4(c.rgb, 1.0);
}
