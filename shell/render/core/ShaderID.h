/*
 * Turns shader property names into integer ids held in static fields, so rendering code can pass
 * an id instead of looking a string up at each use. DistortManager takes the id of its screen copy
 * from here, while RenderManager.cpp interns _CustomDepthTex and _SceneTex for itself.
 */
#pragma once
// Property ids of the library's shader properties, interned once.
#include "engine/render/ShaderProperties.h"

namespace Glazier {

// Static inline gives the whole program one copy of each id, however many sources include the
// header. A static object defined below the include in the same source finds the ids ready. The
// string is what has to match the shader and the field name serves C++ code alone, so a field can
// be renamed freely, but a string only together with the shaders that use it.
struct ShaderID {
  static inline const int Color = engine::PropertyToID("_Color");
  static inline const int RimColor = engine::PropertyToID("_RimColor");
  static inline const int MainTex = engine::PropertyToID("_MainTex");
  static inline const int MainTexST = engine::PropertyToID("_MainTex_ST");
  static inline const int AlphaTex = engine::PropertyToID("_AlphaTex");
  static inline const int Cutoff = engine::PropertyToID("_Cutoff");
  static inline const int IllumColor = engine::PropertyToID("_IllumColor");
  static inline const int LightMap = engine::PropertyToID("_LightMap");
  static inline const int MainLightDir = engine::PropertyToID("_MainLightDir");
  static inline const int MainLightCol = engine::PropertyToID("_MainLightCol");
  static inline const int FogHeight = engine::PropertyToID("_FogHeight");
  static inline const int Wind = engine::PropertyToID("_Wind");
  static inline const int GrassNoiseTex = engine::PropertyToID("_GrassNoiseTex");
  static inline const int GrassNoise = engine::PropertyToID("_GrassNoise");
  static inline const int RainParam = engine::PropertyToID("_RainParam");
  static inline const int RainNoise = engine::PropertyToID("_RainNoise");
  static inline const int RainColor = engine::PropertyToID("_RainColor");
  static inline const int RainLightningColor = engine::PropertyToID("_RainLightningColor");
  static inline const int RolePos = engine::PropertyToID("_RolePos");
  static inline const int DisplaceParam = engine::PropertyToID("_DisplaceParam");
  static inline const int DisplaceTex = engine::PropertyToID("_DisplaceTex");
  // Names a temporary target: DistortManager creates its half-size copy under this id, blits the
  // screen into it and binds it to _SceneTex. The three calls meet on one texture only because
  // they share this id.
  static inline const int ScreenCopy = engine::PropertyToID("_ScreenCopyTexture");
  static inline const int ReflectionTex = engine::PropertyToID("_ReflectionTex");
  static inline const int GrassCutterTex = engine::PropertyToID("_GrassCutterTex");
  static inline const int GrassCutterParam = engine::PropertyToID("_GrassCutterParam");
  static inline const int GrassCutterHeight = engine::PropertyToID("_GrassCutterHeight");
  static inline const int ShadowTex = engine::PropertyToID("_ShadowTex");
  static inline const int ShadowMatrix = engine::PropertyToID("_ShadowMatrix");
  static inline const int ShadowParam = engine::PropertyToID("_ShadowParam");
  static inline const int ColorBuffer = engine::PropertyToID("_ColorBuffer");
  static inline const int Skybox = engine::PropertyToID("_Skybox");
  static inline const int SunPosition = engine::PropertyToID("_SunPosition");
  static inline const int SunColor = engine::PropertyToID("_SunColor");
  static inline const int BlurRadius4 = engine::PropertyToID("_BlurRadius4");
  static inline const int BloomTex = engine::PropertyToID("_BloomTex");
  static inline const int BaseTex = engine::PropertyToID("_BaseTex");
  static inline const int Threshold = engine::PropertyToID("_Threshold");
  static inline const int SampleScale = engine::PropertyToID("_SampleScale");
  static inline const int BloomParam = engine::PropertyToID("_BloomParam");
  static inline const int LutTex = engine::PropertyToID("_LutTex");
  static inline const int LutParam = engine::PropertyToID("_LutParam");
  static inline const int VignettingIntensity = engine::PropertyToID("_VignettingIntensity");
  static inline const int Saturation = engine::PropertyToID("_Saturation");
  static inline const int RadialBlurParam = engine::PropertyToID("_RadialBlurParam");
  static inline const int Flash = engine::PropertyToID("_Flash");
  static inline const int Disslove = engine::PropertyToID("_Disslove");
  static inline const int WaveScale = engine::PropertyToID("_WaveScale");
  static inline const int WaveSpeed = engine::PropertyToID("WaveSpeed");
  static inline const int ReflDistort = engine::PropertyToID("_ReflDistort");
  static inline const int RefrDistort = engine::PropertyToID("_RefrDistort");
  // C++ code uses the spelling MinRefracion, while shaders see the property as _MinRefraction.
  static inline const int MinRefracion = engine::PropertyToID("_MinRefraction");
};

}  // namespace Glazier
