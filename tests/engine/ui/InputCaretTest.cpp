// The input field's caret and selection placed by the pointer over a real
// Text, driven by synthetic input through the event system.
#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/InputField.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/text/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using namespace engine;

struct InputCaret : ::testing::Test {
  // The input sources outlive the world: a focused field lets go of its source when it goes.
  SyntheticInput input;
  SyntheticTextInput typing;
  World world;
  EventSystem* es;
  Canvas* canvas;
  InputField* field;
  Text* label;
  InputCaret() {
    RegisterUiComponents();
    es = world.CreateGameObject("es")->AddComponent<EventSystem>();
    es->input = &input;
    es->textInput = &typing;
    auto* cgo = world.CreateGameObject("canvas");
    cgo->AddComponent<RectTransform>();
    canvas = cgo->AddComponent<Canvas>();
    canvas->FitToScreen({800, 600});
    // A field of 300 x 90 centred on the screen: x 250..550, y 255..345.
    auto* go = world.CreateGameObject("field", canvas->transform());
    go->AddComponent<RectTransform>()->set_sizeDelta({300, 90});
    go->AddComponent<Graphic>();
    auto* text = world.CreateGameObject("text", go->transform())->AddComponent<RectTransform>();
    text->set_anchorMin({0, 0});
    text->set_anchorMax({1, 1});
    text->set_sizeDelta({0, 0});
    label = text->gameObject()->AddComponent<Text>();
    label->set_fontSize(20);
    label->set_supportRichText(false);
    field = go->AddComponent<InputField>();
    field->textComponent = label->gameObject();
    Frame();
  }
  ~InputCaret() override { CanvasUpdateRegistry::PerformUpdate(); }
  void Frame() { world.Step(0.02); }
  // The screen point a fraction of the way across character k of the label's layout.
  Vector2 At(int k, float across) const {
    const auto& g = label->cachedTextGenerator();
    const auto& c = g.characters().at(static_cast<std::size_t>(k));
    const auto& line = g.lines().at(static_cast<std::size_t>(c.line));
    return {400 + c.cursorPos.x + across * c.charWidth, 300 + line.topY - line.height / 2};
  }
  void Tap(Vector2 p) {
    input.Press(p);
    input.Release(p);
    Frame();
  }
  void Show(const std::string& text) {
    field->set_text(text);
    Frame();  // lays the label out
  }
};

TEST_F(InputCaret, APressPutsTheCaretAtTheNearestBoundary) {
  Show("Hello world");
  ASSERT_EQ(label->text(), "Hello world");
  // The first press focuses and selects all; later presses place the caret.
  Tap(At(4, 0.75f));
  ASSERT_TRUE(field->isFocused());
  EXPECT_EQ(field->selectedText(), "Hello world");
  struct Case {
    const char* where;
    Vector2 at;
    int caret;
  };
  const Case cases[] = {
      {"right half of the 'o'", At(4, 0.75f), 5},
      {"left half of the 'o'", At(4, 0.25f), 4},
      {"left half of the 'w'", At(6, 0.4f), 6},
      {"past the end of the line", {540, 300}, 11},
      {"left of the first character", {252, 300}, 0},
      {"the top edge of the line, over the 'l'", {At(9, 0.9f).x, 344}, 10},
      {"below the line, over the 'd'", {At(10, 0.1f).x, 258}, 10},
  };
  for (const Case& c : cases) {
    Tap(c.at);
    EXPECT_EQ(field->caretPosition(), c.caret) << c.where;
    EXPECT_FALSE(field->hasSelection()) << c.where;
    EXPECT_TRUE(field->isFocused()) << c.where;
  }

  // Without select-all on focus the first press places the caret too.
  es->SetSelectedGameObject(nullptr);
  Frame();
  ASSERT_FALSE(field->isFocused());
  field->onFocusSelectAll = false;
  Tap(At(2, 0.8f));
  EXPECT_TRUE(field->isFocused());
  EXPECT_EQ(field->caretPosition(), 3);
  EXPECT_FALSE(field->hasSelection());
}

TEST_F(InputCaret, ADragSelectsFromThePressToThePointer) {
  Show("Hello world");
  Tap(At(0, 0.1f));  // focus
  input.Press(At(2, 0.1f));
  Frame();
  input.Move(At(5, 0.2f));
  Frame();
  EXPECT_EQ(field->selectionAnchorPosition(), 2);
  EXPECT_EQ(field->selectionFocusPosition(), 5);
  input.Move(At(8, 0.9f));
  Frame();
  input.Release(At(8, 0.9f));
  Frame();
  EXPECT_EQ(field->selectedText(), "llo wor");
  // Backwards, past the start of the text.
  input.Press(At(7, 0.1f));
  Frame();
  input.Move({200, 300});
  Frame();
  input.Release({200, 300});
  Frame();
  EXPECT_EQ(field->selectionAnchorPosition(), 7);
  EXPECT_EQ(field->selectionFocusPosition(), 0);
  // Typing replaces what the drag selected.
  typing.Type("J");
  Frame();
  EXPECT_EQ(field->text(), "Jorld");
}

TEST_F(InputCaret, PositionsCountCodePointsAcrossLinesAndComposition) {
  field->lineType = InputField::LineType::MultiLineNewline;
  field->onFocusSelectAll = false;
  Show("가나다\n\nab");
  const auto& g = label->cachedTextGenerator();
  ASSERT_EQ(g.lineCount(), 3);
  Tap(At(1, 0.8f));  // after the second syllable: 6 bytes, 2 code points
  EXPECT_EQ(field->caretPosition(), 2);
  Tap({540, At(0, 0).y});
  EXPECT_EQ(field->caretPosition(), 3) << "the end of the first line, before its line break";
  const auto& empty = g.lines()[1];
  Tap({300, 300 + empty.topY - empty.height / 2});
  EXPECT_EQ(field->caretPosition(), 4) << "the empty line";
  Tap({540, 258});
  EXPECT_EQ(field->caretPosition(), 7) << "below the last line: the end of the text";

  // A composition shown at the caret is not part of the text: a press past
  // it counts without it, a press inside it lands at the caret.
  Show("abc");
  Tap(At(0, 0.9f));
  ASSERT_EQ(field->caretPosition(), 1);
  typing.Compose("xy");
  Frame();
  Frame();
  ASSERT_EQ(label->text(), "axybc");
  Tap(At(4, 0.9f));
  EXPECT_EQ(field->caretPosition(), 3);
  ASSERT_EQ(label->text(), "abcxy");
  Tap(At(0, 0.9f));
  EXPECT_EQ(field->caretPosition(), 1);
  Tap(At(2, 0.9f));
  EXPECT_EQ(field->caretPosition(), 1) << "inside the composition";
}

}  // namespace
