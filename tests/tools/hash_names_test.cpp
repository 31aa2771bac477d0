// The hash command's text rules: algorithm names as users type them, and
// lines written as sha256sum writes its own (names with a backslash or a
// line break escaped after a leading backslash).
#include <gtest/gtest.h>

#include "HashCommand.h"

namespace {

TEST(HashNames, AlgorithmsInAnyLetterCaseWithOrWithoutTheDash) {
  struct Case {
    const char* given;
    const char* name;  // null: unknown
  };
  for (const Case& c :
       {Case{"SHA-256", "SHA-256"}, Case{"sha256", "SHA-256"}, Case{"Sha-512", "SHA-512"},
        Case{"sha1", "SHA-1"}, Case{"MD5", "MD5"}, Case{"crc32", "CRC32"}, Case{"crc-32", "CRC32"},
        Case{"SHA-3", nullptr}, Case{"", nullptr}, Case{"sha", nullptr}, Case{"md5 ", nullptr}}) {
    SCOPED_TRACE(c.given);
    const auto name = cli::HashAlgorithmName(c.given);
    if (c.name == nullptr) {
      EXPECT_FALSE(name) << *name;
    } else {
      EXPECT_EQ(name.value_or("(none)"), c.name);
    }
  }
}

TEST(HashNames, LinesAsSha256sumWritesThem) {
  EXPECT_EQ(cli::HashLine("ab12", "/d/a b.txt"), "ab12  /d/a b.txt");
  EXPECT_EQ(cli::HashLine("ab12", "/d/back\\slash"), "\\ab12  /d/back\\\\slash");
  EXPECT_EQ(cli::HashLine("ab12", "/d/two\nlines\r"), "\\ab12  /d/two\\nlines\\r");
}

}  // namespace
