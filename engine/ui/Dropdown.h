#pragma once
// A button that opens a list of options and shows the chosen one.
//
// The list is made from a template (an inactive node below the dropdown):
// Show copies it, and inside the copy copies its item (the first Toggle
// below it) once per option, setting the item's text (the first text target
// below the item) and image. Picking an item sets value and closes the
// list. The caption shows the chosen option on a text target; captionString
// keeps the same text for code that has no text graphic.
#include "engine/assets/Asset.h"
#include "engine/ui/Image.h"
#include "engine/ui/Selectable.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

class Dropdown : public Selectable, public IPointerClickHandler, public ISubmitHandler, public ICancelHandler {
 public:
  struct OptionData {
    std::string text;
    std::shared_ptr<assets::Sprite> image;
  };
  const char* TypeName() const override { return "Dropdown"; }
  Dropdown() = default;
  Dropdown(const Dropdown& o)
      : Selectable(o),
        templateRect(o.templateRect),
        captionText(o.captionText),
        captionImage(o.captionImage),
        options_(o.options_),
        value_(o.value_) {}
  void RemapCopiedReferences(const CopyMap& m) override {
    Selectable::RemapCopiedReferences(m);
    m.Remap(templateRect);
    m.Remap(captionText);
    m.Remap(captionImage);
  }

  Handle<RectTransform> templateRect;
  Handle<GameObject> captionText;  // a text target
  Handle<Image> captionImage;
  UIEvent<int> onValueChanged;

  const std::vector<OptionData>& options() const { return options_; }
  void set_options(std::vector<OptionData> o);
  void AddOptions(const std::vector<std::string>& texts);
  void AddOptions(std::vector<OptionData> more);
  void ClearOptions();

  // The chosen index, kept within the options (0 when there are none).
  int value() const { return value_; }
  void set_value(int v) { Set(v, true); }
  void SetValueWithoutNotify(int v) { Set(v, false); }
  // Shows the chosen option on the caption again (after changing options).
  void RefreshShownValue();
  const std::string& captionString() const { return caption_; }

  void Show();
  void Hide();
  bool IsExpanded() const { return static_cast<bool>(list_); }
  // The open list's copy of the template (null when closed).
  GameObject* list() const { return list_.Get(); }

  void OnPointerClick(PointerEventData& d) override;
  void OnSubmit(BaseEventData&) override;
  void OnCancel(BaseEventData&) override { Hide(); }
  void OnEnable() override;
  void Start() override;
  void OnDisable() override;

 private:
  void Set(int v, bool notify);
  int Clamp(int v) const;
  void Pick(int index);
  std::vector<OptionData> options_;
  int value_ = 0;
  std::string caption_;
  Handle<GameObject> list_;
};

}  // namespace engine
