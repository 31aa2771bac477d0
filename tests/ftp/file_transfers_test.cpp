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

// Resuming counts in bytes, so the tests transfer in Image type, where the file's bytes are sent
// unchanged.
const CTransferType kImage{CTransferType::Image, CTransferType::NonPrint};

// What the record held when the data command went out.
class FiguresAtDataCommand : public nsFTP::CNotification {
 public:
  explicit FiguresAtDataCommand(const nsFTP::CTransferChannel& record) : Record(record) {}
  // Compares the start of each command line with the four data verbs; the blank after the verb
  // asks for an argument. Other commands, such as SIZE and REST, leave the copied figures alone.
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
  // Held by reference, so the record must outlive this observer.
  const nsFTP::CTransferChannel& Record;
  bool Seen = false;
  // -1 is a value the tests never expect, which keeps "not seen" apart from a real 0.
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
  // record belongs to the base class, so it exists before this member binds to it.
  FiguresAtDataCommand figures{record};
};

using ftptest::FileSize;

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
  const std::string remote = ftptest::PatternBytes(100000);
  const std::size_t have = c.LocalSize < 0 ? 0 : static_cast<std::size_t>(c.LocalSize);
  // The last 64 KiB (at most) of the local file come again, to be compared.
  const std::size_t from = have - std::min<std::size_t>(have, 65536);
  if (c.LocalSize >= 0) ftptest::WriteFile(Local(), remote.substr(0, have));
  server.Expect("TYPE I")
      .Reply("200 Type set to I")
      .Expect("SIZE f")
      .Reply(c.SizeReply)
      .ExpectPasv();
  if (from > 0) server.Expect("REST " + std::to_string(from)).Reply("350 Restarting");
  server.Expect("RETR f")
      .Reply("150 Opening")
      .DataSend(remote.substr(from))
      .DataClose()
      .Reply("226 Done");
  ASSERT_TRUE(Connect());

  EXPECT_TRUE(client->DownloadToFile(record, "f", Local(), kImage, true));
  ASSERT_TRUE(server.Finish()) << server.Report();
  EXPECT_EQ(ftptest::ReadFile(Local()), remote);
  ASSERT_TRUE(figures.Seen);
  EXPECT_EQ(figures.Total, c.Total);
  EXPECT_EQ(figures.Bytes, static_cast<std::int64_t>(from));
  EXPECT_EQ(figures.Status, 1);
  EXPECT_EQ(record.TotalSize.load(), c.Total);
  EXPECT_EQ(record.Progress.ByteCount.load(), 100000);
  EXPECT_EQ(record.Progress.Status.load(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    FileTransfers, Download,
    ::testing::Values(DownloadCase{"Resume", 70000, "213 100000", 100000},
                      DownloadCase{"ResumeWithinTheCheck", 1000, "213 100000", 100000},
                      DownloadCase{"NoLocalFile", -1, "213 100000", 100000},
                      DownloadCase{"SizeRefused", 0, "502 Command not implemented", 0},
                      DownloadCase{"RefusalStartingWithDigits", -1,
                                   "550 2024-report.pdf: No such file", 0}),
    [](const auto& info) { return std::string(info.param.Name); });

struct UploadCase {
  const char* Name;
  const char* SizeReply;
  bool Unique;
  const char* Command;
  // Offset in the local file of the first byte sent, and also the progress at the start.
  std::size_t Start;
};
void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.Name; }

