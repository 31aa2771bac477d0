// The client's name rules: local names that stay in the current folder,
// names escaped for the terminal, display widths, globs and masked
// passwords.
#include "Names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Url.h"

namespace {

using cli::LocalNameFor;

// Both rule sets run everywhere: the Windows rules are what keep a hostile
// URL from writing outside the current folder there.
TEST(LocalName, IsTheLastElementAndNeverLeavesTheFolder) {
  // An empty optional means that no usable local name remains and the name must be refused.
  struct Case {
    const char* url_path;  // as written in a URL, %-escapes and all
    std::optional<std::string> posix;
    std::optional<std::string> windows;
  };
  // Take "/a/..%5C..%5Cevil.exe": once decoded, POSIX sees one element after the last "/", with
  // backslashes as ordinary characters. Windows also splits at the backslashes and keeps
  // "evil.exe". Its rules further refuse colons, device names in any letter case and with any
  // extension, and names ending in a dot or blank. COM10 passes because the device names have a
  // single digit.
  for (const Case& c : {
           Case{"/a/b.txt", "b.txt", "b.txt"},
           Case{"/b.txt", "b.txt", "b.txt"},
           Case{"/a/..%5C..%5Cevil.exe", "..\\..\\evil.exe", "evil.exe"},
           Case{"/C:%5CWindows%5Cx.dll", "C:\\Windows\\x.dll", "x.dll"},
           Case{"/C:x.dll", "C:x.dll", std::nullopt},
           Case{"/a/C:", "C:", std::nullopt},
           Case{"/a/file.txt:stream", "file.txt:stream", std::nullopt},
           Case{"/a/%5C%5Cserver%5Cshare%5Cf", "\\\\server\\share\\f", "f"},
           Case{"/a/CON", "CON", std::nullopt},
           Case{"/a/nul.txt", "nul.txt", std::nullopt},
           Case{"/a/Com1", "Com1", std::nullopt},
           Case{"/a/LPT9.log", "LPT9.log", std::nullopt},
           Case{"/a/aux%20", "aux ", std::nullopt},
           Case{"/a/COM10", "COM10", "COM10"},
           Case{"/a/console", "console", "console"},
           Case{"/a/..", std::nullopt, std::nullopt},
           Case{"/a/.", std::nullopt, std::nullopt},
           Case{"/a/...", "...", std::nullopt},
           Case{"/a/x%5C..", "x\\..", std::nullopt},
           Case{"/a/", std::nullopt, std::nullopt},
       }) {
    SCOPED_TRACE(c.url_path);
    // Decoding comes first, so the rules see a real backslash or blank and not its %-escape.
    const auto path = cli::PercentDecode(c.url_path);
    ASSERT_TRUE(path);
    EXPECT_EQ(LocalNameFor(*path, false), c.posix);
    EXPECT_EQ(LocalNameFor(*path, true), c.windows);
  }
}

TEST(TerminalText, EscapesWhatATerminalWouldActOn) {
  // Holds std::string and not const char* because one name contains a NUL byte, which would end a
  // C string early.
  struct Case {
    std::string name;
    std::string shown;
  };
  // Valid UTF-8 is not enough to be shown as it is: C2 9B encodes U+009B, a control character that
  // terminals may take as the start of a sequence, so both bytes are escaped in octal. That
  // literal is split because "31" would otherwise be read as part of the hex escape.
  for (const Case& c : {
           Case{"plain name.txt", "plain name.txt"},
           Case{"gr\xC3\xBC\xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC",
                "gr\xC3\xBC\xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC"},
           Case{"two\nlines", "two\\nlines"},
           Case{"tab\there\r", "tab\\there\\r"},
           Case{"\x1B[2J\x1B]0;title\x07", "\\033[2J\\033]0;title\\a"},
           Case{"back\\slash", "back\\\\slash"},
           Case{"del\x7F", "del\\177"},
           Case{"c1 \xC2\x9B"
                "31m",
                "c1 \\302\\23331m"},
           Case{"bad \xFF\xC3", "bad \\377\\303"},
           Case{"overlong \xC0\xAF", "overlong \\300\\257"},
           Case{std::string("nul\0x", 5), "nul\\000x"},
       }) {
    EXPECT_EQ(cli::EscapeForTerminal(c.name), c.shown) << c.shown;
  }
}

TEST(TerminalText, WidthCountsColumnsNotBytes) {
  struct Case {
    const char* text;
    std::size_t width;
  };
  // The first ideograph case has two characters of two columns each plus four for ".txt", which
  // makes 8, although the string is 10 bytes long. A combining accent adds no column.
  for (const Case& c : {
           Case{"abc", 3}, Case{"gr\xC3\xBC\xC3\x9F", 4},
           Case{"\xE6\x97\xA5\xE6\x9C\xAC.txt", 8},  // two wide ideographs
           Case{"e\xCC\x81", 1},                     // e and a combining accent
           Case{"\xED\x95\x9C\xEA\xB8\x80", 4},      // Hangul
           Case{"x\xFFy", 3},                        // not UTF-8: one column a byte
       }) {
    EXPECT_EQ(cli::DisplayWidth(c.text), c.width) << c.text;
  }
}

TEST(Glob, MatchesAsAShellDoes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // A leading dot must be matched by a dot in the pattern, an unclosed "[" stands for itself, and
  // a "]" placed first in a set is a member of it. In "*a*b" against "xaybzb", the second star
  // first reaches the b in the middle and must then stretch to the last one.
  for (const Case& c : {
           Case{"*.gz", "log.1.gz", true},
           Case{"*.gz", "log.gz.txt", false},
           Case{"*.gz", ".hidden.gz", false},
           Case{".*.gz", ".hidden.gz", true},
           Case{"log?.txt", "log1.txt", true},
           Case{"log?.txt", "log12.txt", false},
           Case{"[ab]*", "beta", true},
           Case{"[ab]*", "gamma", false},
           Case{"[!ab]*", "gamma", true},
           Case{"[a-c]x", "bx", true},
           Case{"[a-c]x", "dx", false},
           Case{"*", "", true},
           Case{"a*b*c", "aXXbYYc", true},
           Case{"a*b*c", "aXXbYY", false},
           Case{"[", "[", true},
           Case{"x[]]", "x]", true},
           Case{"exact name", "exact name", true},
           // A later "*" must not be fooled by what an earlier one left.
           Case{"*a*b", "xaybzb", true},
           Case{"*ab*ab", "abab", true},
           Case{"*ab*ab", "aabbab", true},
           Case{"*?", "", false},
           Case{"a**", "a", true},
           Case{"*[xy]z", "azzyz", true},
           Case{"*[xy]z", "azzyq", false},
       }) {
    EXPECT_EQ(cli::GlobMatch(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

// Many stars against a long name that almost matches: a matcher that tries
// every split of the name would not finish this in the life of the test.
TEST(Glob, ManyStarsAgainstALongNameEnd) {
  // The name has no b, so the first pattern fails however its 200000 letters are split among the
  // stars. The second has the same shape and does match, so giving up early on long names would
  // not pass.
  const std::string name(200000, 'a');
  EXPECT_FALSE(cli::GlobMatch("*a*a*a*a*a*a*a*b", name));
  EXPECT_TRUE(cli::GlobMatch("*a*a*a*a*a*a*a*a", name));
}

// WhyNotPlainName gives a reason, or nothing when the name is fine. A colon is refused just after
// a single letter, where it looks like a drive: "C:x" is odd but "ab:c" is plain.
TEST(PlainNames, OnlyOneElementOfTheFolderIsPlain) {
  for (const char* plain : {"a.txt", "a name with blanks", "...", "ab:c", "\xC3\xBC", "-rf"}) {
    EXPECT_EQ(cli::WhyNotPlainName(plain), std::nullopt) << plain;
  }
  // These are std::string so that the name with a NUL byte keeps all six bytes. As a C string it
  // would be cut to "nul", and the byte in question would not be tested.
  for (const std::string& odd :
       {std::string(), std::string("."), std::string(".."), std::string("../x"), std::string("a/b"),
        std::string("/abs"), std::string("sub\\..\\x"), std::string("C:x"), std::string("c:"),
        std::string("tab\there"), std::string("del\x7F"), std::string("csi\xC2\x9B[2J"),
        std::string("nul\0in", 6)}) {
    EXPECT_NE(cli::WhyNotPlainName(odd), std::nullopt) << cli::EscapeForTerminal(odd);
  }
}

TEST(Messages, NeverShowAPassword) {
  struct Case {
    const char* message;
    const char* masked;
  };
  // The password reaches to the last "@" before the path: in "u:p@ss@h", stopping at the first one
  // would leave "ss" readable. The mask is four stars whatever the length, even for an empty
  // password, and text without a scheme is left alone.
  for (const Case& c : {
           Case{"bad URL ftp://u:sesame@h/x", "bad URL ftp://u:****@h/x"},
           Case{"ftp://u:p@ss@h:21/ and ftp://v:w@k", "ftp://u:****@h:21/ and ftp://v:****@k"},
           Case{"'ftp://user@h/' has no password", "'ftp://user@h/' has no password"},
           Case{"no URL at all: a:b@c", "no URL at all: a:b@c"},
           Case{"ftp://u:@h/", "ftp://u:****@h/"},
       }) {
    EXPECT_EQ(cli::MaskPasswords(c.message), c.masked);
  }
}

TEST(RemotePath, StartsAtTheHomeFolderUnlessTheUrlSaysRoot) {
  struct Case {
    const char* url;
    const char* home;
    const char* path;
  };
  // A path is joined to the home folder unless it begins with an encoded slash: "%2Fetc/motd"
  // becomes "/etc/motd". A home of "" or "/" gives the same single leading slash, and a trailing
  // slash in the URL is kept when a path comes before it.
  for (const Case& c : {
           Case{"ftp://h/file.txt", "/home/alice", "/home/alice/file.txt"},
           Case{"ftp://h/sub/dir/", "/home/alice", "/home/alice/sub/dir/"},
           Case{"ftp://h/", "/home/alice", "/home/alice"},
           Case{"ftp://h", "/home/alice", "/home/alice"},
           Case{"ftp://h/%2Fetc/motd", "/home/alice", "/etc/motd"},
           Case{"ftp://h/%2F", "/home/alice", "/"},
           Case{"ftp://h/file.txt", "", "/file.txt"},
           Case{"ftp://h/file.txt", "/", "/file.txt"},
       }) {
    std::string error;
    const auto url = cli::ParseFtpUrl(c.url, &error);
    // Stops the test before the result is dereferenced, and shows the parser's own reason.
    ASSERT_TRUE(url) << error;
    EXPECT_EQ(cli::RemotePath(*url, c.home), c.path) << c.url;
  }
}

}  // namespace

namespace {

// True needs both well-formed UTF-8 and at least one character outside ASCII. Plain ASCII and the
// empty string are therefore false, just like broken input.
TEST(Utf8Rule, ValidUtf8BeyondAsciiOnly) {
  struct Case {
    const char* text;
    bool utf8;
  };
  // The invalid rows each break a different rule: ED A0 80 would decode to the surrogate U+D800,
  // and F4 90 80 80 to U+110000, one past the last code point. "ber" stands in its own literal
  // because b and e are hex digits and would extend the escape before them.
  for (const Case& c : {Case{"plain.txt", false}, Case{"", false},
                        Case{"\xC3\xBC"
                             "ber",
                             true},
                        Case{"\xE6\x97\xA5", true}, Case{"\xF0\x9F\x98\x80", true},
                        Case{"\xFC"
                             "ber",
                             false},                      // Latin-1, the ANSI code page
                        Case{"\xC0\xAF", false},          // overlong
                        Case{"\xED\xA0\x80", false},      // surrogate
                        Case{"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
                        Case{"\xC3", false}}) {           // cut short
    EXPECT_EQ(cli::IsUtf8BeyondAscii(c.text), c.utf8) << c.text;
  }
}

}  // namespace
