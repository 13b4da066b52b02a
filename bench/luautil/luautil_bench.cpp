// The script utilities' digests and cipher called from Lua, each paired with
// the same work done straight on OpenSSL (digests) or a plain RC4 loop in C
// (the cipher) over the same bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/common/BenchPair.h"
#include "engine/core/World.h"
#include "shell/luaapi/Surface.h"

namespace {

// Times four script functions through lua_pcall and four native loops doing comparable work. The
// shared Env is built on first use by E(): it fills the two inputs, hands them to Lua as globals
// and defines the functions that CallLua later looks up by name. Digest and the HMAC peer read the
// same big string, while the plain cipher loop works on its own copy of the text. Throughput is
// counted over the input bytes on both sides, and the pairs at the end refer to the benchmarks by
// their registered names.
constexpr std::size_t kDigestBytes = 32u << 20;
constexpr std::size_t kCipherBytes = 1u << 20;

struct Env {
  engine::World world;
  lua::bind::Context context;
  std::string big, text;
  Env() : big(kDigestBytes, '\0'), text(kCipherBytes, 'a') {
    // The product binds before the shift, so each byte is the low eight bits of (i * constant) >>
    // 13: i = 0 gives 0, and i = 1 gives 324027, whose low byte is 187.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 2654435761u >> 13);
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    shell::luaapi::Register(context);
    lua_State* L = context.L();
    // The length is passed because the data contains zero bytes, the first one included, and a C
    // string push would stop there.
    lua_pushlstring(L, big.data(), big.size());
    lua_setglobal(L, "big");
    lua_pushlstring(L, text.data(), text.size());
    lua_setglobal(L, "text");
    const char* code = R"(
      md5 = function() return ServerConfig.GetMD5HashFromString(big, "") end
      sha = function() return GameUtils.GetSHA256(big) end
      hmac = function() return GameUtils.GetHMACSHA256(big, "key") end
      cipher = function() return GameUtils.AuthCode(text, true, "testkey", 3600, 1700000000) end
    )";
    // Running the chunk only defines the four functions; big and text are looked up when a
    // function is called. A failure ends the process, since CallLua would have nothing to call.
    if (luaL_dostring(L, code) != LUA_OK) {
      std::fprintf(stderr, "bench_luautil: %s\n", lua_tostring(L, -1));
      std::exit(1);
    }
  }
};

Env& E() {
  // Built on the first call. CallLua and the native loops make that call before they start timing.
  static Env env;
  return env;
}

void CallLua(benchmark::State& state, const char* fn, std::size_t bytes) {
  lua_State* L = E().context.L();
  for (auto _ : state) {
    lua_getglobal(L, fn);
    if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    // The string belongs to Lua and is sure to stay alive only while it is on the stack, so it is
    // used before the pop.
    benchmark::DoNotOptimize(lua_tostring(L, -1));
    lua_pop(L, 1);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void Digest(benchmark::State& state, const EVP_MD* md) {
  const std::string& big = E().big;
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  for (auto _ : state) {
    EVP_Digest(big.data(), big.size(), out, &n, md, nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big.size()));
}

void BM_LuaMd5(benchmark::State& s) { CallLua(s, "md5", kDigestBytes); }
void BM_OpenSslMd5(benchmark::State& s) { Digest(s, EVP_md5()); }
void BM_LuaSha256(benchmark::State& s) { CallLua(s, "sha", kDigestBytes); }
void BM_OpenSslSha256(benchmark::State& s) { Digest(s, EVP_sha256()); }
void BM_LuaHmacSha256(benchmark::State& s) { CallLua(s, "hmac", kDigestBytes); }
void BM_OpenSslHmacSha256(benchmark::State& state) {
  const std::string& big = E().big;
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  for (auto _ : state) {
    // The 3 is the length of "key", the same key the script's hmac function passes.
    HMAC(EVP_sha256(), "key", 3, reinterpret_cast<const unsigned char*>(big.data()), big.size(), out, &n);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big.size()));
}

void BM_LuaAuthCode(benchmark::State& s) { CallLua(s, "cipher", kCipherBytes); }
// The peer is the keystream alone: a plain RC4 loop in C over the same
// megabyte, in place, with nothing allocated. Ours does more for the same
// text: checks it needs no escaping, digests it with MD5 (in the keystream's
// loop), turns the enciphered units into UTF-8, Base64-encodes them and hands
// Lua a new 2.7 MB string.
void BM_PlainRc4(benchmark::State& state) {
  // The cipher writes in place, so it needs a copy to leave the shared text unchanged.
  std::string buf = E().text;
  const char* key = "2f8803926b378c843fa490444023f88935208a5e992311ecd73240671aa5ff62";
  for (auto _ : state) {
    // The box is rebuilt in each iteration, so the key schedule is timed and the keystream starts
    // afresh. XOR with the same stream undoes itself, so buf alternates between enciphered and
    // plain text.
    unsigned char box[256];
    for (int i = 0; i < 256; ++i) box[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
      // The mask keeps j inside the box. In the first round j is 0 + 0 + 50, the code of '2', so
      // entries 0 and 50 trade places.
      j = (j + box[i] + static_cast<unsigned char>(key[i % 64])) & 255;
      std::swap(box[i], box[j]);
    }
    int a = 0, j = 0;
    for (char& c : buf) {
      a = (a + 1) & 255;
      j = (j + box[a]) & 255;
      std::swap(box[a], box[j]);
      c = static_cast<char>(c ^ box[(box[a] + box[j]) & 255]);
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buf.size()));
}

BENCHMARK(BM_LuaMd5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslMd5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaSha256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslSha256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaHmacSha256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSslHmacSha256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaAuthCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRc4)->Unit(benchmark::kMillisecond);
RT_BENCH_PAIR(md5_32mb, "BM_LuaMd5", "BM_OpenSslMd5");
RT_BENCH_PAIR(sha256_32mb, "BM_LuaSha256", "BM_OpenSslSha256");
RT_BENCH_PAIR(hmac_sha256_32mb, "BM_LuaHmacSha256", "BM_OpenSslHmacSha256");
RT_BENCH_PAIR(authcode_1mb, "BM_LuaAuthCode", "BM_PlainRc4");

}  // namespace
