#include "shell/luaapi/Surface.h"

#include "engine/anim/Animation.h"
#include "engine/nav/NavMeshAgent.h"
#include "lua/engine/Engine.h"
#include "shell/physics/TableComponents.h"
#include "shell/render/core/GlazierComponents.h"

#include <map>
#include <set>
#include <sstream>

namespace shell::luaapi {

void Register(lua::bind::Context& context) {
  lua::engine::Register(context);
  auto g = context.Global();
  BindOperatingSystem(g);
  BindPassCertificate(g);
  BindAssetDataPath(g);
  BindAssetsList(g);
  BindSDKBase(g);
  BindSDKManager(g);
  BindHotFixManager(g);
  BindTotalManager(g);
  BindSceneBehaviour(g);
  BindAudioClip(g);
  BindMicrophone(g);
  BindAnimationClip(g);
  BindAnimationState(g);
  BindAnimation(g);
  engine::anim::RegisterAnimComponents();  // AddComponent by name
  BindGameUtils(g);
  BindCollider(g);
  BindRigidbody(g);
  BindRaycastHit(g);
  BindPhysics(g);
  BindNavMesh(g);
  BindBundleAssets(g);
  BindTexture(g);
  BindLuaUtils(g);
  BindTablePhysical(g);
  BindTableTrigger(g);
  BindTableDestruction(g);
  BindRagdoll(context.Namespace("Glazier"));
  BindGraphicsSetup(context.Namespace("Glazier"));
  BindShaderCache(context.Namespace("Glazier"));
  // Listed without the library's namespace: scripts call the global name.
  BindGraphicsManager(g);
  Glazier::RegisterGlazierComponents();  // AddComponent by name
  shell::RegisterTableComponents();      // AddComponent by name
  engine::nav::RegisterNavComponents();
  BindServerConfig(g);
  BindHotFixWindow(g);
  BindClientSocket(g);
  BindDownLoaderState(g);
  BindDownLoader(g);
  BindABTemporary(g);
  BindABDownLoader(g);
  BindABDLManager(g);
  BindPostWebRequest(g);
  BindEventUtils(context);
  BindFPS(g);
  BindLuaMemoryLeakCheckerUtils(g);
  BindRealTimeBase(g);
  BindGCloudVoiceManager(g);
  BindTweener(g);
  BindLuaUIUtils(g);
  BindRectTransform(g);
  BindCanvas(g);
  BindCanvasGroup(g);
  BindGraphic(g);
  BindImage(g);
  BindRawImage(g);
  BindMask(g);
  BindContentSizeFitter(g);
  BindLayout(g);
  BindSelectable(g);
  BindToggleGroup(g);
  BindToggle(g);
  BindSlider(g);
  BindScrollbar(g);
  BindScrollRect(g);
  BindDropdown(g);
  BindInputField(g);
  BindText(g);
  BindPointerEventData(g);
  BindEventSystem(g);
  BindUIEventListener(g);
  BindBriskButton(context.Namespace("Brisk.UI"));
  BindExtensionMethod(g);
  BindRtEngineExtensions(g);
  BindRtEngineObjectExtention(g);
}

namespace {

std::vector<lua::engine::ApiEntry> Entries() {
  lua::bind::Context context;
  Register(context);
  return lua::engine::DocumentedSurface(context);
}

// The class (or namespace, or enum) a name belongs to: "Glazier.RoleVision"
// for "Glazier.RoleVision.FadeIn"; a head line ("X class") is its own.
std::string Owner(const lua::engine::ApiEntry& e, const std::set<std::string>& heads) {
  if (heads.count(e.name)) return e.name;
  std::string n = e.name;
  if (n.ends_with("()")) return n.substr(0, n.size() - 2);
  std::size_t dot = n.rfind('.');
  return dot == std::string::npos ? n : n.substr(0, dot);
}

bool IsHead(const std::string& kind) { return kind == "class" || kind == "enum" || kind == "namespace"; }

std::string Cell(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::vector<std::string> ApiLines() {
  std::vector<std::string> out;
  for (const auto& e : Entries()) out.push_back(e.Line());
  return out;
}

bool PrintApi(std::ostream& out, const std::string& cls) {
  auto entries = Entries();
  std::set<std::string> heads;
  for (const auto& e : entries)
    if (IsHead(e.kind)) heads.insert(e.name);
  bool any = false;
  for (const auto& e : entries) {
    if (!cls.empty() && Owner(e, heads) != cls) continue;
    out << e.Line() << "\n";
    any = true;
  }
  return any;
}

std::string ApiMarkdown() {
  lua::bind::Context context;
  Register(context);
  auto entries = lua::engine::DocumentedSurface(context);
  std::set<std::string> heads;
  for (const auto& e : entries)
    if (IsHead(e.kind)) heads.insert(e.name);
  std::map<std::string, std::vector<const lua::engine::ApiEntry*>> members;
  std::map<std::string, const lua::engine::ApiEntry*> head;
  for (const auto& e : entries) {
    if (IsHead(e.kind)) {
      head[e.name] = &e;
    } else {
      members[Owner(e, heads)].push_back(&e);
    }
  }
  std::ostringstream md;
  md << "# Script API\n\n"
        "Every class, enum and function the Lua scripts reach, generated from the live registration\n"
        "(the signatures and meanings live next to each binding, in `lua/engine/` and `shell/luaapi/`).\n"
        "Do not edit by hand: after a binding change run\n\n"
        "    RT_WRITE_API=1 build/main/tests/shell/luaapi/test_shell_luaapi\n\n"
        "which rewrites this file, `lua/surface.txt` and `shell/luaapi/surface.txt`; the tests fail\n"
        "while any of the three differs from the registration. `rtshell --list-api [CLASS]` prints\n"
        "the same lines.\n\n"
        "Notation: `Class.Member(...)` is called with a dot, `obj:Member(...)` with a colon. `x?` may be\n"
        "nil, `= v` is the default of an argument left out, `-> (a, b)` are several results (out\n"
        "parameters come back as extra results). `integer` refuses a number with a fraction\n"
        "(\"number has no integer representation\"); `int64` is an exact 64-bit integer; `string` for\n"
        "bytes is a binary-safe Lua string. Lists and arrays the shell hands out (`StringList`,\n"
        "`ObjectList`) are **0-based**; a Lua table passed where a list is expected is a 1-based\n"
        "sequence. Enumerations are plain integers. How the host starts the scripts: "
        "[the Launch contract](launch-contract.md).\n";
  for (const auto& [name, h] : head) {
    md << "\n## " << name << "\n\n";
    if (!h->meaning.empty()) md << h->meaning << ".\n\n";
    const lua::bind::ClassInfo* info = context.ClassByName(name);
    if (info && info->base) md << "Inherits the members of `" << info->base->name << "`.\n\n";
    std::vector<const lua::engine::ApiEntry*> own;
    for (const auto* e : members[name]) {
      // Inherited members are listed once, with their class.
      std::string member = e->name.substr(name.size());
      if (info && info->base && !member.empty() && member[0] == '.') {
        const std::string m = member.substr(1);
        if (!info->own.count("m:" + m) && !info->own.count("s:" + m) && !info->own.count("t:" + m)) continue;
      }
      own.push_back(e);
    }
    if (own.empty()) continue;
    md << "| Member | Kind | Signature | Meaning |\n|---|---|---|---|\n";
    for (const auto* e : own) {
      std::string member = e->name.substr(name.size());
      if (member.empty() || member == "()")
        member = name + "(...)";
      else
        member = member.substr(1);
      md << "| `" << Cell(member) << "` | " << e->kind << " | "
         << (e->signature.empty() ? "" : "`" + Cell(e->signature) + "`") << " | " << Cell(e->meaning) << " |\n";
    }
  }
  return md.str();
}

}  // namespace shell::luaapi
