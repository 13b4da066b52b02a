/*
 * Keeps key/value pairs in one SQLite table, each as text plus a kind number that decides which
 * getter may read it. The typed getters and setters convert to and from text and meet in Read and
 * Write, which run one prepared statement under mutex_. The constructor calls Open, which also
 * checks the file, and after damage moves it aside and calls Open once more. A process-wide
 * instance sits in g_default behind its own mutex, and OpenDefault has to run before Default.
 */
#include "engine/io/Settings.h"

#include "engine/core/Log.h"

#include <sqlite3.h>

#include <charconv>
#include <stdexcept>

namespace engine::io {
namespace {
std::mutex g_defaultMutex;
std::unique_ptr<Settings> g_default;

// Finalises the statement on return or throw; finalising null does nothing. Declared after the
// lock_guard, it is destroyed first, so the statement ends while mutex_ is still held.
struct Stmt {
  sqlite3_stmt* s = nullptr;
  ~Stmt() { sqlite3_finalize(s); }
};
}  // namespace

namespace {
// A failure of a step that says the file itself is damaged.
struct Damaged : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The low byte of an extended result code is its primary code: SQLITE_CORRUPT_VTAB, 267, masks to
// 11, SQLITE_CORRUPT.
bool IsDamage(int rc) {
  rc &= 0xff;
  return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}
}  // namespace

Settings::Settings(const std::filesystem::path& file) : file_(file) {
  std::error_code ec;
  // An error here is not reported; the open that follows fails instead and names the file.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  try {
    Open();
    return;
  } catch (const Damaged& e) {
    // Every later start would fail the same way: keep the file for a look,
    // out of the way, and go on with an empty store.
    std::filesystem::path aside = file_;
    aside += ".damaged";
    std::filesystem::rename(file_, aside, ec);
    if (ec)
      throw std::runtime_error(file_.string() + ": stored settings are damaged (" + e.what() +
                               ") and cannot be moved aside: " + ec.message());
    for (const char* suffix : {"-wal", "-shm"}) {
      std::filesystem::path side = file_;
      side += suffix;
      std::filesystem::path sideAside = aside;
      sideAside += suffix;
      std::filesystem::rename(side, sideAside, ec);  // a journal of the damaged file must not reach the new one
      if (ec) std::filesystem::remove(side, ec);
    }
    Log::Error(file_.string() + ": stored settings are damaged (" + e.what() + "); moved aside to " + aside.string() +
               ", starting with an empty store");
  }
  // Outside the try block: if the fresh store fails as well, the exception reaches the caller
  // instead of starting another round.
  Open();
}

void Settings::Open() {
  int rc =
      sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. It holds the message, which is
    // copied before Close frees it.
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    Close();
    throw std::runtime_error(file_.string() + ": cannot open stored settings: " + msg);
  }
  try {
    // Waits up to 10 seconds for a lock held by another process. Set before the first statement so
    // that the switch to WAL waits too.
    sqlite3_busy_timeout(db_, 10000);
    Exec("PRAGMA journal_mode=WAL");
    // In WAL mode, FULL syncs the log at every commit, so a finished write survives a power loss;
    // NORMAL could lose the latest ones.
    Exec("PRAGMA synchronous=FULL");
    Exec("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, kind INTEGER NOT NULL, value TEXT NOT NULL)");
    // A damaged page may only show when it is read: check the whole file
    // now rather than fail on some later read or write.
    Stmt st;
    if (sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &st.s, nullptr) != SQLITE_OK) Fail("check");
    rc = sqlite3_step(st.s);
    if (rc == SQLITE_ROW) {
      // quick_check answers with the single row "ok" or with rows describing problems, so the
      // first row decides.
      auto* first = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
      std::string verdict = first ? first : "";
      if (verdict != "ok") throw Damaged(verdict);
    } else if (IsDamage(rc)) {
      throw Damaged(sqlite3_errmsg(db_));
    } else {
      Fail("check");
    }
  } catch (...) {
    // An exception from the constructor skips the destructor, so the handle has to be closed here.
    // The statement st is already finalised by then; sqlite3_close would refuse while one was
    // open.
    Close();
    throw;
  }
}

void Settings::Close() {
  sqlite3_close(db_);
  db_ = nullptr;
}

Settings::~Settings() { Close(); }

// The lock covers only the pointer. The returned reference is valid until OpenDefault replaces the
// store or CloseDefault destroys it, so callers must not keep it beyond that.
Settings& Settings::Default() {
  std::lock_guard lock(g_defaultMutex);
  if (!g_default) throw std::logic_error("stored settings are not open");
  return *g_default;
}

