/*
 * Checks SHA-256 on messages in memory against the standard vectors and, outside Windows, on files
 * against the system's sha256sum. Messages pass through start, update and finish and become hex
 * text, while files go through the game copy's own file function.
 */
#include "host/shell/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "host/shell/game_copy.h"
#include "tests/kit/temp_tree.h"

namespace {

// A piece of 0 feeds the message in one update. Otherwise the last piece is cut to what is left:
// 10 bytes in pieces of 7 go in as 7 and 3.
std::string hex_of(const std::string& bytes, size_t piece = 0) {
  Sha256 h;
  sha256_start(h);
  if (piece == 0) {
    sha256_update(h, bytes.data(), bytes.size());
  } else {
    for (size_t at = 0; at < bytes.size(); at += piece) {
      sha256_update(h, bytes.data() + at, std::min(piece, bytes.size() - at));
    }
  }
  uint8_t digest[32];
  sha256_finish(h, digest);
  char text[65];
  sha256_hex(digest, text);
  return text;
}

TEST(Sha256, StandardTestVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
       "nopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex_of(c.message), c.digest) << c.message.size() << " bytes";
    // 7 does not divide the 64-byte block, so the tenth piece straddles the first boundary: 1 byte
    // ends that block, 6 begin the next.
    EXPECT_EQ(hex_of(c.message, 7), c.digest) << c.message.size() << " bytes in pieces of 7";
  }
}

#ifndef _WIN32
// The system's sha256sum is the oracle for files around the block and read-buffer boundaries.
TEST(Sha256, FilesAgreeWithTheSystemTool) {
  TempTree tree("sha");
  std::mt19937 random(7);
  // Padding takes at least 9 bytes, so 55 is the longest message that fits one block and 56 needs
  // a second; 119 and 120 are the same pair for two blocks.
  const size_t sizes[] = {0, 1, 55, 56, 63, 64, 65, 119, 120, 65535, 65536, 65537, 200003, 1069056};
  for (size_t size : sizes) {
    std::string bytes(size, '\0');
    for (char& ch : bytes) ch = static_cast<char>(random());
    std::string name = "f" + std::to_string(size);
    tree.write(name, bytes);
    std::string command = "sha256sum '" + tree.text(name) + "'";
    FILE* tool = popen(command.c_str(), "r");
    ASSERT_NE(tool, nullptr);
    char expected[65] = {};
    // The tool prints the digest before the file name, so the first 64 characters suffice; the
    // zeroed 65th ends the text.
    ASSERT_EQ(fread(expected, 1, 64, tool), 64u);
    pclose(tool);
    char text[65];
    game_copy_sha256_file(tree.text(name).c_str(), text);
    EXPECT_STREQ(text, expected) << size << " bytes";
  }
}
#endif

TEST(Sha256, FileThatCannotBeOpenedGivesAnEmptyText) {
  // Starts non-empty so that a call which leaves the buffer untouched fails the test.
  char text[65] = "x";
  game_copy_sha256_file("/no/such/file/anywhere", text);
  EXPECT_STREQ(text, "");
}

}  // namespace
