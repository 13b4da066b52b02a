/*
 * Turns the text of a bundle map into a BundleMap and decides whether a path fits a pattern. The
 * parser goes line by line, finds or adds the bundle named by the first word and lets the second
 * word choose what the rest of the line adds to it. The first fault ends the parse with a MapError
 * that carries the line number. Whether a dependency exists and which files a rule takes is
 * settled later by Pack, which calls GlobMatch with each rule's pattern.
 */
#include "apps/rtpack/BundleMap.h"

#include "engine/assets/Bundle.h"
#include "engine/assets/Manifest.h"
#include "engine/io/Files.h"

#include <sstream>

namespace rtpack {

namespace ea = engine::assets;

namespace {

bool MatchSegment(std::string_view p, std::string_view s) {
  // Iterative '*' matching with one backtrack point.
  std::size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
      ++pi;
      ++si;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (star != std::string_view::npos) {
      // Lets the last '*' swallow one more character and tries the rest of the pattern again. With
      // "a*c" against "abcc" the star takes nothing, then "b", then "bc", and the last "c" ends
      // the match.
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

std::vector<std::string_view> Split(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Runs one step past the end so the last segment is stored too. Empty segments are kept: "a//b"
  // gives "a", "" and "b". The views point into s, whose characters must outlive the result.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '/') {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

bool MatchParts(const std::vector<std::string_view>& p, std::size_t pi, const std::vector<std::string_view>& s,
                std::size_t si) {
  while (pi < p.size()) {
    if (p[pi] == "**") {
      for (std::size_t k = si; k <= s.size(); ++k) {
        if (MatchParts(p, pi + 1, s, k)) return true;
      }
      return false;
    }
    if (si >= s.size() || !MatchSegment(p[pi], s[si])) return false;
    ++pi;
    ++si;
  }
  return si == s.size();
}

std::optional<ea::AssetType> TypeByName(std::string_view t) {
  if (t == "text") return ea::AssetType::Text;
  if (t == "texture") return ea::AssetType::Texture;
  if (t == "sprite") return ea::AssetType::Sprite;
  if (t == "atlas") return ea::AssetType::Atlas;
  if (t == "template") return ea::AssetType::Template;
  if (t == "font") return ea::AssetType::Font;
  return std::nullopt;
}

bool ValidBundleName(std::string_view n) {
  if (n.empty() || n.front() == '/' || n == ea::kManifestBundleName) return false;
  for (char c : n) {
    // Without the cast, bytes from 0x80 up, as in UTF-8 names, would be negative where char is
    // signed and be refused as control characters.
    if (c == ',' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

}  // namespace

bool GlobMatch(std::string_view pattern, std::string_view path) {
  return MatchParts(Split(pattern), 0, Split(path), 0);
}

BundleMap ParseBundleMap(const std::filesystem::path& file) {
  BundleMap map;
  map.file = file;
  std::istringstream in(engine::io::ReadText(file));
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& what) -> MapError {
    return MapError(file.string() + ":" + std::to_string(number) + ": " + what);
  };
  // The reference points into map.bundles, and adding another bundle can move the elements, so it
  // is fetched anew for each line and not kept.
  auto bundle = [&](const std::string& rawName) -> BundleSpec& {
    std::string name = ea::LowerAscii(rawName);
    if (!ValidBundleName(name)) throw fail("invalid bundle name \"" + rawName + "\"");
    for (auto& b : map.bundles) {
      if (b.name == name) return b;
    }
    map.bundles.push_back({});
    map.bundles.back().name = name;
    map.bundles.back().line = number;
    return map.bundles.back();
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string t; words >> t;) w.push_back(t);
    if (w.empty()) continue;
    if (w.size() < 3)
      throw fail("expected \"<bundle> = <pattern>\", \"<bundle> depends <bundle>...\" or \"<bundle> flags <flag>...\"");
    if (w[1] == "=") {
      BundleSpec& b = bundle(w[0]);
      Rule r;
      r.line = number;
      r.pattern = w[2];
      if (!engine::io::IsContainedName(r.pattern)) throw fail("pattern \"" + r.pattern + "\" leaves the source folder");
      for (std::size_t i = 3; i < w.size(); ++i) {
        if (w[i].rfind("type=", 0) == 0) {
          r.type = TypeByName(w[i].substr(5));
          if (!r.type)
            throw fail("unknown type \"" + w[i].substr(5) + "\" (text, texture, sprite, atlas, template, font)");
        } else if (w[i].rfind("ext=", 0) == 0) {
          r.ext = w[i].substr(4);
          if (r.ext.size() < 2 || r.ext[0] != '.' || r.ext.find('/') != std::string::npos) {
            throw fail("ext= needs an extension such as .bytes");
          }
        } else {
          throw fail("unknown rule option \"" + w[i] + "\" (type=, ext=)");
        }
      }
      b.rules.push_back(std::move(r));
    } else if (w[1] == "depends") {
      BundleSpec& b = bundle(w[0]);
      for (std::size_t i = 2; i < w.size(); ++i) {
        std::string d = ea::LowerAscii(w[i]);
        if (!ValidBundleName(d)) throw fail("invalid bundle name \"" + w[i] + "\"");
        if (d == b.name) throw fail("bundle " + b.name + " depends on itself");
        // A name the map has not defined is accepted here, since its bundle may follow further
        // down. Both vectors grow together, so index i finds the line to blame for dependency i.
        b.depends.push_back(d);
        b.dependsLines.push_back(number);
      }
    } else if (w[1] == "flags") {
      BundleSpec& b = bundle(w[0]);
      for (std::size_t i = 2; i < w.size(); ++i) {
        const std::string& f = w[i];
        if (f == "scene") {
          b.scene = true;
        } else if (f == "local") {
          b.local = true;
        } else if (f == "compress") {
          b.compress = true;
        } else if (f.rfind("level=", 0) == 0) {
          try {
            std::size_t used = 0;
            b.level = std::stoi(f.substr(6), &used);
            // stoi stops quietly at the first character that is no digit: for "level=2x" it uses 1
            // of 2 characters, and the count gives the leftover away. An empty or too large number
            // makes stoi itself throw.
            if (used != f.size() - 6 || b.level < 0) throw std::invalid_argument(f);
          } catch (const std::exception&) {
            throw fail("level= needs a whole number >= 0, got \"" + f.substr(6) + "\"");
          }
        } else {
          throw fail("unknown flag \"" + f + "\" (scene, local, compress, level=N)");
        }
      }
    } else {
      throw fail("unknown verb \"" + w[1] + "\" (=, depends, flags)");
    }
  }
  // A bundle first mentioned by "depends" or "flags" may get its rule on a later line, so this has
  // to wait for the end of the map.
  for (const auto& b : map.bundles) {
    if (b.rules.empty()) {
      number = b.line;
      throw fail("bundle " + b.name + " has no \"=\" rule");
    }
  }
  return map;
}

}  // namespace rtpack
