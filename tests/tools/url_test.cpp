#include "Url.h"

#include <gtest/gtest.h>

namespace {

using cli::FtpUrl;
using cli::ParseFtpUrl;

struct GoodUrl {
  const char* text;
  std::optional<std::string> user;
  std::optional<std::string> password;
  const char* host;
  std::uint16_t port;
  std::string path;
};

void PrintTo(const GoodUrl& c, std::ostream* os) { *os << c.text; }

class GoodUrls : public testing::TestWithParam<GoodUrl> {};

TEST_P(GoodUrls, GiveTheirDecodedParts) {
  const GoodUrl& c = GetParam();
  std::string error;
  auto url = ParseFtpUrl(c.text, &error);
  ASSERT_TRUE(url) << c.text << ": " << error;
  EXPECT_EQ(url->User, c.user);
  EXPECT_EQ(url->Password, c.password);
  EXPECT_EQ(url->Host, c.host);
  EXPECT_EQ(url->Port, c.port);
  EXPECT_EQ(url->Path, c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Url, GoodUrls,
    testing::Values(
        GoodUrl{"ftp://host", std::nullopt, std::nullopt, "host", 21, "/"},
        GoodUrl{"FTP://Host.example:2121/", std::nullopt, std::nullopt, "Host.example", 2121, "/"},
        GoodUrl{"ftp://u@h/d/", "u", std::nullopt, "h", 21, "/d/"},
        GoodUrl{"ftp://u:@h/x", "u", "", "h", 21, "/x"},
        GoodUrl{"ftp://us%65r:p%40ss%3Aw@127.0.0.1:65535/a%20b/c%25.txt", "user", "p@ss:w",
                "127.0.0.1", 65535, "/a b/c%.txt"},
        // The last "@" ends the user part; the first ":" ends the user.
        GoodUrl{"ftp://u:p@ss:x@h/f", "u", "p@ss:x", "h", 21, "/f"},
        // Bytes pass as they are: UTF-8 and "+".
        GoodUrl{"ftp://h/%C3%A9t%C3%A9+1", std::nullopt, std::nullopt, "h", 21,
                "/\xC3\xA9t\xC3\xA9+1"},
        // IPv6 literals lose their brackets; the port follows them.
        GoodUrl{"ftp://[::1]:2121/", std::nullopt, std::nullopt, "::1", 2121, "/"},
        GoodUrl{"ftp://u:p@[2001:db8::7]/d/f", "u", "p", "2001:db8::7", 21, "/d/f"},
        GoodUrl{"ftp://[::ffff:127.0.0.1]", std::nullopt, std::nullopt, "::ffff:127.0.0.1", 21,
                "/"},
        GoodUrl{"ftp://[1:2:3:4:5:6:7:8]/", std::nullopt, std::nullopt, "1:2:3:4:5:6:7:8", 21, "/"},
        GoodUrl{"ftp://[::]/", std::nullopt, std::nullopt, "::", 21, "/"},
        GoodUrl{"ftp://[fe80::]:21/", std::nullopt, std::nullopt, "fe80::", 21, "/"},
        GoodUrl{"ftp://[1:2:3:4:5:6::8]/", std::nullopt, std::nullopt, "1:2:3:4:5:6::8", 21, "/"},
        GoodUrl{"ftp://[1:2:3:4:5:6:1.2.3.4]/", std::nullopt, std::nullopt, "1:2:3:4:5:6:1.2.3.4",
                21, "/"}));

struct BadUrl {
  const char* text;
  const char* reason;
};

void PrintTo(const BadUrl& c, std::ostream* os) { *os << c.text; }

class BadUrls : public testing::TestWithParam<BadUrl> {};

TEST_P(BadUrls, AreRefusedWithAReason) {
  const BadUrl& c = GetParam();
  std::string error;
  EXPECT_FALSE(ParseFtpUrl(c.text, &error)) << c.text;
  EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " gave: " << error;
}

INSTANTIATE_TEST_SUITE_P(
    Url, BadUrls,
    testing::Values(
        BadUrl{"http://h/x", "not an ftp:// URL"}, BadUrl{"h/x", "not an ftp:// URL"},
        BadUrl{"ftp://", "no host"}, BadUrl{"ftp://u:p@/x", "no host"},
        BadUrl{"ftp://h:0/", "bad port"}, BadUrl{"ftp://h:65536/", "bad port"},
        BadUrl{"ftp://h:21x/", "bad port"}, BadUrl{"ftp://h:/", "bad port"},
        BadUrl{"ftp://[::1/", "bad IPv6 address"}, BadUrl{"ftp://[]/", "bad IPv6 address"},
        BadUrl{"ftp://[127.0.0.1]/", "bad IPv6 address"},
        BadUrl{"ftp://[::1%25eth0]/", "bad IPv6 address"},
        BadUrl{"ftp://[::1]x/", "bad IPv6 address"},
        // Malformed literals are no address to try.
        BadUrl{"ftp://[::1::]/", "bad IPv6 address"},
        BadUrl{"ftp://[1:2:3:4:5:6:7:8:9]/", "bad IPv6 address"},
        BadUrl{"ftp://[1:2:3:4:5:6:7]/", "bad IPv6 address"},
        BadUrl{"ftp://[1:2:3:4:5:6:7:8::]/", "bad IPv6 address"},
        BadUrl{"ftp://[12345::1]/", "bad IPv6 address"},
        BadUrl{"ftp://[:1::2]/", "bad IPv6 address"}, BadUrl{"ftp://[1::2:]/", "bad IPv6 address"},
        BadUrl{"ftp://[::1.2.3.256]/", "bad IPv6 address"},
        BadUrl{"ftp://[::1.2.3]/", "bad IPv6 address"},
        BadUrl{"ftp://[1.2.3.4::]/", "bad IPv6 address"}, BadUrl{"ftp://[::1]:/", "bad port"},
        BadUrl{"ftp://[::1]:99999/", "bad port"}, BadUrl{"ftp://::1/", "no host"},
        BadUrl{"ftp://@h/", "empty user"}, BadUrl{"ftp://h/%zz", "bad %-escape in the path"},
        BadUrl{"ftp://h/a%4", "bad %-escape in the path"},
        BadUrl{"ftp://u:%g0@h/", "bad %-escape in the password"},
        // A decoded line break would start a second command.
        BadUrl{"ftp://h/a%0D%0ADELE%20b", "path holds a line break"},
        BadUrl{"ftp://u%00@h/", "user name holds a line break or NUL"},
        BadUrl{"ftp://h%20x/", "bad character in the host"}));

TEST(UrlPaths, SplitAndJoin) {
  struct Case {
    const char* path;
    const char* base;
    const char* parent;
  };
  for (const Case& c :
       {Case{"/a/b.txt", "b.txt", "/a"}, Case{"/b.txt", "b.txt", "/"}, Case{"/a/b/", "", "/a"},
        Case{"/", "", "/"}, Case{"/a b/c d", "c d", "/a b"}}) {
    EXPECT_EQ(cli::BaseName(c.path), c.base) << c.path;
    EXPECT_EQ(cli::ParentOf(c.path), c.parent) << c.path;
  }
  EXPECT_EQ(cli::JoinPath("/", "x"), "/x");
  EXPECT_EQ(cli::JoinPath("/a/", "x"), "/a/x");
  EXPECT_EQ(cli::JoinPath("/a", "x"), "/a/x");
}

TEST(UrlServerText, NamesThePortOnlyWhenNotTwentyOne) {
  EXPECT_EQ(cli::ServerText(*ParseFtpUrl("ftp://h/", nullptr)), "h");
  EXPECT_EQ(cli::ServerText(*ParseFtpUrl("ftp://h:2121/", nullptr)), "h:2121");
  // An IPv6 address keeps its brackets, so the port cannot be read into it.
  EXPECT_EQ(cli::ServerText(*ParseFtpUrl("ftp://[::1]:2121/", nullptr)), "[::1]:2121");
  EXPECT_EQ(cli::ServerText(*ParseFtpUrl("ftp://[::1]/", nullptr)), "[::1]");
}

}  // namespace

namespace {

// The scheme picks the TLS mode; implicit TLS has its own default port.
TEST(UrlSchemes, TellTheTlsModeAndDefaultPort) {
  struct Case {
    const char* text;
    std::int32_t tls;
    std::uint16_t port;
    const char* server_text;
  };
  const Case cases[] = {
      {"ftp://h/x", 0, 21, "h"},
      {"FTPES://h/x", 1, 21, "h"},
      {"ftpes://h:2121/x", 1, 2121, "h:2121"},
      {"ftps://h/x", 2, 990, "h"},
      {"Ftps://h:21/x", 2, 21, "h:21"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    auto url = cli::ParseFtpUrl(c.text, &error);
    ASSERT_TRUE(url) << error;
    EXPECT_EQ(url->Tls, c.tls);
    EXPECT_EQ(url->Port, c.port);
    EXPECT_EQ(url->Path, "/x");
    EXPECT_EQ(cli::ServerText(*url), c.server_text);
  }
  EXPECT_FALSE(cli::ParseFtpUrl("sftp://h/x", nullptr));
}

}  // namespace
