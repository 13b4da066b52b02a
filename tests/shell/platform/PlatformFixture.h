#pragma once
// A world on the main thread, no SDK bridge unless a test installs a fake,
// and a record of what reached the scripts' listener and the log.
#include "engine/core/Config.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/World.h"
#include "engine/platform/Bridge.h"
#include "engine/platform/Device.h"
#include "shell/diagnostics/FPS.h"
#include "shell/platform/SDKManager.h"

#include "tests/support/FreshRuntime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::platform::InstallBridge(nullptr);
    engine::Log::AddHandler([this](const engine::LogMessage& m) {
      logged.push_back(std::string(engine::LogTypeName(m.type)) + ": " + m.text);
    });
  }
  void TearDown() override {
    engine::platform::InstallBridge(nullptr);
    engine::platform::Device::OverrideOperatingSystem(std::nullopt);
    engine::platform::Device::SetScreenSize(1280, 720);
    shell::FPS::ResetForTests();
  }
  // The SDK manager with the scripts' listener recording.
  shell::SDKManager& Sdk() {
    shell::SDKManager& sdk = shell::SDKManager::GetInstance();
    sdk.Listen([this](const std::string& s) { heard.push_back(s); });
    return sdk;
  }
  // Before the runtime: its log handler and world go first.
  std::vector<std::string> heard, logged;
  engine::Runtime runtime{rttest::QuietOptions(false)};  // log, settings, folders, main thread
  engine::World world;
};
