// ClientSocket as the scripts reach it: callbacks from Lua functions, bodies
// as binary-safe strings, fixed locks, and the ciphers.
#include "SocketTestSupport.h"

#include "lua/bind/Bind.h"
#include "shell/luaapi/Surface.h"

namespace sockettest {
namespace {

using rttest::GameServer;
using shell::ClientSocket;

// Runs a chunk and converts its single result to T, or asks for no result when T is void. The
// result is read before StackRestore puts the stack back on leaving. A chunk that doesn't compile
// throws the same LuaError type as the binding's other failures, so LuaError() below catches both.
template <class T = void>
T Lua(lua::bind::Context& ctx, const std::string& code) {
  lua_State* L = ctx.L();
  lua::bind::StackRestore restore(L);
  if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != LUA_OK)
    throw lua::bind::LuaError(lua_tostring(L, -1), "");
  if constexpr (std::is_void_v<T>) {
    ctx.Call(0, 0);
  } else {
    ctx.Call(0, 1);
    return lua::bind::Stack<T>::Get(L, -1, lua::bind::ArgInfo{"result", 0});
  }
}

// Returns the error text, or an empty string when the chunk ran through, so a test expects a
// failure by comparing with "".
std::string LuaError(lua::bind::Context& ctx, const std::string& code) {
  try {
    Lua(ctx, code);
  } catch (const lua::bind::LuaError& e) {
    return e.what();
  }
  return "";
}

TEST_F(SocketTest, ScriptsConnectSendAndReceiveThroughTheirCallbacks) {
  rttest::GameServerOptions o;
  o.scenario = rttest::GameScenario::Echo;
  GameServer server(o);
  ClientSocket c(To(server.port()));
  lua::bind::Context ctx;
  shell::luaapi::BindClientSocket(ctx.Global());

  Lua(ctx, R"(
    socket = ClientSocket.GetInstance()
    got, events = {}, {}
    socket:LuaDispatchEvent(function(ul, id, bytes) got[#got + 1] = {ul, id, bytes} end,
                            function(code) events[#events + 1] = code end)
    socket:ReconnectionReviseProto({4, 5})
    socket:Connect()
  )");
  ASSERT_TRUE(PumpUntil(c, [&] { return Lua<int>(ctx, "return #events") == 1; }));
  EXPECT_EQ(Lua<int>(ctx, "return events[1]"), 0);
  // 9007199254740993 is 2^53 + 1, which a double can't hold, so a serial that passed through one
  // would come back changed. The zero byte in the body checks that lengths are kept. Both calls
  // run before the next frame, and the priority message still arrives first although it was sent
  // second.
  Lua(ctx, R"(socket:Send(9007199254740993, 1001, "log\0in") socket:SendPriority(0, 7, ""))");
  ASSERT_TRUE(PumpUntil(c, [&] { return Lua<int>(ctx, "return #got") == 2; }));
  EXPECT_TRUE(Lua<bool>(ctx, R"(return got[1][1] == 0 and got[1][2] == 7 and got[1][3] == "")"));
  EXPECT_TRUE(
      Lua<bool>(ctx, R"(return got[2][1] == 9007199254740993 and got[2][2] == 1001 and got[2][3] == "log\0in")"));
  // The numbers given to ReconnectionReviseProto are compared with the old serials. The queued
  // message isn't on that list, so it stays and takes 3 + 1 = 4, even though 4 itself is listed.
  EXPECT_EQ(Lua<std::int64_t>(ctx, "return socket:ReconnectionRevise(3)"), 4);  // 9007199254740993 kept as 4

  // A nil body raises an error and queues nothing, so the count below is still the one message
  // from before.
  EXPECT_NE(LuaError(ctx, "socket:Send(1, 1, nil)"), "");
  EXPECT_EQ(c.QueuedSerials().size(), 1u);
  Lua(ctx, "socket:Closed()");
  EXPECT_FALSE(c.IsConnected());
}

// Reading a lock gives its own name as a string, and assigning to one raises an error instead of
// replacing it.
TEST_F(SocketTest, TheLocksAreReadOnlyForTheScripts) {
  ClientSocket c(To(1));
  lua::bind::Context ctx;
  shell::luaapi::BindClientSocket(ctx.Global());
  EXPECT_EQ(Lua<std::string>(ctx, "return ClientSocket.SendLocker"), "SendLocker");
  for (const char* name : {"RecLocker", "SendLocker", "EventLocker"}) {
    const std::string error = LuaError(ctx, std::string("ClientSocket.") + name + " = {}");
    EXPECT_NE(error.find("read-only"), std::string::npos) << name << ": " << error;
  }
}

TEST_F(SocketTest, ScriptsReachTheCiphers) {
  lua::bind::Context ctx;
  shell::luaapi::BindClientSocket(ctx.Global());
  // Applying the cipher twice with the same index gives the input back. Index 255 is accepted for
  // an empty string but refused below for one byte, so the range matters only when there is
  // something to decrypt.
  EXPECT_TRUE(Lua<bool>(ctx, R"(
    local x = SocketEncryption.DecryptXor("a\0b", 3)
    return x ~= "a\0b" and SocketEncryption.DecryptXor(x, 3) == "a\0b" and SocketEncryption.DecryptXor("", 255) == "")"));
  EXPECT_NE(LuaError(ctx, "SocketEncryption.DecryptXor('x', 255)").find("keyIndex out of range"), std::string::npos);
  // The five bytes of "hello" come out as one full block of 16. Lua decodes the escapes of the key
  // and iv, while C++ decodes those of the expected text, whose length is given explicitly.
  EXPECT_EQ(Lua<std::string>(ctx, R"(
    local key = "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
    local iv = "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f"
    return SocketEncryption.Encrypt("hello", key, iv))"),
            std::string("\x6f\x9b\x83\x18\x8e\xde\x08\x65\x9b\x05\xe5\x1a\x85\x9f\x99\x98", 16));
  EXPECT_NE(LuaError(ctx, "SocketEncryption.Encrypt('x', 'short', '0123456789abcdef')").find("16, 24 or 32"),
            std::string::npos);
}

}  // namespace
}  // namespace sockettest
