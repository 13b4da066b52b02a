// The frame layout and the two ciphers offered to the scripts.
#include "engine/core/Config.h"
#include "shell/net/FrameReader.h"
#include "shell/net/ReceiveProtoMsg.h"
#include "shell/net/SendProtoMsg.h"
#include "shell/net/SocketEncryption.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

namespace {

using shell::ByteArray;

// Takes two digits per byte, so "0a1" gives the single byte 0x0a and the odd digit is ignored. An
// empty string gives an empty array, which the cases use for empty bodies.
ByteArray Hex(const std::string& hex) {
  ByteArray out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string ToHex(const ByteArray& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (auto b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

TEST(SendProtoMsg, FramesBigEndianWithLowSixteenBitsOfTheId) {
  struct Case {
    std::int64_t ul;
    std::int32_t id;
    std::string body, frame;
  };
  // A frame is a length of 4 bytes, a serial of 8, an id of 2 and the body, and the length doesn't
  // count itself: a body of 3 gives 8 + 2 + 3 = 13, or 0d. Only the low half of the id survives:
  // 65536 becomes 0000, 70000 becomes 4464 or 1170, and -1 becomes ffff.
  const Case cases[] = {
      {1, 0x1234, "010203", "0000000d00000000000000011234010203"},
      {-1, 65536, "", "0000000affffffffffffffff0000"},
      {0, -1, "aa", "0000000b0000000000000000ffffaa"},
      {std::numeric_limits<std::int64_t>::max(), 70000, "", "0000000a7fffffffffffffff1170"},
      {std::numeric_limits<std::int64_t>::min(), 5, "", "0000000a80000000000000000005"},
  };
  for (const auto& c : cases) {
    shell::SendProtoMsg msg(c.ul, c.id, Hex(c.body));
    EXPECT_EQ(ToHex(msg.SendStream()), c.frame) << "serial " << c.ul << " id " << c.id;
    // The byte already in the buffer must still be in front afterwards, since several frames are
    // appended to one buffer.
    ByteArray appended = {0x99};
    msg.AppendFrame(appended);
    EXPECT_EQ(ToHex(appended), "99" + c.frame);
  }
  shell::SendProtoMsg msg(7, 1, Hex("010203"));
  EXPECT_EQ(msg.SendStream().size(), 17u);
  msg.SetUlSn(9);
  EXPECT_EQ(msg.UlSn(), 9);
  // Skips the 8 digits of the length and takes the 16 of the serial, which shows that a changed
  // serial reaches the stream even after an earlier SendStream.
  EXPECT_EQ(ToHex(msg.SendStream()).substr(8, 16), "0000000000000009");
}

TEST(ReceiveProtoMsg, ParsesSerialIdAndBodyFromThePayload) {
  // Ten bytes is the smallest payload, serial and id without a body. The same ff bytes read as -1
  // in the signed serial but as 65535 in the id, which is unsigned on this side.
  shell::ReceiveProtoMsg all255(Hex("ffffffffffffffffffff"));
  EXPECT_EQ(all255.DlSn(), -1);
  EXPECT_EQ(all255.ProtoId(), 65535);
  EXPECT_TRUE(all255.Bytes().empty());

  shell::ReceiveProtoMsg m(Hex("8000000000000000123461"));
  EXPECT_EQ(m.DlSn(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(m.ProtoId(), 4660);
  EXPECT_EQ(m.Bytes(), "a");

  // Round trip through the sender's layout.
  shell::SendProtoMsg out(-5, 0xBEEF, Hex("00ff10"));
  ByteArray frame = out.SendStream();
  // The parser takes the payload without the length, hence the 4 bytes skipped.
  shell::ReceiveProtoMsg back(frame.data() + 4, frame.size() - 4);
  EXPECT_EQ(back.DlSn(), -5);
  EXPECT_EQ(back.ProtoId(), 0xBEEF);
  // The length is given explicitly because the body starts with a zero byte, at which a plain
  // literal would end.
  EXPECT_EQ(back.Bytes(), std::string("\x00\xff\x10", 3));
}

TEST(ReceiveProtoMsg, RefusesAPayloadShorterThanSerialAndId) {
  // Nine bytes, one short of serial and id.
  EXPECT_THROW(shell::ReceiveProtoMsg(Hex("000000000000000000")), std::invalid_argument);
  EXPECT_THROW(shell::ReceiveProtoMsg(ByteArray{}), std::invalid_argument);
}

TEST(SocketEncryption, AesCfbWithPkcs7MatchesReferenceVectors) {
  const ByteArray iv = Hex("101112131415161718191a1b1c1d1e1f");
  auto key = [](int n) {
    ByteArray k;
    for (int i = 0; i < n; ++i) k.push_back(static_cast<std::uint8_t>(i));
    return k;
  };
  struct Case {
    ByteArray plain;
    int keyBytes;
    std::string cipher;
  };
  // PKCS7 adds at least one byte, so an empty text still gives one block of 16 bytes and a text of
  // exactly 16 gives two. Keys of 16, 24 and 32 bytes select AES-128, AES-192 and AES-256.
  const Case cases[] = {
      {{}, 16, "17eeff64f1c5137e801efe019e848283"},
      {{'h', 'e', 'l', 'l', 'o'}, 16, "6f9b83188ede08659b05e51a859f9998"},
      {ByteArray(16, 0), 16, "07feef74e1d5036e900eee118e94929399df9418351be8d4bc8a54964374a827"},
      {{'h', 'e', 'l', 'l', 'o'}, 24, "fbcb5713f0c9e31e960eada2fee94426"},
      {{'h', 'e', 'l', 'l', 'o'}, 32, "81a683e6dd3f58edfb7f97dd3deca385"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToHex(shell::SocketEncryption::Encrypt(c.plain, key(c.keyBytes), iv)), c.cipher)
        << c.plain.size() << " bytes, key " << c.keyBytes;
  }
}

TEST(SocketEncryption, EncryptRefusesWrongKeyAndIvSizes) {
  const ByteArray iv(16, 1), data = {1, 2, 3};
  for (std::size_t bad : {0u, 5u, 15u, 17u, 33u}) {
    EXPECT_THROW(shell::SocketEncryption::Encrypt(data, ByteArray(bad, 1), iv), std::invalid_argument) << bad;
  }
  EXPECT_THROW(shell::SocketEncryption::Encrypt(data, ByteArray(16, 1), ByteArray(15, 1)), std::invalid_argument);
}

TEST(SocketEncryption, XorIsItsOwnInverseAndChecksTheIndex) {
  const ByteArray original = {0, 1, 2, 250, 255};
  for (int index : {0, 17, 254}) {
    ByteArray data = original;
    ByteArray& same = shell::SocketEncryption::DecryptXor(data, index);
    // The data is changed in place and returned by reference, so a caller who needs the original
    // has to copy it first.
    EXPECT_EQ(&same, &data);
    const auto code = shell::SocketEncryption::Codes()[static_cast<std::size_t>(index)];
    // The first byte of the sample is 0, and 0 XOR code is the code itself.
    EXPECT_EQ(data[0], code);
    shell::SocketEncryption::DecryptXor(data, index);
    EXPECT_EQ(data, original);
  }
  ByteArray empty;
  // 255 is one past the last valid index, yet with empty data it isn't refused; the same index
  // with data throws below.
  EXPECT_NO_THROW(shell::SocketEncryption::DecryptXor(empty, 255));  // empty comes back as it is
  ByteArray data = original;
  EXPECT_THROW(shell::SocketEncryption::DecryptXor(data, 255), std::out_of_range);
  EXPECT_THROW(shell::SocketEncryption::DecryptXor(data, -1), std::out_of_range);
  // The index is checked before a byte is changed, so a refused call leaves the data as it was.
  EXPECT_EQ(data, original);
}

TEST(SocketEncryption, TheTableIsASetting) {
  const std::string key(shell::SocketEncryption::kCodesSetting);
  // 508 + 2 = 510 hex digits make the 255 bytes of a full table, with ab last, at index 254. Then
  // 0x0f XOR 0xab is 0xa4.
  engine::Config::Set(key, std::string(508, '0') + "ab");
  ByteArray data = {0x0f};
  shell::SocketEncryption::DecryptXor(data, 254);
  EXPECT_EQ(data[0], 0xa4);
  // Two bytes instead of 255. The error has to name the setting, so that whoever configured it can
  // find it.
  engine::Config::Set(key, "00ff");
  try {
    shell::SocketEncryption::DecryptXor(data, 0);
    ADD_FAILURE() << "a short table was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
  }
  engine::Config::Unset(key);
}

}  // namespace

namespace {

// The messages gathered from one stream; good turns false at the piece the reader refused, and
// messages found before it stay.
struct Read {
  std::vector<shell::ReceiveProtoMsg> messages;
  bool good = true;
};

// Feeds the stream in pieces of `piece` bytes (0: all at once).
Read ReadStream(const ByteArray& stream, std::uint32_t maxFrame, std::size_t piece) {
  shell::FrameReader reader(maxFrame);
  Read r;
  // With an empty stream the step is 0, but the loop doesn't start then, so it can't spin.
  const std::size_t step = piece ? piece : stream.size();
  for (std::size_t at = 0; at < stream.size() && r.good; at += step) {
    const std::size_t n = std::min(step, stream.size() - at);
    r.good = reader.Feed(std::span(stream).subspan(at, n), r.messages);
  }
  return r;
}

ByteArray Stream(std::initializer_list<std::size_t> bodies) {
  ByteArray out;
  std::int64_t serial = 0;
  for (std::size_t b : bodies) {
    ByteArray body(b);
    // The fill uses the serial before it is raised, so frame 1 starts 0, 7, 14 and frame 2 starts
    // 1, 8, 15. Neighbouring frames differ, and a mixed-up body is noticed.
    for (std::size_t i = 0; i < b; ++i) body[i] = static_cast<std::uint8_t>(i * 7 + serial);
    shell::SendProtoMsg(++serial, 0x0102, body).AppendFrame(out);
  }
  return out;
}

TEST(FrameReader, FramesComeOutWholeHoweverTheBytesArrive) {
  // Small frames, one filling the chunk exactly, and large ones read in place.
  const std::size_t chunkFrame = shell::FrameReader::kChunkBytes - 14;
  const ByteArray stream = Stream({0, 3, 100, chunkFrame, 5, 300000, 2 * 1024 * 1024 + 17, 1});
  for (std::size_t piece :
       {std::size_t{0}, std::size_t{1}, std::size_t{13}, std::size_t{4096}, std::size_t{65535}, std::size_t{1 << 20}}) {
    SCOPED_TRACE(piece);
    if (piece == 1) {
      // Byte by byte over the small frames only: the large ones take too long.
      const ByteArray small = Stream({0, 3, 100, 5});
      const Read r = ReadStream(small, 1 << 24, 1);
      ASSERT_TRUE(r.good);
      ASSERT_EQ(r.messages.size(), 4u);
      continue;
    }
    const Read r = ReadStream(stream, 1 << 24, piece);
    ASSERT_TRUE(r.good);
    ASSERT_EQ(r.messages.size(), 8u);
    std::int64_t serial = 0;
    for (std::size_t b : {std::size_t{0}, std::size_t{3}, std::size_t{100}, chunkFrame, std::size_t{5},
                          std::size_t{300000}, std::size_t{2 * 1024 * 1024 + 17}, std::size_t{1}}) {
      const auto& m = r.messages[static_cast<std::size_t>(serial)];
      ++serial;
      ASSERT_EQ(m.DlSn(), serial);
      ASSERT_EQ(m.ProtoId(), 0x0102);
      ASSERT_EQ(m.Bytes().size(), b);
      // Checks every 997th byte to keep the large bodies quick. The serial was raised above, so
      // subtracting 1 gives back the value the body was filled with.
      for (std::size_t i = 0; i < b; i += 997)
        ASSERT_EQ(static_cast<std::uint8_t>(m.Bytes()[i]), static_cast<std::uint8_t>(i * 7 + serial - 1));
    }
  }
}

TEST(FrameReader, LengthsOutsideTenToTheLimitFailAfterTheFramesBeforeThem) {
  struct Case {
    std::uint32_t length;
    bool good;
  };
  // With a limit of 1000 both ends are allowed: 10 and 1000 pass, 9 and 1001 fail.
  const Case cases[] = {{0, false}, {9, false}, {10, true}, {1000, true}, {1001, false}, {0xFFFFFFFFu, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.length);
    ByteArray stream = Stream({4, 0});
    // Writes the length with the high byte first: 1001 becomes 00 00 03 e9.
    for (int i = 0; i < 4; ++i) stream.push_back(static_cast<std::uint8_t>(k.length >> (24 - 8 * i)));
    // An accepted length gets its full payload of zeros, so a third frame can complete. A refused
    // one gets 50 bytes that the reader must leave unparsed.
    stream.resize(stream.size() + (k.length >= 10 && k.length <= 1000 ? k.length : 50), 0);
    for (std::size_t piece : {std::size_t{0}, std::size_t{7}}) {
      shell::FrameReader reader(1000);
      std::vector<shell::ReceiveProtoMsg> out;
      // A piece of 7 ends inside the first frame, which is 18 bytes long, so the bad length
      // arrives with the second call. That call is made only if the first one succeeded.
      const bool good = reader.Feed(std::span(stream).subspan(0, piece ? piece : stream.size()), out) &&
                        (piece == 0 || reader.Feed(std::span(stream).subspan(piece), out));
      EXPECT_EQ(good, k.good);
      ASSERT_EQ(out.size(), k.good ? 3u : 2u) << "frames before the bad length are kept";
      if (!k.good) {
        EXPECT_EQ(reader.BadLength(), k.length);
        EXPECT_TRUE(reader.ReadSpace().empty()) << "nothing is read after a bad length";
      }
    }
  }
}

}  // namespace
