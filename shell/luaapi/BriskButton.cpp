#include "lua/engine/Types.h"
#include "shell/ui/BriskButton.h"

#include "shell/luaapi/Surface.h"

namespace shell::luaapi {

void BindBriskButton(const lua::bind::Namespace& ns) {
  using Brisk::UI::BriskButton;
  using Event = BriskButton::BriskButtonEvent;
  ns.Class<Event>("BriskButtonEvent")
      .Constructor([] { return std::make_shared<Event>(); })
      .Method("AddListener", [](Event& e, std::function<void(BriskButton*)> fn) { return e.AddListener(std::move(fn)); })
      .Method("RemoveListener", [](Event& e, int id) { e.RemoveListener(id); })
      .Method("RemoveAllListeners", &Event::RemoveAllListeners)
      .Method("Invoke", [](const Event& e, BriskButton* b) { e.Invoke(b); });
  ns.Class<BriskButton, engine::Behaviour>("BriskButton")
      .Method("RemoveAllListeners", &BriskButton::RemoveAllListeners)
      .Property("OnClick", [](BriskButton& b) { return b.OnClick(); },
                [](BriskButton& b, std::shared_ptr<Event> e) { b.set_OnClick(std::move(e)); })
      .Property("OnDoubleClick", [](BriskButton& b) { return b.OnDoubleClick(); },
                [](BriskButton& b, std::shared_ptr<Event> e) { b.set_OnDoubleClick(std::move(e)); })
      .Property("OnDelay", [](BriskButton& b) { return b.OnDelay(); },
                [](BriskButton& b, std::shared_ptr<Event> e) { b.set_OnDelay(std::move(e)); })
      .Property("isActive", &BriskButton::isActive);
}

}  // namespace shell::luaapi
