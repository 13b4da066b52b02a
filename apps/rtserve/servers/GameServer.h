#pragma once
// A game server on loopback (127.0.0.1 and, when available, [::1] on the same
// port) speaking the frame protocol: 4-byte big-endian length (10 + body),
// 8-byte serial, 2-byte message id, body. Each scenario scripts one way a
// server behaves or misbehaves; everything received is recorded.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace rtserve {

enum class GameScenario {
  Echo,               // sends every frame back unchanged
  Ack,                // answers every numbered frame with (same serial, same id, empty body)
  Burst,              // on accept sends `count` frames, one write each; then echoes
  Split,              // on accept sends `count` frames one byte per write; then echoes
  Coalesce,           // on accept sends `count` frames in a single write; then echoes
  CoalesceBadLength,  // as Coalesce, with a length field of 0xFFFFFFFF in the same write
  ShortLength,        // on accept sends a length field of `badLength` (default 9) and 20 bytes
  HugeLength,         // on accept sends a length field of 0xFFFFFFFF and 100 bytes
  CloseAfter,         // echoes `count` frames, then closes in an orderly way
  Reset,              // after `count` frames received (0: at once) resets the connection
  StopReading,        // accepts and never reads (the client's buffers fill up); see heartbeat
  DelayedAccept,      // accepts only after `acceptDelay`; then echoes
  Resume,             // numbered-message server; see GameServerOptions::dropMin
  Answer,             // answers every frame through GameServerOptions::answer (same serial)
};

// Scenario names as `rtserve game --scenario` takes them ("echo", "ack",
// "burst", "split", "coalesce", "coalesce-bad-length", "short-length", "huge-length", "close-after",
// "reset", "stop-reading", "delayed-accept", "resume", "answer").
std::optional<GameScenario> ParseGameScenario(const std::string& name);
const char* GameScenarioName(GameScenario scenario);

struct GameFrame {
  int connection = 0;  // 1 for the first connection accepted, 2 for the next...
  std::int64_t serial = 0;
  std::uint16_t id = 0;
  std::vector<std::uint8_t> body;
};

// Message id of the Resume scenario's greeting; its serial is the last serial
// the server took, so the client can renumber what it still holds.
inline constexpr std::uint16_t kGameHelloId = 0xFFFE;

struct GameServerOptions {
  GameScenario scenario = GameScenario::Echo;
  std::uint16_t port = 0;       // 0: a free port
  bool ipv6 = true;             // also listen on [::1]
  int count = 10;               // see the scenarios
  std::size_t bodySize = 16;    // body of each frame the server sends (Burst, Split, Coalesce)
  std::uint16_t sendId = 7;     // message id of those frames
  std::uint32_t badLength = 9;  // ShortLength
  std::chrono::milliseconds acceptDelay{200};
  std::chrono::microseconds splitGap{200};  // Split: pause between bytes
  std::chrono::milliseconds heartbeat{0};   // StopReading: send an empty frame this often (0: never)
  // Resume: greets each connection with kGameHelloId, takes numbered frames in
  // order (serial = last + 1; others are counted as duplicates or gaps and
  // dropped), acknowledges each taken frame, and resets the connection after a
  // random number of frames in [dropMin, dropMax] (0: never).
  int dropMin = 0;
  int dropMax = 0;
  unsigned seed = 1;
  bool verbose = false;  // log connections and frames to stderr
  // Answer: the reply to one frame (sent with the frame's serial), or nothing.
  struct Reply {
    std::uint16_t id = 0;
    std::vector<std::uint8_t> body;
  };
  std::function<std::optional<Reply>(const GameFrame&)> answer;
};

class GameServer {
 public:
  // Starts listening; throws std::runtime_error when it cannot.
  explicit GameServer(GameServerOptions options = {});
  ~GameServer();
  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;

  std::uint16_t port() const { return port_; }
  bool hasIpv6() const { return fd6_ >= 0; }
  void Stop();

  std::vector<GameFrame> Received() const;
  std::size_t ReceivedCount() const;
  void ClearReceived();
  int Connections() const;
  int OpenConnections() const;  // accepted and not yet ended
  // Resume: frames dropped because their serial was not last + 1.
  int Duplicates() const;
  int Gaps() const;
  std::int64_t LastSerial() const;

  // Waits until pred (called under the server's lock) holds or the time is up.
  bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout);
  bool WaitReceived(std::size_t frames, std::chrono::milliseconds timeout);

  // A loopback port nothing listens on (bound once, then closed).
  static std::uint16_t RefusedPort();

  // One frame as the protocol writes it.
  static std::vector<std::uint8_t> Frame(std::int64_t serial, std::uint16_t id, const std::vector<std::uint8_t>& body);

 private:
  void AcceptLoop(int listenFd);
  void Serve(int fd, int connection);
  bool SendAll(int fd, const std::uint8_t* data, std::size_t size);
  void Record(GameFrame frame);

  GameServerOptions options_;
  std::uint16_t port_ = 0;
  int fd4_ = -1;
  int fd6_ = -1;
  int stopPipe_[2] = {-1, -1};
  bool stopped_ = false;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<GameFrame> received_;
  std::vector<int> open_;  // connection sockets, shut down by Stop
  int connections_ = 0;
  int duplicates_ = 0;
  int gaps_ = 0;
  std::int64_t lastSerial_ = 0;
  std::mt19937 rng_;
  std::vector<std::thread> threads_;
};

}  // namespace rtserve