void Settings::OpenDefault(const std::filesystem::path& file) {
  // Opened before the lock is taken: if it throws, the previous default stays in place.
  auto s = std::make_unique<Settings>(file);
  std::lock_guard lock(g_defaultMutex);
  g_default = std::move(s);
}

void Settings::CloseDefault() {
  std::lock_guard lock(g_defaultMutex);
  g_default.reset();
}

bool Settings::HasDefault() {
  std::lock_guard lock(g_defaultMutex);
  return g_default != nullptr;
}

// Reads the handle's latest error, so it must run before another SQLite call on db_ overwrites it.
void Settings::Fail(const std::string& what) {
  throw std::runtime_error(file_.string() + ": stored settings: " + what + ": " + sqlite3_errmsg(db_));
}

void Settings::Exec(const char* sql) {
  char* err = nullptr;
  if (int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err); rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    if (IsDamage(rc)) throw Damaged(msg);
    throw std::runtime_error(file_.string() + ": stored settings: " + msg);
  }
}

// Returns nullopt for an absent key and throws on a failed query, so callers can tell the two
// apart.
std::optional<Settings::Value> Settings::Read(std::string_view key) {
  std::lock_guard lock(mutex_);
  Stmt st;
  if (sqlite3_prepare_v2(db_, "SELECT kind, value FROM settings WHERE key = ?1", -1, &st.s, nullptr) != SQLITE_OK)
    Fail("read '" + std::string(key) + "'");
  sqlite3_bind_text(st.s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(st.s);
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) Fail("read '" + std::string(key) + "'");
  Value v;
  v.kind = sqlite3_column_int(st.s, 0);
  auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 1));
  // Taking the length from SQLite keeps text with embedded NUL bytes whole.
  v.text.assign(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(st.s, 1)));
  return v;
}

// Inserts or overwrites, kind included: after SetString on a key that held a number, GetInt
// returns its default.
void Settings::Write(std::string_view key, int kind, std::string_view text) {
  std::lock_guard lock(mutex_);
  Stmt st;
  if (sqlite3_prepare_v2(db_,
                         "INSERT INTO settings (key, kind, value) VALUES (?1, ?2, ?3) "
                         "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value",
                         -1, &st.s, nullptr) != SQLITE_OK)
    Fail("write '" + std::string(key) + "'");
  sqlite3_bind_text(st.s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(st.s, 2, kind);
  sqlite3_bind_text(st.s, 3, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(st.s) != SQLITE_DONE) Fail("write '" + std::string(key) + "'");
}

int Settings::GetInt(std::string_view key, int def) {
  auto v = Read(key);
  if (!v || v->kind != 0) return def;
  int n = def;
  // from_chars leaves n alone when the text is no number or does not fit, so the default survives;
  // "12x" gives 12.
  std::from_chars(v->text.data(), v->text.data() + v->text.size(), n);
  return n;
}

float Settings::GetFloat(std::string_view key, float def) {
  auto v = Read(key);
  if (!v || v->kind != 1) return def;
  try {
    return std::stof(v->text);
  } catch (...) {
    return def;
  }
}

std::string Settings::GetString(std::string_view key, std::string_view def) {
  auto v = Read(key);
  if (!v || v->kind != 2) return std::string(def);
  return v->text;
}

void Settings::SetInt(std::string_view key, int value) { Write(key, 0, std::to_string(value)); }

void Settings::SetFloat(std::string_view key, float value) {
  char buf[64];
  // Writes the shortest text that reads back as the same float: 0.1f is stored as "0.1". No
  // terminator is added, so the length comes from r.ptr.
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  Write(key, 1, std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

void Settings::SetString(std::string_view key, std::string_view value) { Write(key, 2, value); }

bool Settings::HasKey(std::string_view key) { return Read(key).has_value(); }

// Deleting an absent key is not an error: the statement still ends with SQLITE_DONE.
void Settings::DeleteKey(std::string_view key) {
  std::lock_guard lock(mutex_);
  Stmt st;
  if (sqlite3_prepare_v2(db_, "DELETE FROM settings WHERE key = ?1", -1, &st.s, nullptr) != SQLITE_OK)
    Fail("delete '" + std::string(key) + "'");
  sqlite3_bind_text(st.s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(st.s) != SQLITE_DONE) Fail("delete '" + std::string(key) + "'");
}

void Settings::DeleteAll() {
  // Exec takes no lock itself, because Open also calls it during construction, so the lock is
  // taken here.
  std::lock_guard lock(mutex_);
  Exec("DELETE FROM settings");
}

}  // namespace engine::io
