// The UI's shader: vertex colour times "_Color" times the texture, alpha
// blended, no depth. UI_CLIP_RECT discards outside "_ClipRect" (xMin, yMin,
// xMax, yMax in the canvas's space, where the vertices are given).
@shader "UI/Default"
@tags RenderType=Transparent Queue=Transparent
@keywords UI_CLIP_RECT
@keywords UI_ALPHACLIP
@property _MainTex texture white
@property _Color color 1 1 1 1
@property _ClipRect vector -32767 -32767 32767 32767
@common
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _ClipRect;
@pass "Default"
@blend SrcAlpha OneMinusSrcAlpha
@zwrite off
@ztest off
@cull off
@vertex
out vec4 v_color;
out vec2 v_uv;
out vec2 v_local;
out vec4 v_uv1;
void main() {
  gl_Position = rt_MVP * vec4(in_Position, 1.0);
  v_color = in_Color * _Color;
  v_uv = in_UV0.xy;
  v_local = in_Position.xy;
  v_uv1 = in_UV1;
}
@fragment
in vec4 v_color;
in vec2 v_uv;
in vec2 v_local;
in vec4 v_uv1;
layout(location = 0) out vec4 o_color;
void main() {
  vec4 c = texture(_MainTex, v_uv) * v_color;
#ifdef UI_CLIP_RECT
  if (v_local.x < _ClipRect.x || v_local.y < _ClipRect.y || v_local.x >= _ClipRect.z || v_local.y >= _ClipRect.w) discard;
#endif
#ifdef UI_ALPHACLIP
  if (c.a < 0.001) discard;
#endif
  o_color = c;
}