class Upload : public FileTransferTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(Upload, AppendsOnlyToAKnownRemotePart) {
  const UploadCase& c = GetParam();
  const std::string local = ftptest::PatternBytes(5000);
  ftptest::WriteFile(Local(), local);
  server.Expect("TYPE I").Reply("200 Type set to I").Expect("SIZE r").Reply(c.SizeReply);
  if (c.Start > 0) {
    // The remote part is read back first and compared with the local start.
    const std::string remote = local.substr(0, c.Start) + std::string(2000, 'x');
    server.ExpectPasv()
        .Expect("RETR r")
        .Reply("150 Opening")
        .DataSend(remote.substr(0, std::stoul(c.SizeReply + 4)))
        .DataClose()
        .Reply("226 Done");
  }
  server.ExpectPasv()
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

// "213 3000" leads to APPE with the last 2000 bytes, even when a unique name was asked for. A
// remote size of 7000 is capped at the local 5000, so APPE goes out with no data. "213 -5" is no
// usable size, and the upload starts anew with STOR.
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

struct RefusedCase {
  const char* Name;
  bool LocalExists;
  bool Resume;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.Name; }

class RefusedDownload : public FileTransferTest,
                        public ::testing::WithParamInterface<RefusedCase> {};

// A download the server refuses (no such remote file) makes no local file
// and leaves an existing one exactly as it was, with resume on or off.
TEST_P(RefusedDownload, LeavesTheLocalFileAsItWas) {
  const RefusedCase& c = GetParam();
  const std::string before = ftptest::PatternBytes(3000, 9);
  if (c.LocalExists) ftptest::WriteFile(Local(), before);
  client->SetResumes(c.Resume);
  server.Expect("TYPE I")
      .Reply("200 Type set to I")
      .Expect("SIZE f")
      .Reply("550 f: No such file or directory")
      .ExpectPasv()
      .Expect("RETR f")
      .Reply("550 f: No such file or directory");
  ASSERT_TRUE(Connect());
  EXPECT_FALSE(client->DownloadToFile(record, "f", Local(), kImage, true));
  ASSERT_TRUE(server.Finish()) << server.Report();
  if (c.LocalExists) {
    EXPECT_EQ(ftptest::ReadFile(Local()), before);
  } else {
    EXPECT_EQ(FileSize(Local()), -1);
  }
}

INSTANTIATE_TEST_SUITE_P(FileTransfers, RefusedDownload,
                         ::testing::Values(RefusedCase{"NoLocalFile", false, true},
                                           RefusedCase{"NoLocalFileNoResume", false, false},
                                           RefusedCase{"LocalFileResumed", true, true},
                                           RefusedCase{"LocalFileOverwritten", true, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct CheckCase {
  const char* Name;
  std::size_t Local;   // bytes of the local file
  int Changed;         // the local byte that differs from the remote one (-1: none)
  std::size_t Remote;  // bytes of the remote file
  std::size_t From;    // where the server is asked to start
  bool Result;
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.Name; }

class ResumeCheck : public FileTransferTest, public ::testing::WithParamInterface<CheckCase> {};

// Before a download continues a local file, the bytes it should share with
// the remote file (its last 64 KiB at most, up to the remote size) come
// again and are compared: equal, the rest is appended; different, the
// download fails with the local file exactly as it was and the data
// connection broken off.
TEST_P(ResumeCheck, ContinuesOnlyTheStartOfTheSameFile) {
  const CheckCase& c = GetParam();
  const std::string remote = ftptest::PatternBytes(c.Remote, 3);
  std::string local = ftptest::PatternBytes(std::max(c.Local, c.Remote), 3).substr(0, c.Local);
  if (c.Changed >= 0) local[static_cast<std::size_t>(c.Changed)] ^= 0x5A;
  ftptest::WriteFile(Local(), local);
  server.Expect("TYPE I")
      .Reply("200 Type set to I")
      .Expect("SIZE f")
      .Reply("213 " + std::to_string(c.Remote))
      .ExpectPasv();
  if (c.From > 0) server.Expect("REST " + std::to_string(c.From)).Reply("350 Restarting");
  server.Expect("RETR f").Reply("150 Opening");
  if (c.Result) {
    server.DataSend(remote.substr(c.From)).DataClose().Reply("226 Done");
  } else {
    server.DataSend(remote.substr(c.From), 65536, 5).Reply("426 Aborted");
  }
  server.Expect("NOOP").Reply("200 NOOP ok");
  ASSERT_TRUE(Connect());
  EXPECT_EQ(client->DownloadToFile(record, "f", Local(), kImage, true), c.Result);
  EXPECT_EQ(NoopReply(), "200 NOOP ok");
  ASSERT_TRUE(server.Finish()) << server.Report();
  if (c.Result) {
    EXPECT_TRUE(ftptest::ReadFile(Local()) ==
                (c.Local >= c.Remote ? local : local + remote.substr(c.Local)));
    EXPECT_TRUE(ErrorLines().empty());
  } else {
    EXPECT_TRUE(ftptest::ReadFile(Local()) == local);
    EXPECT_EQ(ErrorLines(), (std::vector<std::string>{
                                "1097 Local file is not the start of the remote file: nothing "
                                "was resumed"}));
    EXPECT_EQ(record.Progress.ByteCount.load(), static_cast<std::int64_t>(c.Local));
  }
}

INSTANTIATE_TEST_SUITE_P(
    FileTransfers, ResumeCheck,
    ::testing::Values(
        CheckCase{"TrueStart", 100000, -1, 300000, 100000 - 65536, true},
        CheckCase{"SmallTrueStart", 18, -1, 300000, 0, true},
        CheckCase{"UnrelatedStart", 18, 0, 1234, 0, false},
        CheckCase{"LastByteDiffers", 100000, 99999, 300000, 100000 - 65536, false},
        CheckCase{"FirstComparedByteDiffers", 100000, 100000 - 65536, 300000, 100000 - 65536,
                  false},
        CheckCase{"ByteBeforeTheCheckIsNotRead", 100000, 100000 - 65537, 300000, 100000 - 65536,
                  true},
        CheckCase{"EqualSize", 300000, -1, 300000, 300000 - 65536, true},
        CheckCase{"EqualSizeLastByteDiffers", 300000, 299999, 300000, 300000 - 65536, false},
        CheckCase{"LocalLonger", 300100, -1, 300000, 300000 - 65536, true},
        CheckCase{"LocalLongerDiffersWithin", 300100, 299999, 300000, 300000 - 65536, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// Appends to a local file when the data command goes out.
class AppendAtDataCommand : public nsFTP::CNotification {
 public:
  explicit AppendAtDataCommand(std::string path) : Path(std::move(path)) {}
  void OnCommand(const std::string& line) override {
    if (line.rfind("RETR ", 0) == 0) std::ofstream(Path, std::ios::binary | std::ios::app) << "zzz";
  }
  std::string Path;
};

// A local file that changes between the look at its size and the start of
// the data is not written to: its continuation would land in the wrong
// place.
TEST_F(FileTransferTest, LocalFileChangedBeforeTheDataIsLeftAlone) {
  ftptest::WriteFile(Local(), "abc");
  AppendAtDataCommand append(Local());
  client->Observers().Attach(&append);
  server.Expect("TYPE I")
      .Reply("200 Type set to I")
      .Expect("SIZE f")
      .Reply("213 10")
      .ExpectPasv()
      .Expect("RETR f")
      .Reply("150 Opening")
      .DataReceive()
      .Reply("426 Aborted");
  ASSERT_TRUE(Connect());
  EXPECT_FALSE(client->DownloadToFile(record, "f", Local(), kImage, true));
  ASSERT_TRUE(server.Finish()) << server.Report();
  client->Observers().Detach(&append);
  EXPECT_EQ(ftptest::ReadFile(Local()), "abczzz");
  EXPECT_EQ(ErrorLines(), (std::vector<std::string>{
                              "694 Local file changed before the data came: nothing was written"}));
}

// Without resume an existing local file, related or not, is overwritten
// from byte 0 once the data starts: nothing is compared.
TEST_F(FileTransferTest, WithoutResumeAnUnrelatedLocalFileIsReplaced) {
  const std::string remote = ftptest::PatternBytes(5000, 1);
  ftptest::WriteFile(Local(), ftptest::PatternBytes(9000, 2));
  client->SetResumes(false);
  server.Expect("TYPE I")
      .Reply("200 Type set to I")
      .Expect("SIZE f")
      .Reply("213 5000")
      .ExpectPasv()
      .Expect("RETR f")
      .Reply("150 Opening")
      .DataSend(remote)
      .DataClose()
      .Reply("226 Done");
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(client->DownloadToFile(record, "f", Local(), kImage, true));
  ASSERT_TRUE(server.Finish()) << server.Report();
  EXPECT_TRUE(ftptest::ReadFile(Local()) == remote);
}

struct UploadCheckCase {
  const char* Name;
  std::size_t Local;   // bytes of the local file
  std::size_t Remote;  // bytes of the remote file
  int Changed;         // the remote byte that differs from the local one (-1: none)
  bool ReadBackRefused;
};
void PrintTo(const UploadCheckCase& c, std::ostream* os) { *os << c.Name; }

class UploadCheck : public FileTransferTest,
                    public ::testing::WithParamInterface<UploadCheckCase> {};

// Before APPE continues a remote file (or calls one as long as the local
// file or longer complete), the bytes the two should share last (64 KiB at
// most) are read back with REST and RETR, broken off once they are in, and
// compared: different, or not readable, and nothing is sent.
TEST_P(UploadCheck, AppendsOnlyToTheStartOfTheSameFile) {
  const UploadCheckCase& c = GetParam();
  const std::string local = ftptest::PatternBytes(c.Local, 6);
  std::string remote = ftptest::PatternBytes(std::max(c.Local, c.Remote), 6).substr(0, c.Remote);
  if (c.Changed >= 0) remote[static_cast<std::size_t>(c.Changed)] ^= 0x5A;
  ftptest::WriteFile(Local(), local);
  const std::size_t shared = std::min(c.Local, c.Remote);
  const std::size_t from = shared - std::min<std::size_t>(shared, 65536);
  server.Expect("TYPE I")
      .Reply("200 Type set to I")
      .Expect("SIZE r")
      .Reply("213 " + std::to_string(c.Remote))
      .ExpectPasv();
  if (from > 0) server.Expect("REST " + std::to_string(from)).Reply("350 Restarting");
  server.Expect("RETR r");
  if (c.ReadBackRefused) {
    server.Reply("550 r: Permission denied");
  } else {
    server.Reply("150 Opening").DataSend(remote.substr(from), 65536, 5).Reply("426 Aborted");
  }
  const bool same = c.Changed < 0 && !c.ReadBackRefused;
  if (same) {
    server.ExpectPasv().Expect("APPE r").Reply("150 Send it").DataReceive().Reply("226 Stored");
  }
  server.Expect("NOOP").Reply("200 NOOP ok");
  ASSERT_TRUE(Connect());
  EXPECT_EQ(client->UploadFromFile(record, Local(), "r", false, kImage, true), same);
  EXPECT_EQ(NoopReply(), "200 NOOP ok");
  ASSERT_TRUE(server.Finish()) << server.Report();
  EXPECT_TRUE(server.ReceivedData() == (same ? local.substr(shared) : std::string()));
  if (!same) {
    ASSERT_EQ(ErrorLines().size(), 1u);
    EXPECT_EQ(ErrorLines()[0], c.ReadBackRefused
                                   ? "1047 Remote file could not be read back to check it: "
                                     "nothing was resumed"
                                   : "1047 Remote file is not the start of the local file: "
                                     "nothing was resumed");
  }
}

INSTANTIATE_TEST_SUITE_P(
    FileTransfers, UploadCheck,
    ::testing::Values(UploadCheckCase{"TrueStart", 300000, 100000, -1, false},
                      UploadCheckCase{"SmallTrueStart", 300000, 18, -1, false},
                      UploadCheckCase{"UnrelatedStart", 1234, 18, 0, false},
                      UploadCheckCase{"LastByteDiffers", 300000, 100000, 99999, false},
                      UploadCheckCase{"EqualSize", 100000, 100000, -1, false},
                      UploadCheckCase{"EqualSizeLastByteDiffers", 100000, 100000, 99999, false},
                      UploadCheckCase{"RemoteLongerDiffersWithin", 100000, 100100, 99999, false},
                      UploadCheckCase{"ReadBackRefused", 300000, 100000, -1, true}),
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
  EXPECT_FALSE(client->UploadFromFile(record, missing, "r", false, kImage, true));
  const auto errors = observer.Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Line, 787);
  EXPECT_EQ(errors[0].Source, "FTPClient");
  EXPECT_FALSE(errors[0].Message.empty());
#ifndef _WIN32
  EXPECT_EQ(errors[0].Message, nsFTP::FormatSystemError(ENOENT));
#endif
  EXPECT_EQ(record.Progress.Status.load(), 0);
  EXPECT_EQ(record.TotalSize.load(), 0);
  EXPECT_EQ(NoopReply(), "200 NOOP ok");
  EXPECT_TRUE(server.Finish()) << server.Report();
}

// A download's local file is made once the server has taken RETR: one that
// cannot be made then breaks the data connection off, and the failure is
// the system's reason on the operation's line.
TEST_F(FileTransferTest, DownloadIntoAMissingFolderFailsWhenTheDataStarts) {
  server.Expect("TYPE I")
      .Reply("200 Type set to I")
      .Expect("SIZE f")
      .Reply("213 5000")
      .ExpectPasv()
      .Expect("RETR f")
      .Reply("150 Opening")
      .DataReceive()
      .Reply("426 Connection closed; transfer aborted")
      .Expect("NOOP")
      .Reply("200 NOOP ok");
  ASSERT_TRUE(Connect());
  const std::string missing = dir / "no-such-folder/f";
  EXPECT_FALSE(client->DownloadToFile(record, "f", missing, kImage, true));
  const auto errors = observer.Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Line, 694);
#ifndef _WIN32
  EXPECT_EQ(errors[0].Message, nsFTP::FormatSystemError(ENOENT));
#endif
  EXPECT_EQ(record.Progress.ByteCount.load(), 0);
  EXPECT_EQ(NoopReply(), "200 NOOP ok");
  EXPECT_TRUE(server.Finish()) << server.Report();
#ifndef _WIN32
  // Under Wine the scripted server's receive does not tell the abortive
  // close from an orderly one.
  EXPECT_EQ(server.ResetReceives(), 1u);
#endif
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
  // TYPE stands only once in the script: the upload follows on the same connection, where Image
  // type is already set.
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
  // A fresh record, so that status 4 and the total below come from the upload alone.
  nsFTP::CTransferChannel upload;
  EXPECT_FALSE(client->UploadFromFile(upload, Local("up"), "r", false, kImage, true));
  EXPECT_EQ(upload.Progress.Status.load(), 4);
  // The seven bytes of "payload"; the total is known although the server refused STOR.
  EXPECT_EQ(upload.TotalSize.load(), 7);
  EXPECT_TRUE(server.Finish()) << server.Report();
}

TEST_F(FileTransferTest, DownloadWithoutAConnectionCreatesNoFile) {
  EXPECT_FALSE(client->DownloadToFile(record, "f", Local(), kImage, true));
  EXPECT_EQ(FileSize(Local()), -1);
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
  // Starts as true, so the false checked below has to come from the download.
  bool result = true;
  {
    // The limit lasts only for this block; the checks and later tests run without it.
    FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.Active);
    result = client->DownloadToFile(record, "f", Local(), kImage, true);
  }
  // The server sent all 20000 bytes and reported 226, yet only 4096 could be stored. The local
  // write error has to outweigh the server's success.
  EXPECT_FALSE(result);
  EXPECT_LE(FileSize(Local()), 4096);
  EXPECT_TRUE(server.Finish()) << server.Report();
}
#endif

// 3 * 2^30, above the signed 32-bit limit of 2147483647; forced into such an integer it would turn
// into -1073741824.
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
      .Expect("REST " + std::to_string(k3GiB - 65536))
      .Reply("350 Restarting")
      .Expect("RETR big")
      .Reply("150 Opening")
      .DataSend(std::string(65536, '\0') + "tail!")
      .DataClose()
      .Reply("226 Done");
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(client->DownloadToFile(record, "big", Local(), kImage, true));
  ASSERT_TRUE(server.Finish()) << server.Report();
  EXPECT_EQ(FileSize(Local()), k3GiB + 5);
  EXPECT_EQ(ftptest::ReadFileRange(Local(), k3GiB, 5), "tail!");
  EXPECT_EQ(figures.Bytes, k3GiB - 65536);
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
      .Expect("REST " + std::to_string(k3GiB - 65536))
      .Reply("350 Restarting")
      .Expect("RETR big")
      .Reply("150 Opening")
      .DataSend(std::string(65536, '\0'))
      .DataClose()
      .Reply("226 Done")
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
