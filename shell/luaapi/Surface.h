/*
 * Declares the entry point that fills a Lua binding context, the Bind functions it is made of, and
 * three functions that turn the result into text. A binding takes effect only when Register calls
 * it, and the order of those calls is what counts, not the order of the declarations here. The
 * text functions each build a fresh context and run Register on it, so a newly called binding
 * shows up in the listings without further work.
 */
#pragma once
// Registers everything the scripts reach: the engine types, then the
// shell's classes, bases before derived classes.
#include "lua/bind/Class.h"
#include "lua/bind/Context.h"

#include <ostream>
#include <string>
#include <vector>

namespace shell {
// A forward declaration is enough because GameUtils is only named as a template argument of a
// reference below; this keeps its header out of the files that include this one.
class GameUtils;
}

namespace shell::luaapi {

// Runs once for each context, and ApiLines, PrintApi and ApiMarkdown each create one. It may
// therefore run several times in a process, so whatever it calls, including the component
// registrations by name, has to tolerate being repeated.
void Register(lua::bind::Context& context);

void BindOperatingSystem(const lua::bind::Namespace& ns);
void BindAssetDataPath(const lua::bind::Namespace& ns);
void BindPassCertificate(const lua::bind::Namespace& ns);
void BindAssetsList(const lua::bind::Namespace& ns);
void BindSDKBase(const lua::bind::Namespace& ns);
// Called after BindSDKBase, because the MsdkApi property hands out and accepts that class.
void BindSDKManager(const lua::bind::Namespace& ns);
void BindHotFixManager(const lua::bind::Namespace& ns);
void BindTotalManager(const lua::bind::Namespace& ns);
void BindSceneBehaviour(const lua::bind::Namespace& ns);
void BindGameUtils(const lua::bind::Namespace& ns);
void BindServerConfig(const lua::bind::Namespace& ns);
void BindHotFixWindow(const lua::bind::Namespace& ns);
void BindClientSocket(const lua::bind::Namespace& ns);
void BindDownLoaderState(const lua::bind::Namespace& ns);
void BindDownLoader(const lua::bind::Namespace& ns);
void BindABTemporary(const lua::bind::Namespace& ns);
void BindABDownLoader(const lua::bind::Namespace& ns);
void BindABDLManager(const lua::bind::Namespace& ns);
void BindPostWebRequest(const lua::bind::Namespace& ns);
// Takes the whole context, not a namespace, unlike the other Bind functions.
void BindEventUtils(lua::bind::Context& context);
void BindFPS(const lua::bind::Namespace& ns);
void BindLuaMemoryLeakCheckerUtils(const lua::bind::Namespace& ns);
void BindRealTimeBase(const lua::bind::Namespace& ns);
void BindGCloudVoiceManager(const lua::bind::Namespace& ns);
void BindTweener(const lua::bind::Namespace& ns);
void BindLuaUIUtils(const lua::bind::Namespace& ns);
void BindPointerEventData(const lua::bind::Namespace& ns);
void BindEventSystem(const lua::bind::Namespace& ns);
void BindUIEventListener(const lua::bind::Namespace& ns);
// Register passes the "Brisk.UI" namespace here, so the class is not a plain global.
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
void BindMask(const lua::bind::Namespace& ns);
void BindContentSizeFitter(const lua::bind::Namespace& ns);
void BindLayout(const lua::bind::Namespace& ns);
// Called before the slider and scrollbar bindings, which name Selectable as their base.
void BindSelectable(const lua::bind::Namespace& ns);
void BindToggle(const lua::bind::Namespace& ns);
// Called before BindToggle, although it is declared after it.
void BindToggleGroup(const lua::bind::Namespace& ns);
void BindSlider(const lua::bind::Namespace& ns);
void BindScrollbar(const lua::bind::Namespace& ns);
void BindScrollRect(const lua::bind::Namespace& ns);
void BindDropdown(const lua::bind::Namespace& ns);
void BindInputField(const lua::bind::Namespace& ns);
void BindText(const lua::bind::Namespace& ns);
// Added to the GameUtils class by BindGameUtils.
void BindGameUtilsGeneral(lua::bind::ClassBuilder<shell::GameUtils>& c);
void BindAudioClip(const lua::bind::Namespace& ns);
void BindBundleAssets(const lua::bind::Namespace& ns);  // after AudioClip, AnimationClip and NavMesh
void BindMicrophone(const lua::bind::Namespace& ns);
void BindAnimationClip(const lua::bind::Namespace& ns);
void BindAnimationState(const lua::bind::Namespace& ns);
void BindAnimation(const lua::bind::Namespace& ns);
void BindLuaUtils(const lua::bind::Namespace& ns);
void BindRaycastHit(const lua::bind::Namespace& ns);
void BindCollider(const lua::bind::Namespace& ns);
void BindRigidbody(const lua::bind::Namespace& ns);
void BindPhysics(const lua::bind::Namespace& ns);
void BindTablePhysical(const lua::bind::Namespace& ns);
void BindTableTrigger(const lua::bind::Namespace& ns);
void BindTableDestruction(const lua::bind::Namespace& ns);
// The parameter name marks the functions that Register gives the "Glazier" namespace; scripts
// reach those classes with that prefix.
void BindRagdoll(const lua::bind::Namespace& glazier);
void BindNavMesh(const lua::bind::Namespace& ns);
void BindTexture(const lua::bind::Namespace& ns);
void BindGraphicsSetup(const lua::bind::Namespace& glazier);
void BindShaderCache(const lua::bind::Namespace& glazier);
// Receives the global namespace, since scripts use this class by its bare name.
void BindGraphicsManager(const lua::bind::Namespace& ns);

// The script API, generated from a live registration: every name with its
// kind, signature and meaning ("<name> <kind> | <signature> | <meaning>").
std::vector<std::string> ApiLines();
// `rtshell --list-api [CLASS]`: the lines of one class (or namespace), or
// all when cls is empty. Returns false when no name starts with cls.
bool PrintApi(std::ostream& out, const std::string& cls);
// docs/script-api.md, grouped by class.
std::string ApiMarkdown();

}  // namespace shell::luaapi
