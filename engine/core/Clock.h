#pragma once
// Where the frame loop reads the time: the real steady clock for the player,
// a manual clock that tests advance by hand.
#include <chrono>
#include <thread>

namespace engine {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual double Now() const = 0;  // seconds, monotonic
  virtual void SleepUntil(double t) = 0;
  virtual bool IsManual() const { return false; }
};

class RealClock : public Clock {
 public:
  double Now() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  void SleepUntil(double t) override {
    double d = t - Now();
    if (d > 0) std::this_thread::sleep_for(std::chrono::duration<double>(d));
  }
};

class ManualClock : public Clock {
 public:
  double Now() const override { return now_; }
  void SleepUntil(double t) override {
    if (t > now_) now_ = t;
  }
  bool IsManual() const override { return true; }
  void Advance(double seconds) { now_ += seconds; }

 private:
  double now_ = 1000.0;
};

}  // namespace engine
