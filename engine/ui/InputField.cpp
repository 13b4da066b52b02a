/*
 * Holds the edited text as UTF-32 code points and turns input events into changes to it,
 * converting to and from UTF-8 at the edges. While the field is focused, OnUpdateSelected drains
 * the source and passes the events to ProcessEvent, which edits through Insert and DeleteSelection
 * and reports through Edited. anchor_ and focus_ index text_ directly, so they must stay within 0
 * to length() and be clamped again whenever the text is replaced. Activation remembers the
 * starting text and the input source; deactivation releases that source and raises onEndEdit last.
 */
#include "engine/ui/InputField.h"

#include "engine/ui/EventSystem.h"

#include <algorithm>
#include <optional>

namespace engine {
namespace {
// Malformed bytes become U+FFFD, one per byte, so nothing is lost silently
// and no byte is read past the end.
std::u32string Decode(const std::string& s) {
  // Each round reads one lead byte, gathers the payload of its continuation bytes and checks the
  // result. E2 82 AC: two bytes follow, E2 & 0x0F gives 2, then 0x82, then 0x20AC.
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    // Stray continuation bytes and leads from 0xF8 up get -1, which makes ok false.
    const int n = (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;  // bytes that follow
    bool ok = n > 0 && i + static_cast<std::size_t>(n) < s.size();
    char32_t c = ok ? (b & (0x3F >> n)) : 0;
    for (int k = 1; ok && k <= n; ++k) {
      auto cb = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      ok = (cb & 0xC0) == 0x80;
      c = (c << 6) | (cb & 0x3F);
    }
    static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // !ok is tested first because n may be -1, which must not index kMin. kMin refuses overlong
    // forms, such as C0 80 for 0. Only one byte is skipped on failure, so the next one is judged
    // afresh and C0 80 yields two U+FFFD.
    if (!ok || c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(c);
    i += static_cast<std::size_t>(n) + 1;
  }
  return out;
}

// The size of the code point picks one to four bytes, the lead byte taking the top bits and the
// others six bits each: U+20AC becomes E2 82 AC.
std::string Encode(const std::u32string& s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

bool Digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool AsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
// Letters of other scripts count as letters; ASCII punctuation does not.
bool Letter(char32_t c) { return AsciiLetter(c) || (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c != 0xFFFD); }
}  // namespace

std::string& InputField::Clipboard() {
  static std::string clip;
  return clip;
}

std::string InputField::text() const { return Encode(text_); }

// The selection may run backwards, so the ends are sorted: anchor 5 and focus 2 give code points 2
// to 4.
std::string InputField::selectedText() const {
  int a = std::min(anchor_, focus_), b = std::max(anchor_, focus_);
  return Encode(text_.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a)));
}

// Text set from code does not pass Validate or onValidateInput; only line breaks and the limit are
// dealt with here.
void InputField::SetText(const std::string& utf8, bool notify) {
  std::u32string before = text_;
  std::u32string t = Decode(utf8);
  // Breaks go before the cut so that they do not use up the limit: "a\nbc" with a limit of 2
  // becomes "ab".
  if (lineType == LineType::SingleLine) std::erase_if(t, [](char32_t c) { return c == U'\n' || c == U'\r'; });
  if (characterLimit > 0 && t.size() > static_cast<std::size_t>(characterLimit))
    t.resize(static_cast<std::size_t>(characterLimit));
  text_ = std::move(t);
  // Clamp measures the current text_, so this has to follow the assignment.
  anchor_ = Clamp(anchor_);
  focus_ = Clamp(focus_);
  UpdateLabel();
  if (notify && text_ != before) onValueChanged.Invoke(text());
}

void InputField::set_caretPosition(int p) { SetSelection(p, p); }

void InputField::SetSelection(int anchor, int focus) {
  anchor_ = Clamp(anchor);
  focus_ = Clamp(focus);
  UpdateLabel();
}

// Returns the character to insert, possibly changed, or 0 to refuse it. Insert has already removed
// the selection, so t and pos describe the text the character would join.
char32_t InputField::Validate(const std::u32string& t, int pos, char32_t ch) const {
  auto has = [&t](char32_t c) { return t.find(c) != std::u32string::npos; };
  switch (contentType) {
    case ContentType::Standard:
    case ContentType::Autocorrected:
    case ContentType::Password:
      break;
    case ContentType::IntegerNumber:
      // Nothing may go before a leading minus: with "-5" and the caret at 0, a typed 3 is refused.
      // The minus itself is accepted just once, at position 0.
      if (Digit(ch) && !(pos == 0 && !t.empty() && t[0] == U'-')) return ch;
      return ch == U'-' && pos == 0 && !has(U'-') ? ch : 0;
    case ContentType::DecimalNumber:
      if (Digit(ch) && !(pos == 0 && !t.empty() && t[0] == U'-')) return ch;
      if (ch == U'.' && !has(U'.') && !(pos == 0 && !t.empty() && t[0] == U'-')) return ch;
      return ch == U'-' && pos == 0 && !has(U'-') ? ch : 0;
    case ContentType::Pin:
      return Digit(ch) ? ch : 0;
    case ContentType::Alphanumeric:
      return Digit(ch) || AsciiLetter(ch) ? ch : 0;
    case ContentType::Name: {
      // The start of the text counts as following a space, so "anna lee" typed in full becomes
      // "Anna Lee".
      char32_t prev = pos > 0 ? t[static_cast<std::size_t>(pos - 1)] : U' ';
      if (Letter(ch)) {
        // Words start with a capital, the rest is as typed.
        if (prev == U' ' && ch >= U'a' && ch <= U'z') return ch - U'a' + U'A';
        return ch;
      }
      if (ch == U' ') return pos > 0 && prev != U' ' && prev != U'\'' ? ch : 0;
      // One apostrophe is allowed in the whole text, and it must follow a letter or other
      // non-space character.
      if (ch == U'\'') return pos > 0 && prev != U' ' && prev != U'\'' && !has(U'\'') ? ch : 0;
      return 0;
    }
    case ContentType::EmailAddress: {
      if (Digit(ch) || AsciiLetter(ch)) return ch;
      if (ch == U'@') return has(U'@') ? 0 : ch;
      char32_t prev = pos > 0 ? t[static_cast<std::size_t>(pos - 1)] : 0;
      if (ch == U'.') return pos > 0 && prev != U'.' ? ch : 0;
      static constexpr std::u32string_view kAllowed = U"!#$%&'*+-/=?^_`{|}~";
      return kAllowed.find(ch) != std::u32string_view::npos ? ch : 0;
    }
  }
  // Reached by the types that break out of the switch; the others have returned. On multi-line
  // fields a carriage return gets past this line and is dropped by the next.
  if (lineType == LineType::SingleLine && (ch == U'\n' || ch == U'\r')) return 0;
  if (ch < 0x20 && ch != U'\n' && ch != U'\t') return 0;  // other control characters never enter text
  return ch;
}

// Without a selection both ends are equal and nothing is erased, so Insert can call this
// unconditionally. The label is left alone; the caller refreshes it through Edited.
void InputField::DeleteSelection() {
  int a = std::min(anchor_, focus_), b = std::max(anchor_, focus_);
  text_.erase(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
  anchor_ = focus_ = a;
}

// Characters are judged one at a time against the text as it grows, so pasting "1.2.3" into an
// empty decimal field gives "1.23". The selection goes first, which lets a full field accept a
// replacement.
void InputField::Insert(const std::u32string& s) {
  DeleteSelection();
  for (char32_t ch : s) {
    if (characterLimit > 0 && text_.size() >= static_cast<std::size_t>(characterLimit)) break;
    char32_t c = Validate(text_, focus_, ch);
    // The callback sees the character as the content rule left it, and what it returns is inserted
    // without a second check.
    if (c && onValidateInput) c = onValidateInput(Encode(text_), focus_, c);
    if (!c) continue;
    text_.insert(text_.begin() + focus_, c);
    anchor_ = ++focus_;
  }
}

// The label is refreshed even if the text is the same, because a composition may have changed.
// Listeners run last and may destroy the field, so a caller that goes on afterwards needs a
// Handle.
bool InputField::Edited(const std::u32string& before) {
  UpdateLabel();
  if (text_ == before) return false;
  onValueChanged.Invoke(text());
  return true;
}

void InputField::ProcessEvent(const TextInputEvent& e) {
  if (!focused_) return;
  const bool editable = !readOnly && IsInteractable();
  // Compared at the end, so one event raises onValueChanged at most once, however many characters
  // it brought.
  const std::u32string before = text_;
  if (e.kind == TextInputEvent::Kind::Composition) {
    if (editable) composition_ = e.text;
    UpdateLabel();
    return;
  }
  if (e.kind == TextInputEvent::Kind::Text) {
    composition_.clear();  // committed text ends a composition
    if (editable) Insert(Decode(e.text));
    Edited(before);
    return;
  }
  const int n = length();
  switch (e.key) {
    case EditKey::Backspace:
      if (!editable) break;
      if (hasSelection())
        DeleteSelection();
      else if (focus_ > 0)
        text_.erase(static_cast<std::size_t>(--focus_), 1), anchor_ = focus_;
      break;
    case EditKey::Delete:
      if (!editable) break;
      if (hasSelection())
        DeleteSelection();
      else if (focus_ < n)
        text_.erase(static_cast<std::size_t>(focus_), 1);
      break;
    case EditKey::Left:
    case EditKey::Right: {
      const bool left = e.key == EditKey::Left;
      // With shift only the focus end moves; the anchor stays where the selection began.
      if (e.shift) {
        focus_ = Clamp(focus_ + (left ? -1 : 1));
      } else if (hasSelection()) {
        // A selection collapses to the side moved towards.
        focus_ = left ? std::min(anchor_, focus_) : std::max(anchor_, focus_);
        anchor_ = focus_;
      } else {
        anchor_ = focus_ = Clamp(focus_ + (left ? -1 : 1));
      }
      break;
    }
    case EditKey::Home:
      focus_ = 0;
      if (!e.shift) anchor_ = 0;
      break;
    case EditKey::End:
      focus_ = n;
      if (!e.shift) anchor_ = n;
      break;
    case EditKey::SelectAll:
      SelectAll();
      break;
    case EditKey::Copy:
      // Passwords are never copied out.
      if (contentType != ContentType::Password && hasSelection()) Clipboard() = selectedText();
      break;
    // A read-only field still copies but keeps its text; a password field neither copies nor
    // deletes.
    case EditKey::Cut:
      if (contentType != ContentType::Password && hasSelection()) Clipboard() = selectedText();
      if (editable && contentType != ContentType::Password) DeleteSelection();
      break;
    case EditKey::Paste:
      if (editable) {
        std::u32string pasted = Decode(Clipboard());
        if (lineType == LineType::SingleLine)
          std::erase_if(pasted, [](char32_t c) { return c == U'\n' || c == U'\r'; });
        Insert(pasted);
      }
      break;
    case EditKey::Enter:
      if (lineType == LineType::MultiLineNewline) {
        if (editable) Insert(U"\n");
        break;
      }
      {
        // Enter has changed nothing, so Edited just refreshes the label. onSubmit comes before the
        // onEndEdit of deactivation, and its listener may destroy the field, hence the handle.
        Handle<InputField> self(this);
        Edited(before);
        onSubmit.Invoke(text());
        if (self) DeactivateInputField();
      }
      return;
    case EditKey::Escape: {
      // Cancelling puts back the text the edit started with.
      text_ = original_;
      // The restored text may be shorter than the edited one: a caret at 8 moves to 3 when the
      // original has three code points.
      anchor_ = focus_ = Clamp(focus_);
      Handle<InputField> self(this);
      Edited(before);
      if (self) DeactivateInputField();
      return;
    }
  }
  Edited(before);
}

// The mask has one character per code point, so caret positions mean the same in the label as in
// text_. With "ab", the caret at 1 and "x" being composed, the label shows "axb".
std::string InputField::displayedText() const {
  std::u32string shown = contentType == ContentType::Password ? std::u32string(text_.size(), asteriskChar) : text_;
  if (!composition_.empty()) {
    std::u32string comp = Decode(composition_);
    if (contentType == ContentType::Password) comp.assign(comp.size(), asteriskChar);
    shown.insert(static_cast<std::size_t>(std::min(focus_, static_cast<int>(shown.size()))), comp);
  }
  return Encode(shown);
}

void InputField::UpdateLabel() {
  if (ITextTarget* t = TextTargetOf(textComponent.Get())) t->set_text(displayedText());
  if (GameObject* p = placeholder.Get()) {
    // A composition hides the placeholder although the text is still empty.
    bool show = text_.empty() && composition_.empty();
    if (p->activeSelf() != show) p->SetActive(show);
  }
}

TextInputSource* InputField::Source() const {
  EventSystem* es = EventSystem::current();
  return es ? es->textInput : nullptr;
}

void InputField::ActivateInputField() {
  // Press, selection and click can all lead here for one gesture. Returning when already focused
  // keeps original_ from being overwritten with half-edited text.
  if (focused_ || !IsInteractable()) return;
  focused_ = true;
  original_ = text_;
  composition_.clear();
  if (onFocusSelectAll)
    SelectAll();
  else
    set_caretPosition(length());
  // Remembered so that deactivation switches off this same source, even if the current event
  // system has changed by then.
  activeSource_ = Source();
  if (activeSource_) {
    events_.clear();
    activeSource_->Drain(events_);  // typing from before the focus is not ours
    events_.clear();
    activeSource_->SetActive(true);
  }
}

// focused_ is cleared before any listener runs, so a repeated call from one returns at once.
// onEndEdit comes last, when the state is settled.
void InputField::DeactivateInputField() {
  if (!focused_) return;
  focused_ = false;
  composition_.clear();
  anchor_ = focus_;
  if (activeSource_) activeSource_->SetActive(false);
  activeSource_ = nullptr;
  UpdateLabel();
  onEndEdit.Invoke(text());
}

int InputField::CaretPositionAt(Vector2 screen, const UICamera* camera) const {
  GameObject* go = textComponent.Get();
  ITextTarget* target = TextTargetOf(go);
  auto* rt = go ? go->GetComponent<RectTransform>() : nullptr;
  if (!target || !rt) return -1;
  std::optional<Vector2> local = rt->ScreenPointToLocal(screen, camera);
  if (!local) return -1;
  int offset = target->CaretOffsetAt(*local);
  const std::string& shown = target->text();
  if (offset < 0 || static_cast<std::size_t>(offset) > shown.size()) return -1;
  // Bytes to code points of what the label shows, then past the composition
  // shown at the caret back to positions in the text.
  int index = 0;
  // Counts the bytes that start a code point: in "aé", stored as 61 C3 A9, offset 3 gives index 2.
  for (int i = 0; i < offset; ++i)
    if ((static_cast<unsigned char>(shown[static_cast<std::size_t>(i)]) & 0xC0) != 0x80) ++index;
  const int composed = static_cast<int>(Decode(composition_).size());
  // With the caret at 2 and three composed code points, label index 4 lies inside the composition
  // and gives 2, while index 6 gives 3.
  if (composed > 0 && index > focus_) index = index < focus_ + composed ? focus_ : index - composed;
  return Clamp(index);
}

void InputField::OnPointerDown(PointerEventData& d) {
  // Read before the base call, which may focus the field.
  const bool hadFocus = focused_;
  Selectable::OnPointerDown(d);  // selects the field, which focuses it
  if (!IsPrimary(d) || !IsInteractable()) return;
  ActivateInputField();
  // The press that brings focus keeps the whole text selected; placing the caret would collapse
  // that selection.
  if (!hadFocus && onFocusSelectAll) return;
  if (int at = CaretPositionAt(d.position, d.pressEventCamera); at >= 0) set_caretPosition(at);
}

void InputField::OnBeginDrag(PointerEventData& d) {
  if (!IsPrimary(d) || !focused_) return;
  // The anchor comes from where the press began, not from where the pointer is by now. OnDrag then
  // keeps it and moves the other end.
  int from = CaretPositionAt(d.pressPosition, d.pressEventCamera);
  int to = CaretPositionAt(d.position, d.pressEventCamera);
  if (from >= 0 && to >= 0) SetSelection(from, to);
}

void InputField::OnDrag(PointerEventData& d) {
  if (!IsPrimary(d) || !focused_) return;
  if (int to = CaretPositionAt(d.position, d.pressEventCamera); to >= 0) SetSelection(anchor_, to);
}

void InputField::OnPointerClick(PointerEventData& d) {
  if (!IsPrimary(d)) return;
  ActivateInputField();
}

void InputField::OnSelect(BaseEventData& d) {
  Selectable::OnSelect(d);
  ActivateInputField();
}

void InputField::OnDeselect(BaseEventData& d) {
  DeactivateInputField();
  Selectable::OnDeselect(d);
}

void InputField::OnUpdateSelected(BaseEventData&) {
  if (!focused_ || !activeSource_) return;
  events_.clear();
  activeSource_->Drain(events_);
  Handle<InputField> self(this);
  // The handle first: a listener may have destroyed the field.
  for (std::size_t i = 0; self && focused_ && i < events_.size(); ++i) {
    TextInputEvent e = std::move(events_[i]);  // a listener may refocus and reuse events_
    ProcessEvent(e);
  }
}

void InputField::OnSubmit(BaseEventData&) { ActivateInputField(); }

void InputField::OnEnable() {
  Selectable::OnEnable();
  UpdateLabel();
}

void InputField::OnDisable() {
  // Ends the edit first, so the source is not left active for a disabled field.
  DeactivateInputField();
  Selectable::OnDisable();
}

}  // namespace engine
