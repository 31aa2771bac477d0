#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ftp/SystemError.h"
#include "support/FileSizeLimit.h"
#include "support/DataTestKit.h"

namespace {

using nsFTP::CTransferType;

const CTransferType kImage{CTransferType::Image, CTransferType::NonPrint};

// What the record held when the data command went out.
class FiguresAtDataCommand : public nsFTP::CNotification {
 public:
  explicit FiguresAtDataCommand(const nsFTP::CTransferChannel& record) : Record(record) {}
  void OnCommand(const std::string& line) override {
    for (const char* verb : {"RETR ", "STOR ", "STOU ", "APPE "}) {
      if (line.rfind(verb, 0) == 0) {
        Seen = true;
        Total = Record.TotalSize.load();
        Bytes = Record.Progress.ByteCount.load();
        Status = Record.Progress.Status.load();
      }
    }
  }
  const nsFTP::CTransferChannel& Record;
  bool Seen = false;
  std::int64_t Total = -1;
  std::int64_t Bytes = -1;
  int Status = -1;
};

class FileTransferTest : public ftptest::ScriptedSessionTest {
 protected:
  void SetUp() override {
    ScriptedSessionTest::SetUp();
    client->Observers().Attach(&figures);
  }
  std::string Local(const std::string& name = "local") const { return dir / name; }

  ftptest::TempDir dir;
  FiguresAtDataCommand figures{record};
};

std::int64_t FileSize(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? -1 : static_cast<std::int64_t>(size);
}

struct DownloadCase {
  const char* Name;
  int LocalSize;  // -1: no local file
  const char* SizeReply;
  std::int64_t Total;
};
void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.Name; }

class Download : public FileTransferTest, public ::testing::WithParamInterface<DownloadCase> {};

// TYPE goes before SIZE (servers refuse SIZE in ASCII mode), the size is
// used only when the server told it, and a partial local file is continued
// with REST from its size.
TEST_P(Download, ContinuesThePartialLocalFile) {
  const DownloadCase& c = GetParam();
  const std::string remote = ftptest::PatternBytes(5000);
  const std::size_t have = c.LocalSize < 0 ? 0 : static_cast<std::size_t>(c.LocalSize);
  if (c.LocalSize >= 0) ftptest::WriteFile(Local(), remote.substr(0, have));
  server.Expect("TYPE I")
      .Reply("200 Type set to I")
      .Expect("SIZE f")
      .Reply(c.SizeReply)
      .ExpectPasv();
  if (have > 0) server.Expect("REST " + std::to_string(have)).Reply("350 Restarting");
  server.Expect("RETR f")
      .Reply("150 Opening")
      .DataSend(remote.substr(have))
      .DataClose()
      .Reply("226 Done");
  ASSERT_TRUE(Connect());

  EXPECT_TRUE(client->DownloadToFile(record, "f", Local(), kImage, true));
  ASSERT_TRUE(server.Finish()) << server.Report();
  EXPECT_EQ(ftptest::ReadFile(Local()), remote);
  ASSERT_TRUE(figures.Seen);
  EXPECT_EQ(figures.Total, c.Total);
  EXPECT_EQ(figures.Bytes, static_cast<std::int64_t>(have));
  EXPECT_EQ(figures.Status, 1);
  EXPECT_EQ(record.TotalSize.load(), c.Total);
  EXPECT_EQ(record.Progress.ByteCount.load(), 5000);
  EXPECT_EQ(record.Progress.Status.load(), 2);
}

