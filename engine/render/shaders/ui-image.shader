// A UI image drawn into a render texture: "_MainTex" times "_Color", alpha-blended.
@shader "Hidden/Glazier/UI/Image"
@tags RenderType=Transparent Queue=Transparent
@property _MainTex texture white
@property _Color color 1 1 1 1
@common
uniform sampler2D _MainTex;
uniform vec4 _Color;
@pass "Base"
@blend SrcAlpha OneMinusSrcAlpha
@zwrite off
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
void main() { o_color = texture(_MainTex, v_uv) * _Color; }
