#pragma once
// Registers everything the scripts reach: the engine types, then the
// shell's classes, bases before derived classes.
#include "lua/bind/Context.h"
#include "lua/bind/Class.h"

namespace shell::luaapi {

void Register(lua::bind::Context& context);

void BindOperatingSystem(const lua::bind::Namespace& ns);
void BindAssetDataPath(const lua::bind::Namespace& ns);
void BindPassCertificate(const lua::bind::Namespace& ns);
void BindAssetsList(const lua::bind::Namespace& ns);
void BindSDKBase(const lua::bind::Namespace& ns);
void BindSDKManager(const lua::bind::Namespace& ns);
void BindTotalManager(const lua::bind::Namespace& ns);
void BindSceneBehaviour(const lua::bind::Namespace& ns);
void BindGameUtils(const lua::bind::Namespace& ns);
void BindServerConfig(const lua::bind::Namespace& ns);
void BindClientSocket(const lua::bind::Namespace& ns);
void BindTweener(const lua::bind::Namespace& ns);
void BindLuaUIUtils(const lua::bind::Namespace& ns);
void BindPointerEventData(const lua::bind::Namespace& ns);
void BindEventSystem(const lua::bind::Namespace& ns);
void BindUIEventListener(const lua::bind::Namespace& ns);
void BindBriskButton(const lua::bind::Namespace& ns);
void BindExtensionMethod(const lua::bind::Namespace& ns);
void BindRtEngineExtensions(const lua::bind::Namespace& ns);
void BindRtEngineObjectExtention(const lua::bind::Namespace& ns);
void BindCanvasGroup(const lua::bind::Namespace& ns);
void BindCanvas(const lua::bind::Namespace& ns);
void BindRectTransform(const lua::bind::Namespace& ns);
void BindGraphic(const lua::bind::Namespace& ns);
void BindImage(const lua::bind::Namespace& ns);
void BindRawImage(const lua::bind::Namespace& ns);

}  // namespace shell::luaapi
