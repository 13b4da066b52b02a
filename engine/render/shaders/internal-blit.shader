// A straight copy of "_MainTex" over the target, drawn with the full-screen
// triangle (-1,-1), (-1,3), (3,-1): position goes through unchanged and the
// uv is derived from it.
@shader "Hidden/Glazier/Internal-Blit"
@tags RenderType=Opaque
@property _MainTex texture white
@common
uniform sampler2D _MainTex;
@pass "Copy"
@zwrite off
@ztest off
@cull off
@vertex
out vec2 v_uv;
void main() {
  gl_Position = vec4(in_Position.xy, 0.0, 1.0);
  v_uv = in_Position.xy * 0.5 + 0.5;
}
@fragment
in vec2 v_uv;
layout(location = 0) out vec4 o_color;
void main() { o_color = texture(_MainTex, v_uv); }
