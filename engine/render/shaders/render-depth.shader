// Depth only: used as a material (custom depth) and as a replacement shader,
// matched to a material's shader by its "RenderType" tag.
@shader "Hidden/Glazier/Render Depth"
@property _MainTex texture white
@property _Cutoff float 0.5
@common
uniform sampler2D _MainTex;
uniform float _Cutoff;
@subshader RenderType=Opaque
@pass "Depth"
@colormask 0
@vertex
void main() { gl_Position = rt_MVP * vec4(in_Position, 1.0); }
@fragment
void main() {}
@subshader RenderType=TransparentCutout
@pass "Depth"
@colormask 0
@vertex
out vec2 v_uv;
void main() {
  gl_Position = rt_MVP * vec4(in_Position, 1.0);
  v_uv = in_UV0.xy;
}
@fragment
in vec2 v_uv;
void main() {
  if (texture(_MainTex, v_uv).a < _Cutoff) discard;
}
