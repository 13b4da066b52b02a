#pragma once
// Real folders, real bundle files, a real world and frame loop for the bundle
// manager, its loaders and the script bundles.
#include "engine/assets/BundleNames.h"
#include "engine/assets/BundleWriter.h"
#include "engine/assets/Manifest.h"
#include "engine/core/Application.h"
#include "engine/core/Config.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/World.h"
#include "engine/io/Files.h"
#include "engine/io/Settings.h"
#include "shell/assets/ABDLManager.h"
#include "shell/assets/ABDownLoader.h"
#include "shell/assets/AssetRoutines.h"
#include "shell/assets/GameUtils.h"
#include "shell/assets/HotFixFacade.h"
#include "shell/launch/AssetDataPath.h"
#include "shell/launch/FrameManager.h"
#include "tests/fixtures/TempDir.h"
#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace rttest {

namespace ea = engine::assets;
namespace fs = std::filesystem;

inline std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A runtime of its own: log, settings, folders and world go with each test.
class AssetsTest : public FreshRuntime {
 protected:
  void SetUp() override {
    fs::create_directories(persistent);
    fs::create_directories(sand);
    engine::Application::SetPersistentDataPath(persistent);
    engine::Application::SetPackagedPath(sand);
    using shell::AssetDataPath;
    AssetDataPath::SandPath = sand.string();
    AssetDataPath::StreamingAssetsPath = sand.string() + "/";
    AssetDataPath::PersistentDataPath = persistent.string() + "/";
    AssetDataPath::KeyMaJia = "";
    AssetDataPath::IsAssetBundle = true;
    AssetDataPath::IsScriptBundle = true;
    AssetDataPath::IsLog = true;
    engine::io::Settings::OpenDefault(dir / "settings.db");
    shell::ABDLManager::ResetForTests();
    shell::GameUtils::UnLoadABBytes();
    shell::HotFixFacade::Install(nullptr);
    shell::FrameManager::ResetForTests();
    shell::DownLoader::SetResources(std::make_shared<ea::Resources>(sand / "Resources"));
    engine::Log::AddHandler([this](const engine::LogMessage& m) { logs.push_back(m.text); });
  }
  void TearDown() override {
    shell::ABDLManager::ResetForTests();
    shell::GameUtils::UnLoadABBytes();
    shell::HotFixFacade::Install(nullptr);
    shell::FrameManager::ResetForTests();
    engine::io::Settings::CloseDefault();
    runtime.Stop();  // the world's objects go while the members their handlers use are alive
  }

  // A bundle file in the packaged folder whose main asset is one text.
  void PutBundle(const std::string& name, const std::string& text = "x", const fs::path& folder = {}) {
    ea::BundleWriter w(name);
    w.Add("Assets/" + name + ".txt", ea::AssetType::Text, Bytes(text));
    engine::io::WriteFile((folder.empty() ? sand : folder) / ea::HashedBundleName(name), ea::MakeBundleFile(w.Build()));
  }
  // The manifest bundle with these full dependency lists.
  std::vector<std::uint8_t> ManifestFile(const ea::ManifestData& m) {
    ea::BundleWriter w(ea::kManifestBundleName);
    w.Add(ea::kManifestAssetPath, ea::AssetType::Manifest, ea::EncodeManifestPayload(m));
    return ea::MakeBundleFile(w.Build());
  }
  // a->[c], b->[c], d->[c,b], e->[], f->[a,c] (stored as given).
  static ea::ManifestData SampleManifest() {
    ea::ManifestData m;
    m.bundles = {"a", "b", "c", "d", "e", "f"};
    m.deps = {{"c"}, {"c"}, {}, {"c", "b"}, {}, {"a", "c"}};
    return m;
  }
  void UseManifest(const ea::ManifestData& m) {
    shell::ABDLManager::GetInstance().SetDependencies(ea::Manifest("m", "m", m));
  }

  // Runs frames (and the frame timers, as the host does) until done or 5 s pass.
  bool PumpUntil(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      Frame();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  void Frame() {
    shell::FrameManager::GetInstance().Update();
    world.Step(1.0 / 30);
  }
  bool Logged(const std::string& text) const {
    for (const auto& l : logs) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string Repair() { return engine::io::Settings::Default().GetString("RepairMD5"); }

  rttest::TempDir dir{"shassets"};
  fs::path persistent = dir.path() / "p";
  fs::path sand = dir.path() / "s";
  std::vector<std::string> logs;
};

// A facade the tests script: pending files, skin names, download answers.
class ScriptedFacade : public shell::HotFixFacade {
 public:
  std::vector<std::string> pending, skin, sequenced;
  shell::HotFixEvent answer = shell::HotFixEvent::Complete;
  std::vector<std::function<void(shell::HotFixEvent)>> waiting;
  bool IsMaJia(const std::string& n) override { return std::find(skin.begin(), skin.end(), n) != skin.end(); }
  bool HasPlayAndDown() override { return true; }
  bool IsComplete() override { return pending.empty(); }
  bool IsPending(const std::string& n) override {
    return std::find(pending.begin(), pending.end(), n) != pending.end();
  }
  void LoadHoxFixFile(const std::string&, std::function<void(shell::HotFixEvent)> done) override {
    waiting.push_back(std::move(done));
  }
  void SequenceHoxFixFile(const std::string& n, bool s) override { sequenced.push_back(n + (s ? ":1" : ":0")); }
};

}  // namespace rttest
