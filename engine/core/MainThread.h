#pragma once
// The main thread and the one queue that hands work to it from other threads.
#include <functional>

namespace engine::MainThread {

// Marks the calling thread as the main thread (the player and each test do this).
void BindCurrent();
bool IsCurrent();

// Any thread: queues work for the main thread's next drain.
void Post(std::function<void()> work);

// Main thread, start of each frame: runs what was posted before the call.
// Work posted while draining runs at the next drain. Returns how many ran.
int Drain();

}  // namespace engine::MainThread
