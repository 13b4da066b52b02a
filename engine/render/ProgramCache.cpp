/*
 * Keeps shader sources by name and turns program keys into handles, compiling a variant only when
 * no cached key matches. Get tries the key as given, then its normalised form, then the compile
 * function, and stores the outcome under both, failures included. Adding a source drops the
 * programs and cached keys of that name, so later requests build from the new text and handles to
 * the old programs no longer resolve.
 */
#include "engine/render/ProgramCache.h"

#include "engine/core/Log.h"

namespace engine::render {

ProgramCache::ProgramCache(CompileFn compile, ReleaseFn release)
    : compile_(std::move(compile)), release_(std::move(release)) {
  // Built-in shaders go in like any other, so a later Add with the same name replaces them.
  for (const auto& s : BuiltinShaders()) Add(s);
}

ProgramCache::~ProgramCache() { ReleaseAll(); }

void ProgramCache::ReleaseAll() {
  for (auto& [id, e] : entries_) {
    // The release function may be empty, for devices with nothing native to free.
    if (e.ok && release_) release_(e);
  }
  entries_.clear();
  // The handle counter is not reset, so an old handle cannot come to mean a newer program.
  variants_.clear();
}

void ProgramCache::Add(const ShaderSource& s) {
  auto src = std::make_shared<const ShaderSource>(s);
  // A replaced shader's variants go: they were built from the old text.
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.key.shader == s.name) {
      if (it->second.ok && release_) release_(it->second);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  // The separator ends the name, so replacing "Lit" leaves the variants of "LitFade" alone. Failed
  // variants go as well and get another try.
  const std::string prefix = s.name + '\x1f';
  for (auto it = variants_.begin(); it != variants_.end();) {
    it = it->first.starts_with(prefix) ? variants_.erase(it) : std::next(it);
  }
  sources_[s.name] = std::move(src);
}

const ShaderSource* ProgramCache::Find(std::string_view name) const {
  auto it = sources_.find(std::string(name));
  return it == sources_.end() ? nullptr : it->second.get();
}

ProgramHandle ProgramCache::Get(const ProgramKey& key, std::uint64_t& compiled, std::string& lastError) {
  // The raw key first: a hit costs one string build and one lookup.
  std::string& k = scratch_;
  // The key is built in a reused member to save allocations. It is read again at the end, so the
  // compile function must not call Get on this cache.
  k.assign(key.shader);
  k += '\x1f';
  k += std::to_string(key.subShader);
  k += '\x1f';
  k += std::to_string(key.pass);
  for (const auto& w : key.keywords) {
    k += '\x1f';
    k += w;
  }
  if (auto it = variants_.find(k); it != variants_.end()) return it->second.handle;

  auto sit = sources_.find(key.shader);
  ProgramEntry e;
  e.key.shader = key.shader;
  e.key.subShader = key.subShader;
  e.key.pass = key.pass;
  std::string error;
  if (sit == sources_.end()) {
    error = "no shader named '" + key.shader + "'";
  } else {
    e.source = sit->second;
    const ShaderSource& s = *e.source;
    if (key.subShader < 0 || key.subShader >= static_cast<int>(s.subShaders.size())) {
      error = "shader '" + s.name + "' has no sub-shader " + std::to_string(key.subShader);
    } else if (key.pass < 0 ||
               key.pass >= static_cast<int>(s.subShaders[static_cast<std::size_t>(key.subShader)].passes.size())) {
      error = "shader '" + s.name + "' has no pass " + std::to_string(key.pass);
    } else {
      // Points into the source that e.source shares, so it stays valid after the name gets a new
      // source.
      e.pass = &s.subShaders[static_cast<std::size_t>(key.subShader)].passes[static_cast<std::size_t>(key.pass)];
      e.key.keywords = VariantKeywords(s, key.keywords);
    }
  }
  ProgramHandle h;
  if (error.empty()) {
    // Keyword lists that differ only in order or in undeclared words share
    // one variant: look it up by its normalised key.
    std::string norm = e.key.shader + '\x1f' + std::to_string(e.key.subShader) + '\x1f' + std::to_string(e.key.pass);
    for (const auto& w : e.key.keywords) norm += '\x1f' + w;
    norm += "\x1f\x1e";  // normalised keys never equal a raw key
    if (auto it = variants_.find(norm); it != variants_.end()) {
      h = it->second.handle;
    } else {
      // Counts attempts, including those that fail.
      ++compiled;
      e.ok = compile_(e, error);
      if (e.ok) {
        h = ProgramHandle{next_++};
        entries_.emplace(h.id, std::move(e));
      }
      // A failed build is stored as an empty handle, so it is not compiled again until the shader
      // is replaced.
      variants_[norm] = Variant{h};
    }
  }
  if (!error.empty()) {
    lastError = error;
    Log::Error("shader program: " + error);
  }
  // Stored on errors too: repeating the same key neither logs again nor touches lastError.
  variants_[k] = Variant{h};
  return h;
}

const ProgramEntry* ProgramCache::Entry(ProgramHandle h) const {
  auto it = entries_.find(h.id);
  return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace engine::render
