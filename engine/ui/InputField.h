#pragma once
// A one- or several-line text entry.
//
// Positions (caret, selection) and the character limit count code points.
// Typed text arrives as text input events while the field is focused:
// committed text, editing keys and the input method's composition string,
// which is shown at the caret but is not part of the text until committed.
// Each typed character passes the content type's rule (digits only, one
// '@' in an address, ...) and then onValidateInput, if set.
#include "engine/ui/Selectable.h"

#include <functional>
#include <string>
#include <vector>

namespace engine {

enum class EditKey { Backspace, Delete, Left, Right, Home, End, Enter, Escape, SelectAll, Copy, Cut, Paste };

struct TextInputEvent {
  enum class Kind { Text, Key, Composition } kind = Kind::Text;
  std::string text;  // Text: UTF-8 committed; Composition: the whole current composition ("" ends it)
  EditKey key = EditKey::Enter;
  bool shift = false;  // Key: extend the selection
};

// Where a focused field reads its typing from: the platform's keyboard and
// input method, or the synthetic driver of tests.
class TextInputSource {
 public:
  virtual ~TextInputSource() = default;
  virtual void Drain(std::vector<TextInputEvent>& out) = 0;
  // A field took or lost focus: the platform shows or hides its keyboard.
  virtual void SetActive(bool active) { (void)active; }
};

class SyntheticTextInput : public TextInputSource {
 public:
  void Type(std::string utf8) { queue_.push_back({TextInputEvent::Kind::Text, std::move(utf8)}); }
  void Key(EditKey k, bool shift = false) { queue_.push_back({TextInputEvent::Kind::Key, {}, k, shift}); }
  void Compose(std::string utf8) { queue_.push_back({TextInputEvent::Kind::Composition, std::move(utf8)}); }
  void Drain(std::vector<TextInputEvent>& out) override {
    out.insert(out.end(), queue_.begin(), queue_.end());
    queue_.clear();
  }
  void SetActive(bool a) override { active = a; }
  bool active = false;

 private:
  std::vector<TextInputEvent> queue_;
};

class InputField : public Selectable,
                   public IPointerClickHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IUpdateSelectedHandler,
                   public ISubmitHandler {
 public:
  enum class ContentType {
    Standard = 0,
    Autocorrected = 1,
    IntegerNumber = 2,
    DecimalNumber = 3,
    Alphanumeric = 4,
    Name = 5,
    EmailAddress = 6,
    Password = 7,
    Pin = 8
  };
  enum class LineType { SingleLine = 0, MultiLineSubmit = 1, MultiLineNewline = 2 };
  const char* TypeName() const override { return "InputField"; }
  InputField() = default;
  InputField(const InputField& o)
      : Selectable(o),
        textComponent(o.textComponent),
        placeholder(o.placeholder),
        characterLimit(o.characterLimit),
        contentType(o.contentType),
        lineType(o.lineType),
        readOnly(o.readOnly),
        onFocusSelectAll(o.onFocusSelectAll),
        asteriskChar(o.asteriskChar),
        text_(o.text_) {}
  void RemapCopiedReferences(const CopyMap& m) override {
    Selectable::RemapCopiedReferences(m);
    m.Remap(textComponent);
    m.Remap(placeholder);
  }

  Handle<GameObject> textComponent;  // a text target: shows the text being edited
  Handle<GameObject> placeholder;    // shown (active) only while the text is empty
  int characterLimit = 0;            // code points; 0: none
  ContentType contentType = ContentType::Standard;
  LineType lineType = LineType::SingleLine;
  bool readOnly = false;
  bool onFocusSelectAll = true;
  char32_t asteriskChar = U'*';
  // Called per typed character after the content rule; returns the
  // character to insert, or 0 to drop it.
  std::function<char32_t(const std::string& text, int position, char32_t ch)> onValidateInput;

  UIEvent<const std::string&> onValueChanged, onEndEdit, onSubmit;

  // The text, UTF-8. Setting it cuts it to the limit and, on a single line,
  // drops line breaks; it raises onValueChanged when it changed.
  std::string text() const;
  void set_text(const std::string& utf8) { SetText(utf8, true); }
  void SetTextWithoutNotify(const std::string& utf8) { SetText(utf8, false); }
  int length() const { return static_cast<int>(text_.size()); }

  // What the text component shows: the text (masked for passwords) with the
  // composition at the caret.
  std::string displayedText() const;
  const std::string& compositionString() const { return composition_; }

  bool isFocused() const { return focused_; }
  void ActivateInputField();
  void DeactivateInputField();

  int caretPosition() const { return focus_; }
  void set_caretPosition(int p);
  int selectionAnchorPosition() const { return anchor_; }
  int selectionFocusPosition() const { return focus_; }
  void SetSelection(int anchor, int focus);
  bool hasSelection() const { return anchor_ != focus_; }
  std::string selectedText() const;
  void SelectAll() { SetSelection(0, length()); }

  // Handles one event as typing does (the field must be focused and editable for edits).
  void ProcessEvent(const TextInputEvent& e);

  // A press in a focused field (or one that does not select all on focus)
  // puts the caret at the character boundary nearest the pointer; a drag
  // selects from the press to the pointer.
  void OnPointerDown(PointerEventData& d) override;
  void OnBeginDrag(PointerEventData& d) override;
  void OnDrag(PointerEventData& d) override;
  void OnPointerClick(PointerEventData& d) override;
  // The caret position (in code points of the text) nearest a screen point,
  // from the text component's last layout; -1 without one.
  int CaretPositionAt(Vector2 screen, const UICamera* camera) const;
  void OnSelect(BaseEventData& d) override;
  void OnDeselect(BaseEventData& d) override;
  void OnUpdateSelected(BaseEventData& d) override;
  void OnSubmit(BaseEventData&) override;
  void OnEnable() override;
  void OnDisable() override;

  // The text copied and cut fields share (the process's own clipboard).
  static std::string& Clipboard();

 private:
  void SetText(const std::string& utf8, bool notify);
  void Insert(const std::u32string& s);
  void DeleteSelection();
  bool Edited(const std::u32string& before);
  char32_t Validate(const std::u32string& text, int pos, char32_t ch) const;
  void UpdateLabel();
  TextInputSource* Source() const;
  int Clamp(int p) const { return p < 0 ? 0 : p > length() ? length() : p; }

  std::u32string text_, original_;
  std::string composition_;
  int anchor_ = 0, focus_ = 0;
  bool focused_ = false;
  std::vector<TextInputEvent> events_;
  TextInputSource* activeSource_ = nullptr;
};

}  // namespace engine
