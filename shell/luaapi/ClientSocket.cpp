/*
 * Gives Lua the process-wide game connection and the ciphers for its message bodies. A script sets
 * both callbacks with LuaDispatchEvent, calls Connect and then queues messages; the host's Run
 * call in each frame delivers what arrived and sends what waits. Numbered messages stay queued
 * until they are acknowledged, which is what lets ReconnectionRevise send them again on a new
 * connection. Nothing here owns the socket: the script's handle points at the one instance without
 * controlling its life.
 */
#include "shell/net/ClientSocket.h"

#include "lua/bind/Ref.h"
#include "shell/luaapi/Surface.h"
#include "shell/net/SocketEncryption.h"

#include <stdexcept>

namespace shell::luaapi {

namespace {
// The locks are fixed objects: the scripts see a name for each, and
// replacing one would break mutual exclusion, so the setter refuses.
template <const char* kName>
void AddLocker(lua::bind::ClassBuilder<ClientSocket>& c) {
  // The getter returns the name as a string, so no lock object ever reaches Lua. The setter takes
  // a LuaRef, which accepts a value whatever its type, so an assignment gets the read-only error
  // and not a complaint about the type. The name is a template argument, so neither lambda has to
  // capture it.
  c.StaticProperty(
      kName, [] { return std::string(kName); },
      [](const lua::bind::LuaRef&) { throw std::logic_error(std::string("ClientSocket.") + kName + " is read-only"); });
  c.Doc(": string", "the name of one of the socket's fixed locks; assigning is an error");
}
// These are named arrays with static storage because a const char* template argument may not point
// at a string literal.
constexpr char kRecLocker[] = "RecLocker";
constexpr char kSendLocker[] = "SendLocker";
constexpr char kEventLocker[] = "EventLocker";
}  // namespace

// Message bodies, keys and ciphertext cross the Lua border as strings and arrive here as byte
// vectors. Encrypt returns more bytes than it was given, since PKCS#7 always pads to the 16-byte
// AES block: 5 bytes become 16, and 16 become 32.
void BindClientSocket(const lua::bind::Namespace& ns) {
  // GetInstance builds its pointer from an empty shared_ptr, so it has no control block and Lua's
  // garbage collector deletes nothing when it drops the handle. With serials 5, 6 and 7 queued,
  // ProtoCount(6) keeps all three and goes on sending from 7, while ProtoClean(6) leaves only 7.
  // With 9 to 12 queued and 11 listed in ReconnectionReviseProto, ReconnectionRevise(10) drops 9,
  // 10 and 11, renumbers 12 as 11 and returns 11, so the next new message is 12.
  auto c = ns.Class<ClientSocket>("ClientSocket");
  c.Doc(
      "The one TCP connection to the game server: length-prefixed frames, numbered messages kept for resending "
      "after a reconnection, delivery to Lua once per frame");
  // The instance lives for the process: the scripts hold it without owning it.
  c.Static("GetInstance",
           [] { return std::shared_ptr<ClientSocket>(std::shared_ptr<void>(), &ClientSocket::GetInstance()); })
      .Doc("() -> ClientSocket", "the one instance (kept for the process)")
      .Static("LogBytes", [](std::span<const std::uint8_t> bytes) { ClientSocket::LogBytes(bytes); })
      .Doc("(bytes: string)", "writes the decimal value of every byte, run together, to the error log")
      .Method("LuaDispatchEvent", &ClientSocket::LuaDispatchEvent)
      .Doc("(dispatch: function(serial: int64, protoId: integer, body: string), event: function(code: integer))",
           "sets the message and connection-event callbacks (set them before Connect); codes: 0 connected, 1 "
           "connect failed, 2 socket error. Both run on the main thread inside the host's frame")
      .Method("ReconnectionReviseProto",
              [](ClientSocket& s, std::vector<std::int64_t> serials) { s.ReconnectionReviseProto(std::move(serials)); })
      .Doc("(serials: table)", "serials that ReconnectionRevise must drop instead of resending (replaces the list)")
      .Method("OnDestroy", &ClientSocket::OnDestroy)
      .Doc("()",
           "shuts the client down: closes, forgets both callbacks, empties every queue (the host calls it at "
           "exit)")
      .Method("Connect", &ClientSocket::Connect)
      .Doc("()",
           "opens a new connection to ServerConfig.Ip:ServerConfig.Port; the event callback gets 0 or 1 in a "
           "later frame")
      .Method("Closed", &ClientSocket::Closed)
      .Doc("()", "not a query: closes the connection; the queues stay (numbered messages wait for the next connection)")
      .Method("IsSuspendSend", &ClientSocket::IsSuspendSend)
      .Doc("(suspend: boolean)", "not a query: while true, normal messages wait (priority ones still go)")
      .Method("Send", [](ClientSocket& s, std::int64_t ul, std::int32_t id,
                         std::vector<std::uint8_t> bytes) { s.Send(ul, id, std::move(bytes)); })
      .Doc("(serial: int64, protoId: integer, body: string)",
           "queues a message (sent in the next frames, 50 a frame); serial 0 is sent once, any other serial stays "
           "queued until ProtoClean acknowledges it, to be resent after a reconnection")
      .Method("SendPriority", [](ClientSocket& s, std::int64_t ul, std::int32_t id,
                                 std::vector<std::uint8_t> bytes) { s.SendPriority(ul, id, std::move(bytes)); })
      .Doc("(serial: int64, protoId: integer, body: string)",
           "sends in the next frame ahead of the normal queue, even while suspended; never kept for resending (a "
           "frame without a connection drops it)")
      .Method("ProtoCount", &ClientSocket::ProtoCount)
      .Doc("(serial: int64)",
           "not a getter: logs \"ProtoCount <serial>\" as an error and marks every queued message up to the one "
           "with that serial as sent, so sending resumes after it (it stays queued for resending); an unknown "
           "serial only logs")
      .Method("ProtoClean", &ClientSocket::ProtoClean)
      .Doc("(serial: int64)",
           "acknowledges: removes the queued messages up to and including the one with that serial (none when it "
           "is not queued); 0 empties the queue")
      .Method("ReconnectionRevise", &ClientSocket::ReconnectionRevise)
      .Doc("(last: int64) -> int64",
           "after a reconnection, with the last serial the server took: drops queued messages numbered up to last "
           "(and those of ReconnectionReviseProto), renumbers the rest last+1, last+2, ... and sends them again; "
           "returns the last serial given (last when nothing is left): number new messages from it")
      .Method("Run", &ClientSocket::Run)
      .Doc("()",
           "the host calls it every frame: delivers events and messages, sends; a call from inside a "
           "callback returns at once");
  // The builder was kept in a variable so that these calls can add to the same class after the
  // chain. Each call creates a separate instantiation, and with it a static property that reads
  // back its own name.
  AddLocker<kRecLocker>(c);
  AddLocker<kSendLocker>(c);
  AddLocker<kEventLocker>(c);

  // Offered to the scripts with the frames; byte arrays are Lua strings, so
  // XOR returns a new string.
  ns.Class<SocketEncryption>("SocketEncryption")
      .Doc("The frame bodies' ciphers, for the scripts")
      .Static("DecryptXor", [](std::vector<std::uint8_t> bytes,
                               int keyIndex) { return std::move(SocketEncryption::DecryptXor(bytes, keyIndex)); })
      .Doc("(bytes: string, keyIndex: integer) -> string",
           "every byte XORed with entry keyIndex (0..254) of "
           "the key table (setting net.socket_xor_codes); its own inverse")
      .Static("Encrypt", [](std::vector<std::uint8_t> bytes, std::vector<std::uint8_t> key,
                            std::vector<std::uint8_t> iv) { return SocketEncryption::Encrypt(bytes, key, iv); })
      .Doc("(bytes: string, key: string, iv: string) -> string",
           "AES in CFB mode over the PKCS#7-padded input; key 16, 24 or 32 bytes, iv 16");
}

}  // namespace shell::luaapi
