#include "shell/launch/window/LauncherText.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/ui/UiComponents.h"
#include "shell/ui/BriskButton.h"

namespace shell {

void RegisterLauncherComponents() {
  engine::RegisterUiComponents();
  shell::RegisterUiComponents();
  if (engine::ComponentRegistry::Find("LauncherText")) return;
  engine::ComponentRegistry::Register<LauncherText>("LauncherText")
      .Field("text", &LauncherText::text)
      .Field("input", &LauncherText::input);
}

}  // namespace shell
