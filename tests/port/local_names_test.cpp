// Which local names the Windows port opens as UTF-16: valid UTF-8 beyond
// plain ASCII. Every other name keeps the ANSI code page, so every name that
// worked before still works.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "port/port.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

struct NameCase {
  const char* Label;
  const char* Name;
  bool Utf8;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.Label; }

class LocalNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(LocalNames, Utf8BeyondAsciiOnly) {
  EXPECT_EQ(port::NameIsUtf8(GetParam().Name), GetParam().Utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Port, LocalNames,
    ::testing::Values(NameCase{"PlainAscii", "dir\\plain file.bin", false},
                      NameCase{"Empty", "", false},
                      NameCase{"TwoByteForm", "caf\xc3\xa9.bin", true},
                      NameCase{"ThreeByteForm", "\xe2\x82\xac-\xe6\x97\xa5\xe6\x9c\xac.txt", true},
                      NameCase{"FourByteForm", "\xf0\x9f\x93\x81 folder", true},
                      NameCase{"HighestCodePoint", "\xf4\x8f\xbf\xbf", true},
                      // Code page 1252 text: "café" with a lone 0xE9.
                      NameCase{"AnsiCodePage", "caf\xe9.bin", false},
                      NameCase{"AnsiThatLooksLikeALead", "\xc3(", false},
                      NameCase{"CutShortAtTheEnd", "x\xe2\x82", false},
                      NameCase{"LoneContinuation", "\x80x", false},
                      NameCase{"OverlongSlash", "\xc0\xaf", false},
                      NameCase{"OverlongThreeBytes", "\xe0\x80\xaf", false},
                      NameCase{"Surrogate", "\xed\xa0\x80", false},
                      NameCase{"BeyondUnicode", "\xf4\x90\x80\x80", false},
                      NameCase{"OneBadAmongGood", "caf\xc3\xa9\xff", false}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST(LocalNames, NullIsNotUtf8) { EXPECT_FALSE(port::NameIsUtf8(nullptr)); }

#ifdef _WIN32
// A UTF-8 name names the file the wide-character calls know by the same
// characters, also outside the ANSI code page.
TEST(LocalNames, Utf8NameOpensTheWideName) {
  const char* utf8 = "ftpbridge-\xd0\xb6-\xe2\x82\xac.tmp";  // zhe, euro
  const wchar_t* wide = L"ftpbridge-\u0436-\u20ac.tmp";
  port::FileHandle f = port::FileOpen(utf8, port::FileAccess::Truncate);
  ASSERT_NE(f, port::kNoFile);
  EXPECT_EQ(port::FileWrite(f, "abc", 3), 3u);
  EXPECT_EQ(port::FileClose(f), 0);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_NE(GetFileAttributesExW(wide, GetFileExInfoStandard, &data), 0);
  EXPECT_EQ(data.nFileSizeLow, 3u);
  EXPECT_NE(DeleteFileW(wide), 0);
}
#endif

}  // namespace
