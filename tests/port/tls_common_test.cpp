// The checks both TLS back-ends share: which certificate names a host
// matches, how addresses are read, which name goes out as SNI, the pin and
// the readers of hex, base64 and PEM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/tls.h"

namespace {

using port::CertificateNames;

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

const std::string kV4Loopback = Bytes({127, 0, 0, 1});
const std::string kV6Loopback = Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});

TEST(TlsHostCheck, DnsNamesAndWildcards) {
  struct Case {
    const char* host;
    const char* pattern;
    bool matches;
  };
  const Case cases[] = {
      {"files.example.com", "files.example.com", true},
      {"FILES.Example.COM", "files.example.com", true},
      {"files.example.com.", "files.example.com", true},
      {"files.example.com", "other.example.com", false},
      {"files.example.com", "*.example.com", true},
      {"FILES.example.com", "*.EXAMPLE.com", true},
      // The wildcard is one whole label, the left-most, and nothing more.
      {"a.b.example.com", "*.example.com", false},
      {"example.com", "*.example.com", false},
      {".example.com", "*.example.com", false},
      {"files.example.com", "f*.example.com", false},
      {"files.example.com", "*s.example.com", false},
      {"files.example.com", "files.*.com", false},
      {"files.example.com", "*.*.com", false},
      {"a.files.example.com", "a.*.example.com", false},
      // Never a public suffix or a bare top-level domain.
      {"example.com", "*.com", false},
      {"server.tld", "*.tld", false},
      {"localhost", "*", false},
      {"example.co.uk", "*.co.uk", false},
      {"shop.example.co.uk", "*.example.co.uk", true},
      {"www.example.de", "*.example.de", true},
      // An internationalised label is not matched by a wildcard.
      {"xn--bcher-kva.example.com", "*.example.com", false},
      {"", "*.example.com", false},
      {"files.example.com", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " against " + c.pattern);
    EXPECT_EQ(port::DnsNameMatches(c.host, c.pattern), c.matches);
  }
}

TEST(TlsHostCheck, AddressesOnlyAgainstIpEntries) {
  CertificateNames localhost_v4;
  localhost_v4.Dns = {"localhost"};
  localhost_v4.Ips = {kV4Loopback};
  CertificateNames v6_only;
  v6_only.Ips = {kV6Loopback};
  CertificateNames names_as_text;
  names_as_text.Dns = {"127.0.0.1", "::1", "[::1]"};
  names_as_text.CommonName = "::1";
  CertificateNames common_name_only;
  common_name_only.CommonName = "files.example.com";
  CertificateNames common_name_and_dns;
  common_name_and_dns.Dns = {"other.example.com"};
  common_name_and_dns.CommonName = "files.example.com";

  struct Case {
    const char* label;
    const char* host;
    const CertificateNames* names;
    bool matches;
  };
  const Case cases[] = {
      {"IPv4 entry", "127.0.0.1", &localhost_v4, true},
      {"DNS entry", "localhost", &localhost_v4, true},
      {"bracketed ::1 against localhost and 127.0.0.1", "[::1]", &localhost_v4, false},
      {"::1 against localhost and 127.0.0.1", "::1", &localhost_v4, false},
      {"::1 against the IPv6 entry", "::1", &v6_only, true},
      {"[::1] against the IPv6 entry", "[::1]", &v6_only, true},
      {"long form of ::1", "0:0:0:0:0:0:0:1", &v6_only, true},
      {"127.0.0.1 against only ::1", "127.0.0.1", &v6_only, false},
      {"v4-mapped is another address", "::ffff:127.0.0.1", &localhost_v4, false},
      {"addresses never match DNS entries", "127.0.0.1", &names_as_text, false},
      {"IPv6 never matches DNS entries", "[::1]", &names_as_text, false},
      {"a malformed IPv6 literal matches nothing", "[::1::]", &names_as_text, false},
      {"common name when there is no DNS entry", "files.example.com", &common_name_only, true},
      {"common name ignored beside DNS entries", "files.example.com", &common_name_and_dns, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(port::HostMatches(c.host, *c.names), c.matches);
  }
}

TEST(TlsHostCheck, AddressLiteralsAndSni) {
  struct Case {
    const char* host;
    std::string bytes;  // empty: not an address
    const char* sni;
  };
  const Case cases[] = {
      {"127.0.0.1", kV4Loopback, ""},
      {"::1", kV6Loopback, ""},
      {"[::1]", kV6Loopback, ""},
      {"[::1]%lo", "", ""},
      {"::1%lo", kV6Loopback, ""},
      {"::", std::string(16, '\0'), ""},
      {"2001:db8::8:800:200c:417a",
       Bytes({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 8, 8, 0, 0x20, 0x0c, 0x41, 0x7a}), ""},
      {"::ffff:10.1.2.3", Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 1, 2, 3}), ""},
      {"1:2:3:4:5:6:7::", Bytes({0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 0}), ""},
      {"1:2:3:4:5:6:7:8:9", "", ""},
      {"1::2::3", "", ""},
      {":1::2", "", ""},
      {"12345::1", "", ""},
      {"256.0.0.1", "", "256.0.0.1"},
      {"127.0.0", "", "127.0.0"},
      {"127.000.0.1", "", "127.000.0.1"},
      {"Files.Example.com", "", "files.example.com"},
      {"files.example.com.", "", "files.example.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    std::string bytes;
    EXPECT_EQ(port::ParseAddress(c.host, bytes), !c.bytes.empty());
    if (!c.bytes.empty()) {
      EXPECT_EQ(bytes, c.bytes);
    }
    EXPECT_EQ(port::SniName(c.host), c.sni);
  }
}