INSTANTIATE_TEST_SUITE_P(FileTransfers, Download,
                         ::testing::Values(DownloadCase{"Resume", 1000, "213 5000", 5000},
                                           DownloadCase{"NoLocalFile", -1, "213 5000", 5000},
                                           DownloadCase{"SizeRefused", 0,
                                                        "502 Command not implemented", 0},
                                           DownloadCase{"RefusalStartingWithDigits", -1,
                                                        "550 2024-report.pdf: No such file", 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct UploadCase {
  const char* Name;
  const char* SizeReply;
  bool Unique;
  const char* Command;
  std::size_t Start;
};
void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.Name; }

class Upload : public FileTransferTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(Upload, AppendsOnlyToAKnownRemotePart) {
  const UploadCase& c = GetParam();
  const std::string local = ftptest::PatternBytes(5000);
  ftptest::WriteFile(Local(), local);
  server.Expect("TYPE I")
      .Reply("200 Type set to I")
      .Expect("SIZE r")
      .Reply(c.SizeReply)
      .ExpectPasv()
      .Expect(std::string(c.Command) + " r")
      .Reply("150 Send it")
      .DataReceive()
      .Reply("226 Stored");
  ASSERT_TRUE(Connect());

  EXPECT_TRUE(client->UploadFromFile(record, Local(), "r", c.Unique, kImage, true));
  ASSERT_TRUE(server.Finish()) << server.Report();
  EXPECT_EQ(server.ReceivedData(), local.substr(c.Start));
  ASSERT_TRUE(figures.Seen);
  EXPECT_EQ(figures.Total, 5000);
  EXPECT_EQ(figures.Bytes, static_cast<std::int64_t>(c.Start));
  EXPECT_EQ(figures.Status, 3);
  EXPECT_EQ(record.Progress.ByteCount.load(), 5000);
  EXPECT_EQ(record.Progress.Status.load(), 4);
}

INSTANTIATE_TEST_SUITE_P(
    FileTransfers, Upload,
    ::testing::Values(UploadCase{"RemoteAbsent", "550 r: No such file", false, "STOR", 0},
                      UploadCase{"RemoteAbsentUnique", "550 r: No such file", true, "STOU", 0},
                      UploadCase{"RefusalStartingWithDigits", "550 2024-report.pdf: No such file",
                                 false, "STOR", 0},
                      UploadCase{"NegativeSize", "213 -5", false, "STOR", 0},
                      UploadCase{"RemotePartial", "213 3000", true, "APPE", 3000},
                      UploadCase{"RemoteComplete", "213 5000", false, "APPE", 5000},
                      UploadCase{"RemoteLonger", "213 7000", false, "APPE", 5000}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SystemError, GivesTheSystemsTextOrNothing) {
  const std::string text = nsFTP::FormatSystemError(2);  // a missing file
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_EQ(nsFTP::FormatSystemError(987654), "");
}

// A local file that cannot be opened is reported with the system's text on
// the operation's line; nothing goes to the server and the record is not
// touched.
TEST_F(FileTransferTest, UnopenableLocalFileSendsNothing) {
  server.Expect("NOOP").Reply("200 NOOP ok");
  ASSERT_TRUE(Connect());
  const std::string missing = dir / "no-such-folder/f";
  EXPECT_FALSE(client->DownloadToFile(record, "f", missing, kImage, true));
  EXPECT_FALSE(client->UploadFromFile(record, missing, "r", false, kImage, true));
  const auto errors = observer.Errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].Line, 694);
  EXPECT_EQ(errors[1].Line, 787);
  for (const auto& e : errors) {
    EXPECT_EQ(e.Source, "FTPClient");
    EXPECT_FALSE(e.Message.empty());
#ifndef _WIN32
    EXPECT_EQ(e.Message, nsFTP::FormatSystemError(ENOENT));
#endif
  }
  EXPECT_EQ(record.Progress.Status.load(), 0);
  EXPECT_EQ(record.TotalSize.load(), 0);
  EXPECT_EQ(NoopReply(), "200 NOOP ok");
  EXPECT_TRUE(server.Finish()) << server.Report();
}

#ifndef _WIN32
// A pipe opens but cannot be positioned: the upload fails before the server
// hears of it.
TEST_F(FileTransferTest, UnseekableUploadFailsBeforeAnyCommand) {
  const std::string fifo = Local("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    // The reader may be gone before the write: EPIPE, not SIGPIPE.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      (void)!::write(fd, "data", 4);
      ::close(fd);
    }
  });
  server.Expect("NOOP").Reply("200 NOOP ok");
  ASSERT_TRUE(Connect());
  EXPECT_FALSE(client->UploadFromFile(record, fifo, "r", false, kImage, true));
  // Releases the writer whatever the upload did.
  int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  if (release >= 0) ::close(release);
  EXPECT_EQ(ErrorLines(), (std::vector<std::string>{"787 " + nsFTP::FormatSystemError(ESPIPE)}));
  EXPECT_EQ(NoopReply(), "200 NOOP ok");
  EXPECT_TRUE(server.Finish()) << server.Report();
}
#endif

