// Transfers that start (the worker logs on) but cannot run end in status 5.
#include "ServerTest.h"

#include <filesystem>

namespace ftpit {
namespace {

using Failures = ServerTest;

TEST_P(Failures, TransfersThatCannotRunEndInFailure) {
  // Only the second case reads this file: with the remote end in order, the missing local folder
  // is the one thing left to fail.
  Seed(Remote("there.bin"), Pattern(4096, 5));
  ASSERT_TRUE(LogOn());
  struct Case {
    const char* label;
    bool upload;
    std::string from;
    std::string to;
  };
  const Case cases[] = {
      {"missing remote file", false, Remote("no such file.bin"), Local("a.bin")},
      {"missing local folder", false, Remote("there.bin"), Local("no such/folder/a.bin")},
      {"missing local file", true, Local("no such.bin"), Remote("b.bin")},
  };
  // The cases share one session, so a failed transfer must also leave it able to start the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::int32_t channel = 0;
    const bool started = c.upload ? UploadFile(session_, c.from.c_str(), c.to.c_str(), &channel)
                                  : DownloadFile(session_, c.from.c_str(), c.to.c_str(), &channel);
    // Starting must succeed even here; the error shows only in the channel's final status.
    ASSERT_TRUE(started);
    EXPECT_EQ(WaitForEnd(session_, channel).status, FTPBRIDGE_STATUS_FAILED);
  }
  // A failed transfer leaves no trace: the local folder is not made for it, nor an empty file on
  // the server.
  EXPECT_FALSE(std::filesystem::exists(Local("no such")));
  EXPECT_FALSE(std::filesystem::exists(OnDisk(Remote("b.bin"))));
}

FTPIT_INSTANTIATE(Failures);

}  // namespace
}  // namespace ftpit
