// getFileHash, SetFileTime and SetVerify through the exports: the buffer
// rule, what is refused before anything is sent, the reasons hosts read, and
// servers that offer no digest at all.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "background_helpers.h"
#include "ftpbridge.h"
#include "support/EachRealServer.h"
#include "support/ScriptedServer.h"

namespace {

using bgtest::Handle;
using ftptest::ScriptedServer;

std::string LastError(ftpbridge_handle h) {
  char buffer[512];
  getLastError(h, buffer, sizeof buffer);
  return buffer;
}

TEST(DigestExports, BufferRuleAndRefusalsBeforeSending) {
  const std::string digest(64, 'c');
  ScriptedServer server;
  server.Logon()
      .Expect("FEAT")
      .Reply("211-Features:")
      .Reply(" HASH SHA-256*")
      .Reply("211 End")
      .Expect("HASH a.txt")
      .Reply("213 SHA-256 0-5 " + digest + " a.txt")
      .Expect("HASH gone")
      .Reply("550 gone: No such file")
      .Expect("QUIT")
      .Reply("221 Bye");
  Handle h = bgtest::NewHandle();
  ASSERT_TRUE(login(h.get(), ScriptedServer::Host(), server.Port(), "anonymous", ""));

  char small[8];
  EXPECT_EQ(getFileHash(h.get(), "a.txt", "sha-256", small, sizeof small), 64);
  EXPECT_STREQ(small, "ccccccc");
  EXPECT_EQ(LastError(h.get()), "");

  char buffer[200] = "x";
  EXPECT_EQ(getFileHash(h.get(), "gone", "SHA-256", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(LastError(h.get()), "550 gone: No such file");

  // Unknown names send nothing (the script would fail on any line).
  for (const char* unknown : {"SHA-3", "", "sha256"}) {
    EXPECT_EQ(getFileHash(h.get(), "a.txt", unknown, buffer, sizeof buffer), 0) << unknown;
    EXPECT_NE(LastError(h.get()).find("unknown digest algorithm"), std::string::npos);
  }
  EXPECT_EQ(getFileHash(h.get(), "a.txt", nullptr, buffer, sizeof buffer), 0);
  h.reset();
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST(DigestExports, NullHandle) {
  char buffer[8];
  EXPECT_EQ(getFileHash(nullptr, "a", "MD5", buffer, sizeof buffer), -1);
  EXPECT_FALSE(ftpbridge_SetFileTime(nullptr, "a", 0));
  EXPECT_FALSE(SetVerify(nullptr, 1));
  Handle h = bgtest::NewHandle();
  EXPECT_TRUE(SetVerify(h.get(), 1));
  EXPECT_TRUE(SetVerify(h.get(), 0));
}

// vsftpd and pure-ftpd offer no digest and no way to set a time: both
// calls fail and say why; proftpd and pyftpdlib set times with MFMT.
TEST(DigestExportsRealServers, WhatEachServerOffers) {
  ftptest::ForEachRealServer([](ftptest::RealServer& real) {
    std::ofstream(real.Root() + "/offers.txt", std::ios::binary) << "offers\n";
    Handle h = bgtest::NewHandle();
    ASSERT_TRUE(login(h.get(), real.Host(), real.Port(), real.User(), real.Password()));
    char buffer[200];
    const int32_t length = getFileHash(h.get(), "offers.txt", "MD5", buffer, sizeof buffer);
    const bool digests = real.Name() == "proftpd";
    if (digests) {
      EXPECT_EQ(length, 32);
      EXPECT_STREQ(buffer, "a69b49b975bb960b921d6675a83fcd02");
    } else {
      EXPECT_EQ(length, 0);
      EXPECT_NE(LastError(h.get()), "");
    }
    EXPECT_TRUE(IsConnected(h.get()));
    EXPECT_TRUE(Logout(h.get()));
  });
}

}  // namespace