// The finishing event comes whatever the outcome, so the status shows that
// the data command has ended.
TEST_F(FileTransferTest, FailedTransfersStillFinish) {
  ftptest::WriteFile(Local("up"), "payload");
  server.Expect("TYPE I")
      .Reply("200 Type set to I")
      .Expect("SIZE f")
      .Reply("213 10")
      .ExpectPasv()
      .Expect("RETR f")
      .Reply("550 Permission denied")
      .Expect("SIZE r")
      .Reply("550 r: No such file")
      .ExpectPasv()
      .Expect("STOR r")
      .Reply("553 Not allowed");
  ASSERT_TRUE(Connect());
  EXPECT_FALSE(client->DownloadToFile(record, "f", Local("down"), kImage, true));
  EXPECT_EQ(record.Progress.Status.load(), 2);
  nsFTP::CTransferChannel upload;
  EXPECT_FALSE(client->UploadFromFile(upload, Local("up"), "r", false, kImage, true));
  EXPECT_EQ(upload.Progress.Status.load(), 4);
  EXPECT_EQ(upload.TotalSize.load(), 7);
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST_F(FileTransferTest, DownloadWithoutAConnectionStillCreatesTheFile) {
  EXPECT_FALSE(client->DownloadToFile(record, "f", Local(), kImage, true));
  EXPECT_EQ(FileSize(Local()), 0);
  EXPECT_EQ(record.Progress.Status.load(), 2);
  EXPECT_TRUE(observer.Commands().empty());
}

#ifndef _WIN32
using ftptest::FileSizeLimit;

TEST_F(FileTransferTest, DownloadIntoAFullFileSystemFails) {
  const std::string remote = ftptest::PatternBytes(20000);
  server.Expect("TYPE I")
      .Reply("200 Type set to I")
      .Expect("SIZE f")
      .Reply("213 20000")
      .ExpectPasv()
      .Expect("RETR f")
      .Reply("150 Opening")
      .DataSend(remote)
      .DataClose()
      .Reply("226 Done");
  ASSERT_TRUE(Connect());
  bool result = true;
  {
    FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.Active);
    result = client->DownloadToFile(record, "f", Local(), kImage, true);
  }
  EXPECT_FALSE(result);
  EXPECT_LE(FileSize(Local()), 4096);
  EXPECT_TRUE(server.Finish()) << server.Report();
}
#endif

constexpr std::int64_t k3GiB = 3221225472LL;

// Offsets of files beyond 2 and 4 GiB go out exactly. The local files are
// sparse, so nothing of that size is written or sent.
TEST_F(FileTransferTest, ResumeOfAThreeGigabyteDownloadSendsTheExactOffset) {
  ftptest::WriteFile(Local(), "");
  ASSERT_EQ(::truncate(Local().c_str(), k3GiB), 0);
  server.Expect("TYPE I")
      .Reply("200 Type set to I")
      .Expect("SIZE big")
      .Reply("213 3221225477")
      .ExpectPasv()
      .Expect("REST 3221225472")
      .Reply("350 Restarting at 3221225472")
      .Expect("RETR big")
      .Reply("150 Opening")
      .DataSend("tail!")
      .DataClose()
      .Reply("226 Done");
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(client->DownloadToFile(record, "big", Local(), kImage, true));
  ASSERT_TRUE(server.Finish()) << server.Report();
  EXPECT_EQ(FileSize(Local()), k3GiB + 5);
  std::ifstream in(Local(), std::ios::binary);
  in.seekg(k3GiB);
  std::string tail(5, '\0');
  in.read(tail.data(), 5);
  EXPECT_EQ(tail, "tail!");
  EXPECT_EQ(figures.Bytes, k3GiB);
  EXPECT_EQ(record.TotalSize.load(), k3GiB + 5);
  EXPECT_EQ(record.Progress.ByteCount.load(), k3GiB + 5);
}

TEST_F(FileTransferTest, ResumeOfAThreeGigabyteUploadSendsOnlyTheTail) {
  const std::string tail = ftptest::PatternBytes(100, 7);
  {
    ftptest::WriteFile(Local(), "");
    std::fstream out(Local(), std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(k3GiB);
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    ASSERT_TRUE(out.good());
  }
  server.Expect("TYPE I")
      .Reply("200 Type set to I")
      .Expect("SIZE big")
      .Reply("213 3221225472")
      .ExpectPasv()
      .Expect("APPE big")
      .Reply("150 Send it")
      .DataReceive()
      .Reply("226 Stored");
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(client->UploadFromFile(record, Local(), "big", false, kImage, true));
  ASSERT_TRUE(server.Finish()) << server.Report();
  EXPECT_EQ(server.ReceivedData(), tail);
  EXPECT_EQ(figures.Total, k3GiB + 100);
  EXPECT_EQ(figures.Bytes, k3GiB);
  EXPECT_EQ(record.Progress.ByteCount.load(), k3GiB + 100);
}

}  // namespace
