// Writes the seed corpus of fuzz_frame_reader into the folder given.
#include "shell/net/SendProtoMsg.h"

#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  // Puts the two control bytes the frame reader fuzzer expects in front of the stream. It cuts
  // pieces of 1 + piece * 37 bytes; an odd limit byte means 16 MiB, an even one 10 + limit * 1024.
  auto write = [&](const char* name, std::uint8_t piece, std::uint8_t limit, const shell::ByteArray& stream) {
    std::ofstream out(dir / name, std::ios::binary);
    out.put(static_cast<char>(piece));
    out.put(static_cast<char>(limit));
    out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  };
  shell::ByteArray frames;
  for (int i = 1; i <= 5; ++i)
    shell::SendProtoMsg(i, 7 * i, shell::ByteArray(static_cast<std::size_t>(i * 3), 0x41)).AppendFrame(frames);
  // Piece byte 0 delivers one byte at a time, while 3 below gives pieces of 112 bytes.
  write("frames", 0, 1, frames);
  write("frames-split", 3, 1, frames);
  shell::ByteArray large;
  // With piece byte 200 the pieces are 7401 bytes, so this payload spans at least ten of them.
  shell::SendProtoMsg(-1, 65535, shell::ByteArray(70000, 0x5a)).AppendFrame(large);
  write("large", 200, 1, large);
  shell::ByteArray bad = frames;
  bad.insert(bad.end(), {0xff, 0xff, 0xff, 0xff, 1, 2, 3});
  write("bad-length", 1, 1, bad);
  shell::ByteArray limit = frames;
  // Limit byte 0 sets a limit of 10, and the last two payloads alone are 12 and 15 bytes.
  write("over-limit", 2, 0, limit);
  return 0;
}
