// The error log "ftp_err" and the handler every export runs its body in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "library/Frame.h"
#include "support/TempDir.h"

namespace {

using ftptest::ReadFile;

class ErrorLog : public ::testing::Test {
 protected:
  ftptest::TempDir Cwd{true};
};

TEST_F(ErrorLog, EachEntryReplacesTheFile) {
  ftpbridge::WriteErrorLog("ChangeWorkingDirectory");
  EXPECT_EQ(ReadFile("ftp_err"), "ChangeWorkingDirectory");
  ftpbridge::WriteErrorLog("Noop");
  EXPECT_EQ(ReadFile("ftp_err"), "Noop");
}

TEST_F(ErrorLog, HandlerLogsTheNameAndGivesZero) {
  EXPECT_EQ(ftpbridge::Guarded("Rename", []() -> bool { throw std::runtime_error("x"); }), false);
  EXPECT_EQ(ReadFile("ftp_err"), "Rename");
  EXPECT_EQ(ftpbridge::Guarded("stopChannel", []() -> std::int32_t { throw std::bad_alloc(); }), 0);
  EXPECT_EQ(ReadFile("ftp_err"), "stopChannel");
  EXPECT_EQ(ftpbridge::Guarded("getBytes 6", []() -> std::int32_t { throw 42; }), 0);
  EXPECT_EQ(ReadFile("ftp_err"), "getBytes 6");
}

TEST_F(ErrorLog, HandlerPassesResultsThroughWithoutLogging) {
  EXPECT_EQ(ftpbridge::Guarded("Noop", [] { return true; }), true);
  EXPECT_EQ(ftpbridge::Guarded("getBytes 1", [] { return std::int32_t{-1}; }), -1);
  EXPECT_FALSE(std::filesystem::exists("ftp_err"));
}

// Planting a symbolic link takes POSIX symlink (Wine cannot make one).
#ifndef _WIN32
struct LinkCase {
  const char* Name;
  bool TargetExists;
};

class PlantedLink : public ::testing::TestWithParam<LinkCase> {
 protected:
  ftptest::TempDir Cwd{true};
};

TEST_P(PlantedLink, IsNotFollowed) {
  ftptest::TempDir elsewhere;
  std::string target = elsewhere / "victim";
  if (GetParam().TargetExists) ftptest::WriteFile(target, "precious");
  ASSERT_EQ(symlink(target.c_str(), "ftp_err"), 0);

  EXPECT_FALSE(ftpbridge::Guarded("Delete", []() -> bool { throw 1; }));
  if (GetParam().TargetExists) {
    EXPECT_EQ(ReadFile(target), "precious");
  } else {
    EXPECT_FALSE(std::filesystem::exists(target));
  }
  EXPECT_TRUE(std::filesystem::is_symlink("ftp_err"));
}

INSTANTIATE_TEST_SUITE_P(ErrorLog, PlantedLink,
                         ::testing::Values(LinkCase{"ToAFile", true}, LinkCase{"Dangling", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A FIFO at the log's name would block the opening writer (and, through the
// log's lock, every later one) until a reader came; a second name of another
// file would let the log overwrite that file. Neither is written, and the
// failing call still returns at once with its zero result.
TEST_F(ErrorLog, FifoIsNeitherWaitedForNorWritten) {
  ASSERT_EQ(mkfifo("ftp_err", 0644), 0);
  EXPECT_FALSE(ftpbridge::Guarded("Noop", []() -> bool { throw 1; }));
  // Also with a reader present: a FIFO is still no log.
  const int reader = open("ftp_err", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(ftpbridge::Guarded("Noop", []() -> bool { throw 1; }));
  char byte = 0;
  EXPECT_LE(read(reader, &byte, 1), 0);
  close(reader);
  EXPECT_FALSE(std::filesystem::is_regular_file("ftp_err"));
}

TEST_F(ErrorLog, HardLinkToAnotherFileIsNotWritten) {
  ftptest::TempDir elsewhere;
  const std::string target = elsewhere / "victim";
  ftptest::WriteFile(target, "precious");
  ASSERT_EQ(link(target.c_str(), "ftp_err"), 0);
  EXPECT_FALSE(ftpbridge::Guarded("Delete", []() -> bool { throw 1; }));
  EXPECT_EQ(ReadFile(target), "precious");
  // Once the other name is gone the file is the log's own again.
  ASSERT_EQ(unlink(target.c_str()), 0);
  EXPECT_FALSE(ftpbridge::Guarded("Delete", []() -> bool { throw 1; }));
  EXPECT_EQ(ReadFile("ftp_err"), "Delete");
}
#endif  // _WIN32

TEST_F(ErrorLog, UnwritableLogIsDroppedQuietly) {
  std::filesystem::create_directory("ftp_err");  // cannot be opened for writing
  EXPECT_EQ(ftpbridge::Guarded("MakeDirectory", []() -> bool { throw 1; }), false);
  EXPECT_TRUE(std::filesystem::is_directory("ftp_err"));
}

// Writers are serialised: the file always holds one whole entry.
TEST_F(ErrorLog, ConcurrentWritersNeverMixTheirEntries) {
  const std::string a(256 << 10, 'a'), b(256 << 10, 'b');
  std::thread ta([&] {
    for (int i = 0; i < 20; ++i) ftpbridge::WriteErrorLog(a);
  });
  std::thread tb([&] {
    for (int i = 0; i < 20; ++i) ftpbridge::WriteErrorLog(b);
  });
  ta.join();
  tb.join();
  std::string left = ReadFile("ftp_err");
  EXPECT_TRUE(left == a || left == b) << left.size() << " bytes, mixed or cut";
}

}  // namespace
