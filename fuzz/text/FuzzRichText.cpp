// Markup from players: the tokens tile the source in order, tags nest no
// deeper than the limit, and the characters come out in source order.
#include "engine/ui/text/RichText.h"

#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  std::vector<engine::text::RichToken> tokens;
  engine::text::Tokenize(s, true, tokens);
  std::uint32_t at = 0;
  int depth = 0;
  for (const auto& t : tokens) {
    if (t.begin != at || t.end <= t.begin || t.end > size) std::abort();
    at = t.end;
    if (t.kind == engine::text::TokenKind::Open && ++depth > engine::text::kMaxDepth) std::abort();
    if (t.kind == engine::text::TokenKind::Close && --depth < 0) std::abort();
  }
  if (at != size) std::abort();
  engine::text::RichText rt;
  engine::text::ParseRichText(s, true, rt);
  for (std::size_t i = 1; i < rt.chars.size(); ++i)
    if (rt.chars[i].offset <= rt.chars[i - 1].offset || rt.chars[i].style >= rt.styles.size()) std::abort();
  return 0;
}
