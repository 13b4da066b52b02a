#include "shell/luaapi/Surface.h"

#include "lua/engine/Engine.h"

namespace shell::luaapi {

void Register(lua::bind::Context& context) {
  lua::bindings::Register(context);
  auto g = context.Global();
  BindOperatingSystem(g);
  BindPassCertificate(g);
  BindAssetDataPath(g);
  BindAssetsList(g);
  BindSDKBase(g);
  BindSDKManager(g);
  BindTotalManager(g);
  BindSceneBehaviour(g);
  BindGameUtils(g);
  BindServerConfig(g);
  BindClientSocket(g);
  BindTweener(g);
  BindLuaUIUtils(g);
  BindRectTransform(g);
  BindCanvas(g);
  BindCanvasGroup(g);
  BindGraphic(g);
  BindImage(g);
  BindRawImage(g);
  BindPointerEventData(g);
  BindEventSystem(g);
  BindUIEventListener(g);
  BindBriskButton(context.Namespace("Brisk.UI"));
  BindExtensionMethod(g);
  BindRtEngineExtensions(g);
  BindRtEngineObjectExtention(g);
}

}  // namespace shell::luaapi
