/*
 * Follows an object template from its text form through a bundle payload to live objects in a
 * world, and checks the errors of each stage. A small test component records when it wakes and
 * whether its fields were set by then, which shows the order of steps inside instantiation. That
 * component has to be registered before a template using it is instantiated, so the fixture does
 * it before each test and also clears the shared wake list.
 */
#include "engine/assets/Bundle.h"
#include "engine/assets/BundleWriter.h"
#include "engine/assets/ByteReader.h"
#include "engine/assets/Template.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/World.h"

#include <gtest/gtest.h>

namespace ea = engine::assets;
using engine::FieldValue;

namespace {

std::vector<std::string> g_awake;

struct Spinner : engine::Behaviour {
  double speed = 0;
  std::string label;
  engine::Color tint;
  // Set from speed inside Awake, so it stays false if fields were assigned afterwards, even though
  // speed itself would look right later.
  bool sawFieldsInAwake = false;
  const char* TypeName() const override { return "Spinner"; }
  void Awake() override {
    g_awake.push_back(gameObject()->name());
    sawFieldsInAwake = speed != 0;
  }
};

// Covers each statement kind once, including an escaped quote and a nested object. Button is
// inactive so that the wake list can tell it from Win.
const char* kText = R"(# a window with one child
object Win
  layer 5
  tag UI
  position 1 2 3
  euler 0 90 0
  component Spinner
    speed = 2.5
    label = "say \"hi\""
    tint = color 1 0 0 1
  end
  object Button
    active false
    scale 2 2 2
    component Spinner
      speed = 1
    end
  end
end
)";

class TemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::ComponentRegistry::Register<Spinner>("Spinner")
        .Field("speed", &Spinner::speed)
        .Field("label", &Spinner::label)
        .Field("tint", &Spinner::tint);
    g_awake.clear();
  }
  // A member, so each test gets its own world and no objects are carried over from the test
  // before.
  engine::World world;
};

TEST_F(TemplateTest, TextToBundleToObjects) {
  ea::TemplateNode node = ea::ParseTemplateText(kText, "Win.prefab");
  ea::BundleWriter w("ui/win.prefab");
  w.Add("Assets/UI/Win.prefab", ea::AssetType::Template, ea::EncodeTemplatePayload(node));
  auto b = ea::Bundle::OpenMemory(w.Build(), "win");
  auto tmpl = std::dynamic_pointer_cast<ea::Template>(b->LoadAsset("Win"));
  ASSERT_TRUE(tmpl);

  // Must run before the unload below, because instantiating needs a living template.
  engine::GameObject* go = tmpl->Instantiate();
  EXPECT_EQ(go->name(), "Win");
  EXPECT_EQ(go->layer(), 5);
  EXPECT_EQ(go->tag(), "UI");
  EXPECT_TRUE(go->activeInHierarchy());
  EXPECT_EQ(go->transform()->localPosition(), engine::Vector3(1, 2, 3));
  EXPECT_NEAR(go->transform()->localEulerAngles().y, 90, 1e-3);
  auto* s = go->GetComponent<Spinner>();
  ASSERT_NE(s, nullptr);
  EXPECT_DOUBLE_EQ(s->speed, 2.5);
  EXPECT_EQ(s->label, "say \"hi\"");
  EXPECT_EQ(s->tint.r, 1.0f);
  EXPECT_TRUE(s->sawFieldsInAwake);  // fields are set before Awake
  ASSERT_EQ(go->transform()->childCount(), 1);
  engine::GameObject* button = go->transform()->GetChild(0)->gameObject();
  EXPECT_FALSE(button->activeSelf());
  EXPECT_EQ(button->transform()->localScale(), engine::Vector3(2, 2, 2));
  EXPECT_EQ(g_awake, std::vector<std::string>{"Win"});  // the inactive child has not woken

  b->Unload(true);
  // The pointer is still held, but the unload ended the template, so using it throws instead of
  // building objects from released data.
  EXPECT_THROW(tmpl->Instantiate(), std::invalid_argument);
}

TEST_F(TemplateTest, BadFieldsLeaveNothingBehind) {
  // A text value is given to a number field. The fault sits in the child, so it is met after
  // instantiation of the root has started, and the whole tree has to be undone.
  auto node = ea::ParseTemplateText("object A\n object B\n  component Spinner\n   speed = \"fast\"\n  end\n end\nend\n",
                                    "A.prefab");
  ea::Template t("Assets/A.prefab", "A", node);
  try {
    t.Instantiate();
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("template Assets/A.prefab: object B: Spinner.speed"), std::string::npos)
        << e.what();
  }
  // Neither a half-built root nor a wake call may remain, or a caller that catches the error would
  // be left with stray objects.
  EXPECT_EQ(engine::GameObject::Find("A"), nullptr);
  EXPECT_TRUE(g_awake.empty());
}

TEST(TemplateTextTest, ErrorsNameFileAndLine) {
  struct Case {
    const char* text;
    const char* expect;
  };
  for (const Case& c : std::vector<Case>{
           {"object A\n  layer x\nend\n", "t.prefab:2: expected a number"},
           {"object A\n  component S\n    v 1\n  end\nend\n", "t.prefab:3: expected \"<field> = <value>\""},
           {"object A\n", "t.prefab:1: object A has no \"end\""},
           {"object A\nend\nobject B\nend\n", "t.prefab:3: only one root object"},
           {"object A\n  wobble 1\nend\n", "t.prefab:2: unknown statement \"wobble\""},
           {"object A\n  component S\n    t = \"open\nend\n", "t.prefab:3: unterminated text"},
       }) {
    try {
      ea::ParseTemplateText(c.text, "t.prefab");
      ADD_FAILURE() << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
    }
  }
}

TEST(TemplatePayloadTest, DamagedPayloadsAreRefusedWithoutDeepRecursion) {
  auto bytes = ea::EncodeTemplatePayload(ea::ParseTemplateText(kText, "Win.prefab"));
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    // Each shorter prefix must be refused with this one error type, including the empty one, so no
    // cut can pass as a smaller valid template.
    EXPECT_THROW(ea::DecodeTemplatePayload(std::span(bytes.data(), n)), ea::ParseError) << n;
  }
  // A chain nested deeper than allowed.
  ea::TemplateNode deep;
  ea::TemplateNode* at = &deep;
  for (int i = 0; i < ea::kMaxTemplateDepth + 5; ++i) {
    at->children.emplace_back();
    // The pointer stays valid because each list gets a single child and is not touched again after
    // stepping down into it.
    at = &at->children.back();
  }
  // Encoding must accept the deep chain; it is the decoder that enforces the limit, as it cannot
  // rely on how a payload was made.
  EXPECT_THROW(ea::DecodeTemplatePayload(ea::EncodeTemplatePayload(deep)), ea::ParseError);
}

}  // namespace
