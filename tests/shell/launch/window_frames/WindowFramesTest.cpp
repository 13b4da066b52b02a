// The update window as the player draws it (the OpenGL device and the UI
// renderer, at the player's screen size) at 0 %, 50 % and 100 %: the bar's
// fill measured from pixels, the texts and version labels inked, the
// picture's dominant colours, each held against a small golden PNG in
// tests/fixtures/window. RT_WRITE_GOLDEN=1 writes the goldens anew (look at
// them before committing).
#include "engine/assets/Asset.h"
#include "engine/core/GameObject.h"
#include "engine/render/gl/GlDevice.h"
#include "engine/render/ui/UiRenderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/LanguageConfig.h"
#include "shell/launch/window/HotFixWindow.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

namespace {

using engine::render::Image;
using shell::HotFixWindow;

constexpr int kW = 1280, kH = 720;

// A box in fractions of the screen, y up.
struct Box {
  double x0, y0, x1, y1;
};

// What the comparison looks at; measured the same way on a frame and on its
// (smaller) golden.
struct Measures {
  double fill = 0;                    // the bar's filled share of its width
  std::map<std::string, double> ink;  // share of light pixels in each text's box
  std::map<int, double> colours;      // share of each coarse colour (2 bits a channel)
};

bool Light(const std::array<std::uint8_t, 4>& p) { return std::min({p[0], p[1], p[2]}) >= 170; }

Measures Measure(const Image& img, const Box& bar, const std::map<std::string, Box>& texts) {
  Measures m;
  auto px = [&](double fx, double fy) {
    return img.At(std::clamp(static_cast<int>(fx * img.width), 0, img.width - 1),
                  std::clamp(static_cast<int>(fy * img.height), 0, img.height - 1));
  };
  // Along the bar's middle row: the fill is white, the bare track dimmed.
  const int x0 = static_cast<int>(std::lround(bar.x0 * img.width)),
            x1 = static_cast<int>(std::lround(bar.x1 * img.width));
  int filled = 0;
  for (int x = x0; x < x1; ++x) filled += Light(px((x + 0.5) / img.width, (bar.y0 + bar.y1) / 2)) ? 1 : 0;
  m.fill = x1 > x0 ? static_cast<double>(filled) / (x1 - x0) : 0;
  for (const auto& [name, b] : texts) {
    int light = 0, all = 0;
    for (int y = static_cast<int>(b.y0 * img.height); y < static_cast<int>(b.y1 * img.height); ++y)
      for (int x = static_cast<int>(b.x0 * img.width); x < static_cast<int>(b.x1 * img.width); ++x, ++all)
        light += Light(img.At(x, y)) ? 1 : 0;
    m.ink[name] = all ? static_cast<double>(light) / all : 0;
  }
  for (std::size_t i = 0; i + 3 < img.rgba.size(); i += 4)
    m.colours[(img.rgba[i] >> 6) << 4 | (img.rgba[i + 1] >> 6) << 2 | img.rgba[i + 2] >> 6] += 1;
  for (auto& [bin, share] : m.colours) share /= static_cast<double>(img.width) * img.height;
  return m;
}

// Half size, each pixel the mean of four.
Image Halved(const Image& img) {
  Image out;
  out.width = img.width / 2;
  out.height = img.height / 2;
  out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int d = 0; d < 4; ++d) sum += img.At(2 * x + d % 2, 2 * y + d / 2)[c];
        out.rgba[(static_cast<std::size_t>(y) * out.width + x) * 4 + c] = static_cast<std::uint8_t>(sum / 4);
      }
  return out;
}

