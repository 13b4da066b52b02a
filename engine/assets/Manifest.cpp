/*
 * Expands direct bundle dependencies into full ordered lists, stores them as a payload, reads that
 * payload back and answers lookups on it. In memory bundles are known by name, in the payload by
 * their position in the name table, so the order of bundles carries meaning and deps must stay
 * parallel to it. ResolveDependencies checks the graph when lists are made, and
 * DecodeManifestPayload checks again because its input may be damaged. Both walk the graph with an
 * explicit stack.
 */
#include "engine/assets/Manifest.h"

#include "engine/assets/Bundle.h"
#include "engine/assets/ByteReader.h"

namespace engine::assets {

ManifestData ResolveDependencies(const std::vector<std::pair<std::string, std::vector<std::string>>>& direct) {
  // All names are indexed before any dependency is looked up, so a bundle may depend on one listed
  // after it.
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < direct.size(); ++i) {
    if (!index.emplace(direct[i].first, i).second) {
      throw std::invalid_argument("bundle listed twice in the manifest: " + direct[i].first);
    }
  }
  std::vector<std::vector<std::size_t>> edges(direct.size());
  for (std::size_t i = 0; i < direct.size(); ++i) {
    for (const auto& d : direct[i].second) {
      auto it = index.find(d);
      if (it == index.end()) {
        throw std::invalid_argument("bundle " + direct[i].first + " depends on " + d + ", which is not a bundle");
      }
      edges[i].push_back(it->second);
    }
  }

  // Iterative depth-first walk (deep chains must not overflow the stack):
  // 0 unvisited, 1 on the current path, 2 done. Each bundle's full list is
  // the post-order of the walk below it, so dependencies come first.
  std::vector<int> color(direct.size(), 0);
  std::vector<std::vector<std::size_t>> full(direct.size());
  struct Frame {
    std::size_t node;
    std::size_t next;
  };
  for (std::size_t root = 0; root < direct.size(); ++root) {
    if (color[root] == 2) continue;
    std::vector<Frame> stack{{root, 0}};
    color[root] = 1;
    while (!stack.empty()) {
      // This reference dies when push_back reallocates the stack. That is why f.next is advanced
      // before the push and nothing touches f after it.
      Frame& f = stack.back();
      if (f.next < edges[f.node].size()) {
        std::size_t d = edges[f.node][f.next++];
        // The dependency is still on the current path, so the stack from its frame upward is the
        // cycle. With r, a, b on the stack and b depending on a, r is left out and the text reads
        // "a -> b -> a".
        if (color[d] == 1) {
          std::vector<std::string> cycle;
          bool in = false;
          for (const auto& s : stack) {
            if (s.node == d) in = true;
            if (in) cycle.push_back(direct[s.node].first);
          }
          cycle.push_back(direct[d].first);
          std::string text;
          for (const auto& c : cycle) text += (text.empty() ? "" : " -> ") + c;
          throw DependencyCycleError(cycle, "dependency cycle: " + text);
        }
        // A bundle already done is not walked again; its finished list is used in the merge below.
        if (color[d] == 0) {
          color[d] = 1;
          stack.push_back({d, 0});
        }
        continue;
      }
      // All direct dependencies are done: merge their lists, then them.
      std::size_t n = f.node;
      std::vector<char> seen(direct.size(), 0);
      std::vector<std::size_t> out;
      // Each list in full is already dependency-first, so appending it before its owner keeps the
      // order, and seen drops repeats. If a needs b and c, and b needs c, then b's list is {c},
      // and a's becomes c, b, with the second c skipped.
      for (std::size_t d : edges[n]) {
        for (std::size_t x : full[d]) {
          if (!seen[x]) {
            seen[x] = 1;
            out.push_back(x);
          }
        }
        if (!seen[d]) {
          seen[d] = 1;
          out.push_back(d);
        }
      }
      full[n] = std::move(out);
      color[n] = 2;
      stack.pop_back();
    }
  }

  ManifestData data;
  // Bundles keep their input order; only the lists inside deps are in dependency order.
  for (std::size_t i = 0; i < direct.size(); ++i) {
    data.bundles.push_back(direct[i].first);
    std::vector<std::string> names;
    names.reserve(full[i].size());
    for (std::size_t x : full[i]) names.push_back(direct[x].first);
    data.deps.push_back(std::move(names));
  }
  return data;
}

std::vector<std::uint8_t> EncodeManifestPayload(const ManifestData& data) {
  std::unordered_map<std::string, std::uint32_t> index;
  ByteWriter w;
  // Layout: the bundle count, all names, then for each bundle a count and that many positions in
  // the name table. With the names first, a list can point at any bundle.
  w.U32(static_cast<std::uint32_t>(data.bundles.size()));
  for (std::size_t i = 0; i < data.bundles.size(); ++i) {
    index.emplace(data.bundles[i], static_cast<std::uint32_t>(i));
    w.Str16(data.bundles[i]);
  }
  for (std::size_t i = 0; i < data.bundles.size(); ++i) {
    // A bundle without a row in deps is written with an empty list. The conditional yields a
    // temporary vector, which the reference keeps alive for this pass of the loop.
    const auto& deps = i < data.deps.size() ? data.deps[i] : std::vector<std::string>{};
    w.U32(static_cast<std::uint32_t>(deps.size()));
    for (const auto& d : deps) {
      auto it = index.find(d);
      if (it == index.end()) throw std::invalid_argument("manifest dependency is not a bundle: " + d);
      w.U32(it->second);
    }
  }
  return std::move(w.bytes());
}

