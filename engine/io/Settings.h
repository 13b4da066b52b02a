#pragma once
// Stored settings: a durable key/value store (whole numbers, decimals, text)
// on SQLite. Every set is committed at once; safe from any thread and from
// several processes sharing the same file. An absent key reads as 0, 0.0 or "".
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace engine::io {

class Settings {
 public:
  // A damaged file ("database disk image is malformed", or not a database
  // at all) is moved aside to <file>.damaged with a logged error, and the
  // store starts empty. Other failures throw, naming the file.
  explicit Settings(const std::filesystem::path& file);
  ~Settings();
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // The process-wide store the engine uses; Open() must come first.
  static Settings& Default();
  static void OpenDefault(const std::filesystem::path& file);
  static void CloseDefault();
  static bool HasDefault();

  int GetInt(std::string_view key, int def = 0);
  float GetFloat(std::string_view key, float def = 0.0f);
  std::string GetString(std::string_view key, std::string_view def = {});
  void SetInt(std::string_view key, int value);
  void SetFloat(std::string_view key, float value);
  void SetString(std::string_view key, std::string_view value);
  bool HasKey(std::string_view key);
  void DeleteKey(std::string_view key);
  void DeleteAll();

  const std::filesystem::path& file() const { return file_; }

 private:
  struct Value {
    int kind;  // 0 int, 1 float, 2 text
    std::string text;
  };
  std::optional<Value> Read(std::string_view key);
  void Write(std::string_view key, int kind, std::string_view text);
  void Open();  // closes the handle again when any step fails
  void Close();
  void Exec(const char* sql);
  [[noreturn]] void Fail(const std::string& what);

  std::filesystem::path file_;
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace engine::io