class WindowFrames : public rttest::FreshRuntime {
 protected:
  static void SetUpTestSuite() {
    try {
      gl_ = engine::render::GlDevice::CreateHeadless(kW, kH).release();
    } catch (const engine::render::GlUnavailable& e) {
      why_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    delete gl_;
    gl_ = nullptr;
  }
  void SetUp() override {
    if (!gl_) GTEST_SKIP() << "no OpenGL 4.5 context: " << why_;
    shell::LanguageConfig::ResetForTests();
    HotFixWindow::ResetForTests();
    ui_ = std::make_unique<engine::render::UiRenderer>(*gl_);
    // The demo's loading picture, as the start-up puts it behind the window.
    std::ifstream in(rttest::SourceDir() / "demo/startup/Loading1.png", std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto decoded = engine::assets::DecodeImage(bytes, "Loading1.png");
    HotFixWindow::DynamicTexture = std::make_shared<engine::assets::Texture>(
        "Loading1.png", "Loading1.png", decoded.width, decoded.height, std::move(decoded.rgba));
  }
  void TearDown() override {
    ui_.reset();
    HotFixWindow::ResetForTests();
    shell::LanguageConfig::ResetForTests();
  }

  // The progress panel as the update shows it at `fraction` of 8.98 KB.
  Image Draw(float fraction) {
    char bubble[64];
    std::snprintf(bubble, sizeof bubble, "资源更新%.2fKB/8.98KB", 8.98 * fraction);
    HotFixWindow::ShowBubbleTips(bubble);
    HotFixWindow::SetSliderShow(true);
    HotFixWindow::SetSliderValue(fraction);
    HotFixWindow::SetdownloadSpeedTxt("下载速度：512 KB/s");
    HotFixWindow::SetVersionValue(1000407, 1000500);
    return Render();
  }
  // One frame as the player draws it.
  Image Render() {
    gl_->SetRenderTarget({});
    gl_->SetViewport({0, 0, kW, kH});
    gl_->SetScissor(std::nullopt);
    gl_->Clear(true, true, true, engine::Color::Black());
    for (engine::Canvas* c : engine::Canvas::All())
      if (c->isRootCanvas()) c->FitToScreen({static_cast<float>(kW), static_cast<float>(kH)});
    engine::CanvasUpdateRegistry::PerformUpdate();
    ui_->DrawOverlay(kW, kH);
    return gl_->ReadPixels({});
  }
  // Where an element lies on the screen.
  static Box BoxOf(const std::string& path) {
    auto corners = HotFixWindow::Element(path)->GetComponent<engine::RectTransform>()->GetWorldCorners();
    Box b{1, 1, 0, 0};
    for (const auto& c : corners) {
      b.x0 = std::min<double>(b.x0, c.x / kW);
      b.x1 = std::max<double>(b.x1, c.x / kW);
      b.y0 = std::min<double>(b.y0, c.y / kH);
      b.y1 = std::max<double>(b.y1, c.y / kH);
    }
    return b;
  }

  static engine::render::GlDevice* gl_;
  static std::string why_;
  std::unique_ptr<engine::render::UiRenderer> ui_;
};
engine::render::GlDevice* WindowFrames::gl_ = nullptr;
std::string WindowFrames::why_;

TEST_F(WindowFrames, ProgressFramesMatchTheirGoldens) {
  const bool write = std::getenv("RT_WRITE_GOLDEN") != nullptr;
  for (int percent : {0, 50, 100}) {
    SCOPED_TRACE(std::to_string(percent) + " %");
    const int partsBefore = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    const Image frame = Draw(static_cast<float>(percent) / 100.0f);
    ASSERT_EQ(frame.width, kW);
    ASSERT_EQ(frame.height, kH);
    const Box bar = BoxOf("MessagePanel/Slider");
    std::map<std::string, Box> texts;
    for (const char* t :
         {"MessagePanel/Text", "MessagePanel/Speed", "MessagePanel/DownloadSpeed", "LocalVersions", "NewVersions"})
      texts[t] = BoxOf(t);
    // The bar lies where the template puts it: 400 of 1280 pixels, centred.
    EXPECT_NEAR((bar.x1 - bar.x0) * kW, 400, 1);
    EXPECT_NEAR((bar.x0 + bar.x1) / 2, 0.5, 0.001);

    char name[48];
    std::snprintf(name, sizeof name, "update-%03dpct.png", percent);
    const auto golden = rttest::SourceDir() / "tests/fixtures/window" / name;
    if (write) {
      std::filesystem::create_directories(golden.parent_path());
      engine::render::WritePng(golden.string(), Halved(frame));
    }
    const Image reference = engine::render::ReadPng(golden.string());
    EXPECT_EQ(reference.width * kH, reference.height * kW) << "the golden is not of the screen's shape";

    const Measures got = Measure(frame, bar, texts), want = Measure(reference, bar, texts);
    // The mover (24 pixels wide, centred on the fill's end) adds up to 3 %.
    EXPECT_NEAR(got.fill, percent / 100.0, 0.04);
    EXPECT_NEAR(got.fill, want.fill, 0.02);
    EXPECT_EQ(HotFixWindow::TextOf("MessagePanel/Speed"), std::to_string(percent) + "%");
    EXPECT_EQ(HotFixWindow::TextOf("LocalVersions"), "本地版本：1.0.00407");
    EXPECT_EQ(HotFixWindow::TextOf("NewVersions"), "最新版本：1.0.00500");
    for (const auto& [text, share] : got.ink) {
      EXPECT_GT(share, 0.02) << text << " shows nothing";
      EXPECT_GT(share, want.ink.at(text) * 0.5) << text;
      EXPECT_LT(share, want.ink.at(text) * 2.0) << text;
    }
    // The golden's three main colours cover about as much of the frame.
    std::vector<std::pair<double, int>> main;
    for (const auto& [bin, share] : want.colours) main.emplace_back(share, bin);
    std::sort(main.rbegin(), main.rend());
    ASSERT_GE(main.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      const auto it = got.colours.find(main[i].second);
      EXPECT_NEAR(it == got.colours.end() ? 0 : it->second, main[i].first, 0.03) << "colour bin " << main[i].second;
    }
    if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() > partsBefore) {
      const auto kept = rttest::BinaryDir() / ("window-frame-" + std::string(name));
      engine::render::WritePng(kept.string(), frame);
      ADD_FAILURE() << "the frame is kept in " << kept;
    }
  }
}

// A frame whose version labels are never set has no ink there: the check
// above can tell a shown version from an empty label.
TEST_F(WindowFrames, EmptyLabelsShowNoInk) {
  HotFixWindow::ShowBubbleTips("");
  HotFixWindow::SetSliderShow(false);
  const Image frame = Render();
  const Measures m = Measure(frame, BoxOf("MessagePanel/Slider"),
                             {{"LocalVersions", BoxOf("LocalVersions")}, {"NewVersions", BoxOf("NewVersions")}});
  EXPECT_LT(m.ink.at("LocalVersions"), 0.002);
  EXPECT_LT(m.ink.at("NewVersions"), 0.002);
  EXPECT_LT(m.fill, 0.01) << "a hidden bar draws nothing";
}

}  // namespace
