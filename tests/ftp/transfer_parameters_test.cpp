// TYPE, REST and SIZE: their lines, their reply classes, the size parsing
// with 64-bit sizes, and real servers on a file above 4 GiB.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "ftp/FTPClient.h"
#include "support/EachRealServer.h"
#include "support/ScriptedServer.h"
#include "support/TestSession.h"

namespace {

using ftptest::ScriptedServer;
using nsFTP::Accepted;
using nsFTP::CFTPClient;
using nsFTP::CommandResult;
using nsFTP::CTransferType;
using nsFTP::Failed;
using nsFTP::Refused;

// Above 2^32 = 4294967296: cut to 32 bits it would become 1073741824, so a narrow size or offset
// shows up as a wrong number. The REST table brace-initialises an unsigned field from it, which
// C++ allows only while it is a constant that fits.
constexpr std::int64_t kFiveGiB = 5368709120;

TEST(SetTransferType, LineForEveryRepresentationAndFormat) {
  struct Case {
    std::int32_t Repr;
    // Expected in the line only for Ascii and Ebcdic. The Image and Local rows pass one too and
    // expect it to be left out, and the unknown format 7 still gives a plain TYPE A.
    std::int32_t Fmt;
    std::uint32_t ByteSize;
    std::string Line;
    std::string Reply;
    // Follows the reply class: 200 is Accepted, 504 is Refused, and 350, which asks for a further
    // command, does not complete a TYPE and is Failed.
    CommandResult Expected;
  };
  const std::vector<Case> cases = {
      {CTransferType::Ascii, CTransferType::NonPrint, 0, "TYPE A N", "200 OK", Accepted},
      {CTransferType::Ascii, CTransferType::Telnet, 0, "TYPE A T", "504 No", Refused},
      {CTransferType::Ascii, CTransferType::CarriageControl, 0, "TYPE A C", "200 OK", Accepted},
      {CTransferType::Ascii, 7, 0, "TYPE A", "200 OK", Accepted},
      {CTransferType::Ebcdic, CTransferType::NonPrint, 0, "TYPE E N", "200 OK", Accepted},
      {CTransferType::Ebcdic, CTransferType::Telnet, 0, "TYPE E T", "200 OK", Accepted},
      {CTransferType::Ebcdic, CTransferType::CarriageControl, 0, "TYPE E C", "200 OK", Accepted},
      {CTransferType::Image, CTransferType::CarriageControl, 0, "TYPE I", "200 OK", Accepted},
      {CTransferType::Image, CTransferType::NonPrint, 0, "TYPE I", "350 Odd", Failed},
      {CTransferType::Local, CTransferType::Telnet, 8, "TYPE L 8", "200 OK", Accepted},
      {CTransferType::Local, CTransferType::NonPrint, 4294967295u, "TYPE L 4294967295", "200 OK",
       Accepted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    ScriptedServer server;
    server.Logon().Expect(c.Line).Reply(c.Reply).ExpectClose();
    auto session = ftptest::LoggedOnTo(server);
    EXPECT_EQ(session->SetTransferType({c.Repr, c.Fmt}, c.ByteSize), c.Expected);
    session->CloseControlConnection();
    EXPECT_TRUE(server.Finish()) << server.Report();
  }
}

// NOOP is the one command scripted after the logon, so a TYPE line sent by either call would
// arrive in its place and break the script. Its acceptance also shows that the two failures left
// the session usable.
TEST(SetTransferType, UnknownRepresentationSendsNothing) {
  ScriptedServer server;
  server.Logon().Expect("NOOP").Reply("200 OK").ExpectClose();
  auto session = ftptest::LoggedOnTo(server);
  for (std::int32_t repr : {4, -1}) {
    EXPECT_EQ(session->SetTransferType({repr, CTransferType::NonPrint}), Failed);
  }
  EXPECT_EQ(session->Noop(), Accepted);
  session->CloseControlConnection();
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// Here 350 is the success, as REST only prepares the transfer command to come; a 200, which the
// TYPE table accepts, is Failed.
TEST(SetRestartOffset, DecimalOffsetAccepted350Only) {
  struct Case {
    // Unsigned over the full 64 bits: the largest value must go out as 18446744073709551615, not
    // as -1. That row is Refused because of its 501 reply; the line is still sent.
    std::uint64_t Offset;
    std::string Line;
    std::string Reply;
    CommandResult Expected;
  };
  const std::vector<Case> cases = {
      {0, "REST 0", "350 Restarting", Accepted},
      {4294967295u, "REST 4294967295", "350 Restarting", Accepted},
      {kFiveGiB, "REST 5368709120", "350 Restarting", Accepted},
      {std::numeric_limits<std::uint64_t>::max(), "REST 18446744073709551615", "501 Bad", Refused},
      {10, "REST 10", "200 OK", Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    ScriptedServer server;
    server.Logon().Expect(c.Line).Reply(c.Reply).ExpectClose();
    auto session = ftptest::LoggedOnTo(server);
    EXPECT_EQ(session->SetRestartOffset(c.Offset), c.Expected);
    session->CloseControlConnection();
    EXPECT_TRUE(server.Finish()) << server.Report();
  }
}

// SIZE's number is digits only after "213 ", within 64 bits. Any other
// answer of the 2xx class is accepted with the size unknown (-1): never a
// wrong number, never a failure.
TEST(GetFileSize, ReadsOnlyDigitsAfterTheCode) {
  // The last size that fits: 9223372036854775807 is read exactly, while 9223372036854775808 must
  // give -1 instead of wrapping to a negative size.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kUnknown = -1;
  struct Case {
    // A std::string so that a reply can carry a NUL. That row passes its length, 9, because a
    // plain literal would end at the NUL, and splits the literal because \0 followed by 34 would
    // be read as the single octal escape \034.
    std::string Reply;
    std::int64_t Size;
    CommandResult Expected;
  };
  // Blanks after the digits are ignored, but other text makes the size unknown: "42 bytes" gives
  // -1, not 42. Digits in a 550 text are not taken for a size either.
  const std::vector<Case> cases = {
      {"213 1048576", 1048576, Accepted},
      {"213 0", 0, Accepted},
      {"213 5368709120", kFiveGiB, Accepted},
      {"213 9223372036854775807", kMax, Accepted},
      {"213 77  ", 77, Accepted},
      {"213 9223372036854775808", kUnknown, Accepted},
      {"213 1234567890123456789012345", kUnknown, Accepted},
      {"213 0x1F", kUnknown, Accepted},
      {"213  1 2 3", kUnknown, Accepted},
      {"213", kUnknown, Accepted},
      {"213 ", kUnknown, Accepted},
      {"213 +", kUnknown, Accepted},
      {"213 +42", kUnknown, Accepted},
      {"213 -5", kUnknown, Accepted},
      {"213  \t+42 bytes", kUnknown, Accepted},
      {"213 42 bytes", kUnknown, Accepted},
      {"213 size unknown", kUnknown, Accepted},
      {"213 \x01\x02\xff\xfe", kUnknown, Accepted},
      {std::string("213 12\0"
                   "34",
                   9),
       1234, Accepted},  // a NUL on the wire is dropped
      {"550 No such file", kUnknown, Refused},
      {"550 2024-report.pdf: No such file", kUnknown, Refused},
      {"150 77", kUnknown, Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Reply);
    ScriptedServer server;
    server.Logon().Expect("SIZE dir/a file").Reply(c.Reply).ExpectClose();
    auto session = ftptest::LoggedOnTo(server);
    // Neither a size nor the -1 for unknown, so a call that never wrote to the variable is
    // noticed.
    std::int64_t size = -7;
    EXPECT_EQ(session->GetFileSize("dir/a file", size), c.Expected);
    EXPECT_EQ(size, c.Size);
    session->CloseControlConnection();
    EXPECT_TRUE(server.Finish()) << server.Report();
  }
}

// With no reply at all the call fails and keeps the caller's value, unlike a refusal, which sets
// -1. Checked first on a session that never logged on, then on one whose server reads SIZE and
// hangs up.
TEST(GetFileSize, NoReplyLeavesTheSizeAlone) {
  std::int64_t size = -7;
  EXPECT_EQ(ftptest::MakeTestSession()->GetFileSize("f", size), Failed);
  EXPECT_EQ(size, -7);

  ScriptedServer server;
  server.Logon().Expect("SIZE f").Close();
  auto session = ftptest::LoggedOnTo(server);
  EXPECT_EQ(session->GetFileSize("f", size), Failed);
  EXPECT_EQ(size, -7);
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST(TransferParametersRealServers, SizeAndRestartAboveFourGiB) {
  ftptest::ForEachRealServer([](ftptest::RealServer& real) {
    // Sparse: takes no room on disk.
    const std::string big = real.Root() + "/big.bin";
    { std::ofstream(big, std::ios::binary); }
    // resize_file works only on an existing file, hence the empty one made and closed just before.
    std::filesystem::resize_file(big, kFiveGiB);

    auto session = ftptest::MakeTestSession();
    ASSERT_TRUE(session->Login({real.Host(), real.Port(), real.User(), real.Password(), ""}));
    // Some servers refuse SIZE in ASCII mode.
    EXPECT_EQ(session->SetTransferType({CTransferType::Image, CTransferType::NonPrint}), Accepted);
    std::int64_t size = -7;
    EXPECT_EQ(session->GetFileSize("big.bin", size), Accepted);
    EXPECT_EQ(size, kFiveGiB);
    // size still holds 5368709120 here, so the -1 below proves that the refusal reset it.
    EXPECT_EQ(session->GetFileSize("missing.bin", size), Refused);
    EXPECT_EQ(size, -1);
    EXPECT_EQ(session->SetRestartOffset(kFiveGiB), Accepted);
    // pyftpdlib knows TYPE A only without a format and refuses TYPE A N.
    EXPECT_EQ(session->SetTransferType({CTransferType::Ascii, CTransferType::NonPrint}),
              real.Name() == "pyftpdlib" ? Refused : Accepted);
    EXPECT_EQ(session->Logout(), Accepted);
  });
}

}  // namespace
