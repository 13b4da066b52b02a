#pragma once
// A text of the launcher window: a label's text, or what was typed into an
// input field. The window sets and reads texts only through this component.
#include "engine/core/Component.h"

#include <string>

namespace engine {
class Text;
}

namespace shell {

class LauncherText : public engine::Component {
 public:
  const char* TypeName() const override { return "LauncherText"; }
  std::string text;
  bool input = false;  // an input field: the player types into it

  // Sets the text and shows it.
  void Set(std::string v);
  // The Text graphic on the same element that draws this text, made on
  // first use and sized to the element's height.
  engine::Text* Shown();
};

// The window's own component types, by name for its template.
void RegisterLauncherComponents();

}  // namespace shell
