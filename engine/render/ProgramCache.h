#pragma once
// Shader sources by name and their compiled variants, shared by the devices:
// a variant (shader, sub-shader, pass, declared keywords in force) is built
// once through the device's compile function and found by key afterwards.
#include "engine/render/GraphicsDevice.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine::render {

struct ProgramEntry {
  ProgramKey key;  // keywords normalised: declared ones, sorted
  std::shared_ptr<const ShaderSource> source;
  const ShaderPass* pass = nullptr;
  std::uint32_t native = 0;  // the device's own object (a GL program name)
  bool ok = false;
};

class ProgramCache {
 public:
  // Builds the entry's native program; returns false with a message on failure.
  using CompileFn = std::function<bool(ProgramEntry&, std::string& error)>;
  using ReleaseFn = std::function<void(ProgramEntry&)>;

  ProgramCache(CompileFn compile, ReleaseFn release);
  ~ProgramCache();

  void Add(const ShaderSource& s);
  const ShaderSource* Find(std::string_view name) const;
  ProgramHandle Get(const ProgramKey& key, std::uint64_t& compiled, std::string& lastError);
  const ProgramEntry* Entry(ProgramHandle h) const;
  void ReleaseAll();

 private:
  struct Variant {
    ProgramHandle handle;  // none after a failed build
  };
  CompileFn compile_;
  ReleaseFn release_;
  std::unordered_map<std::string, std::shared_ptr<const ShaderSource>> sources_;
  std::unordered_map<std::string, Variant> variants_;
  std::unordered_map<std::uint32_t, ProgramEntry> entries_;
  std::uint32_t next_ = 1;
  std::string scratch_;
};

}  // namespace engine::render