namespace {
// A cycle in the graph, as the nodes along it with the first repeated at the
// end; empty when there is none. Iterative, so long chains cannot overflow.
std::vector<std::size_t> FindCycle(const std::vector<std::vector<std::uint32_t>>& edges) {
  std::vector<char> color(edges.size(), 0);  // 0 unvisited, 1 on the path, 2 done
  std::vector<std::pair<std::size_t, std::size_t>> stack;
  for (std::size_t root = 0; root < edges.size(); ++root) {
    // Between roots a node is either unvisited or done, as the inner loop ends only with an empty
    // stack or by returning a cycle.
    if (color[root] != 0) continue;
    stack.assign(1, {root, 0});
    color[root] = 1;
    while (!stack.empty()) {
      // Both names refer into the top stack entry. next is advanced before a push, and the node is
      // coloured before the pop, because either call ends their validity.
      auto& [node, next] = stack.back();
      if (next == edges[node].size()) {
        color[node] = 2;
        stack.pop_back();
        continue;
      }
      std::size_t d = edges[node][next++];
      if (color[d] == 1) {
        std::vector<std::size_t> cycle;
        bool in = false;
        for (const auto& f : stack) {
          if (f.first == d) in = true;
          if (in) cycle.push_back(f.first);
        }
        cycle.push_back(d);
        return cycle;
      }
      if (color[d] == 0) {
        color[d] = 1;
        stack.push_back({d, 0});
      }
    }
  }
  return {};
}
}  // namespace

ManifestData DecodeManifestPayload(std::span<const std::uint8_t> payload) {
  ByteReader r(payload);
  std::uint32_t count = r.U32("manifest bundle count");
  // Each name takes at least 2 bytes and each list 4: a count beyond that is damage.
  if (count > r.remaining() / 6) throw ParseError(0, "manifest bundle count " + std::to_string(count) + " too large");
  ManifestData data;
  data.bundles.reserve(count);
  std::unordered_map<std::string, std::uint32_t> seen;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Taken before the read, so the error points at the name's length field and not past the name.
    const std::uint64_t at = r.offset();
    data.bundles.push_back(r.Str16("manifest bundle name"));
    // Names are looked up lowercased: two that differ only in case are one bundle listed twice.
    if (!seen.emplace(LowerAscii(data.bundles.back()), i).second)
      throw ParseError(at, "bundle listed twice in the manifest: " + data.bundles.back());
  }
  data.deps.resize(count);
  std::vector<std::vector<std::uint32_t>> edges(count);
  std::vector<std::uint64_t> listAt(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t at = r.offset();
    listAt[i] = at;
    std::uint32_t n = r.U32("manifest dependency count");
    // Again tested before reserve, so a damaged count cannot ask for a huge allocation.
    if (n > r.remaining() / 4) throw ParseError(at, "manifest dependency count " + std::to_string(n) + " too large");
    auto& deps = data.deps[i];
    deps.reserve(n);
    for (std::uint32_t k = 0; k < n; ++k) {
      std::uint64_t dat = r.offset();
      std::uint32_t d = r.U32("manifest dependency");
      // A bundle listing itself is refused here, so cycles found later have at least two bundles.
      if (d >= count || d == i) throw ParseError(dat, "manifest dependency index " + std::to_string(d) + " invalid");
      deps.push_back(data.bundles[d]);
      edges[i].push_back(d);
    }
  }
  // Must wait until all lists are read, since a cycle can close through a later bundle. Full lists
  // made from a graph without cycles add none, so the output of ResolveDependencies passes. The
  // error points at the list of the first bundle in the cycle.
  if (auto cycle = FindCycle(edges); !cycle.empty()) {
    std::string text;
    for (std::size_t n : cycle) text += (text.empty() ? "" : " -> ") + data.bundles[n];
    throw ParseError(listAt[cycle.front()], "dependency cycle in the manifest: " + text);
  }
  return data;
}

Manifest::Manifest(std::string path, std::string name, ManifestData data)
    : Asset(AssetType::Manifest, std::move(path), std::move(name)), data_(std::move(data)) {
  // Fills the lookup from data_, because the parameter data has already been moved from.
  for (std::size_t i = 0; i < data_.bundles.size(); ++i) index_.emplace(data_.bundles[i], i);
}

const std::vector<std::string>& Manifest::GetAllDependencies(const std::string& bundle) const {
  // One shared empty list, so that a reference can be returned for unknown names too. For a known
  // name the reference points into data_ and is no longer valid after ReleaseData.
  static const std::vector<std::string> kNone;
  auto it = index_.find(bundle);
  // The second test covers data built with fewer deps rows than bundles.
  if (it == index_.end() || it->second >= data_.deps.size()) return kNone;
  return data_.deps[it->second];
}

}  // namespace engine::assets
