/*
 * Keeps a launcher text's string and passes it to a Text graphic on the same object. Set stores
 * the string before it asks Shown for the graphic, so a graphic made during that call already
 * starts with the new value. RegisterLauncherComponents enters the component in the registry by
 * name, together with the two fields a template can fill.
 */
#include "shell/launch/window/LauncherText.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/text/Text.h"
#include "shell/ui/BriskButton.h"

#include <algorithm>

namespace shell {

void LauncherText::Set(std::string v) {
  text = std::move(v);
  if (engine::Text* t = Shown()) t->set_text(text);
}

engine::Text* LauncherText::Shown() {
  engine::GameObject* go = gameObject();
  if (!go) return nullptr;
  // A Text that is already there is returned as it is: its font size and alignment stay, and the
  // stored string is not written into it here, only by Set.
  if (auto* t = go->GetComponent<engine::Text>()) return t;
  auto* t = go->AddComponent<engine::Text>();
  float height = 24;
  if (auto* rt = go->GetComponent<engine::RectTransform>()) height = rt->sizeDelta().y;
  // Six tenths of the height, truncated and held to 12..28: the fallback height 24 gives 14, a
  // height of 30 gives 18, and 100 stops at 28.
  t->set_fontSize(std::clamp(static_cast<int>(height * 0.6f), 12, 28));
  t->set_alignment(engine::TextAnchor::MiddleCenter);
  t->set_verticalOverflow(engine::VerticalWrapMode::Overflow);
  t->set_text(text);
  return t;
}

void RegisterLauncherComponents() {
  engine::RegisterUiComponents();
  shell::RegisterUiComponents();
  // Makes a repeated call harmless for this type: once the name is found, it is not registered
  // again.
  if (engine::ComponentRegistry::Find("LauncherText")) return;
  engine::ComponentRegistry::Register<LauncherText>("LauncherText")
      .Field("text", &LauncherText::text)
      .Field("input", &LauncherText::input);
}

}  // namespace shell
