#pragma once
// Facts about the device: screen size and safe area (the player sets them
// from its window), model, operating-system text, memory, and network
// reachability, which tests can pin. Safe from any thread.
#include "engine/math/Shapes.h"

#include <optional>
#include <string>

namespace engine::platform {

enum class NetworkReachability {
  NotReachable = 0,
  ReachableViaCarrierDataNetwork = 1,
  ReachableViaLocalAreaNetwork = 2
};

namespace Device {

// Pixels; 1280 x 720 until the player (or a test) sets them.
int ScreenWidth();
int ScreenHeight();
void SetScreenSize(int width, int height);
// The part of the screen free of notches and rounded corners; the whole
// screen unless set.
Rect SafeArea();
void SetSafeArea(std::optional<Rect> area);

// "Linux 6.1.0-18-amd64 (Debian GNU/Linux 12 (bookworm))" on the desktop.
std::string OperatingSystem();
// The machine's product name, else its architecture.
std::string Model();
// Physical memory in MiB.
int SystemMemoryMB();
// The desktop is reachable over the local network when an interface other
// than loopback is up with an address.
NetworkReachability Reachability();

// Tests: pin a fact (empty restores the device's own).
void OverrideOperatingSystem(std::optional<std::string> text);
void OverrideModel(std::optional<std::string> text);
void OverrideReachability(std::optional<NetworkReachability> value);

}  // namespace Device
}  // namespace engine::platform