TEST(TlsPin, HashAndComparison) {
  const std::string abc = "abc";
  const std::string digest =
      port::KeyPinOf(reinterpret_cast<const unsigned char*>(abc.data()), abc.size());
  EXPECT_EQ(digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two blocks: the padding crosses into a second one.
  const std::string long_text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(
      port::KeyPinOf(reinterpret_cast<const unsigned char*>(long_text.data()), long_text.size()),
      "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");

  std::string upper = digest;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(port::NormalisedPin(upper), digest);
  EXPECT_TRUE(port::PinMatches(port::NormalisedPin(upper), digest));
  EXPECT_FALSE(port::PinMatches(port::NormalisedPin(upper), std::string(64, 'a')));
  EXPECT_FALSE(port::PinMatches("", ""));
  for (const std::string& bad :
       {digest.substr(1), digest + "0", "g" + digest.substr(1), std::string("sha256//") + digest}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(port::NormalisedPin(bad), "");
  }
}

TEST(TlsReaders, HexBase64AndPem) {
  struct Base64Case {
    const char* text;
    bool ok;
    const char* bytes;
  };
  const Base64Case base64[] = {
      {"", true, ""},
      {"Zg==", true, "f"},
      {"Zm8=", true, "fo"},
      {"Zm9v", true, "foo"},
      {"Zm9vYg", true, "foob"},
      {"Zm9v\r\nYmFy", true, "foobar"},
      {"Zm9v YmE=", true, "fooba"},
      {"Z", false, ""},
      {"Zm9v!", false, ""},
      {"Zg==Zg==", false, ""},
      {"Zg===", false, ""},
  };
  for (const Base64Case& c : base64) {
    SCOPED_TRACE(c.text);
    std::string bytes;
    EXPECT_EQ(port::DecodeBase64(c.text, bytes), c.ok);
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
  std::string bytes;
  EXPECT_TRUE(port::DecodeHex("00fFa5", bytes));
  EXPECT_EQ(bytes, Bytes({0, 0xff, 0xa5}));
  EXPECT_FALSE(port::DecodeHex("0", bytes));
  EXPECT_FALSE(port::DecodeHex("0x", bytes));

  const std::string pem =
      "junk before\n-----BEGIN CERTIFICATE-----\nZm9v\nYmFy\n-----END CERTIFICATE-----\n"
      "-----BEGIN PRIVATE KEY-----\nS0VZ\n-----END PRIVATE KEY-----\n"
      "-----BEGIN CERTIFICATE-----\r\nYmF6\r\n-----END CERTIFICATE-----\r\n"
      "-----BEGIN CERTIFICATE-----\n!!\n-----END CERTIFICATE-----\n"
      "-----BEGIN CERTIFICATE-----\nbm8gZW5k\n";
  EXPECT_EQ(port::PemCertificates(pem), (std::vector<std::string>{"foobar", "baz"}));
}

}  // namespace
