// The C host that reads true/false answers as four-byte integers, run
// through the shared library against the scripted server: every failure must
// read 0 and every success 1 in the whole return register.
#include <gtest/gtest.h>

#ifdef FTPBRIDGE_BOOL_REGISTER_HOST
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/ScriptedServer.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

using ftptest::ScriptedServer;

// Runs the host with its output in a file; gives its exit status (-1 when it
// did not exit normally) and the output.
int RunHost(std::uint16_t port, std::string& output) {
  const std::string port_text = std::to_string(port);
  const char* argv[] = {
      FTPBRIDGE_BOOL_REGISTER_HOST, "127.0.0.1", port_text.c_str(), "anonymous", "", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "host.out",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  output = ftptest::ReadFile("host.out");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BoolRegister, EveryAnswerFillsTheWholeRegister) {
  ftptest::TempDir cwd(true);
  ScriptedServer server;
  const std::string missing = "/bool-register-missing";
  server.Logon()
      .Expect("NOOP")
      .Reply("200 NOOP ok")
      .Expect("CWD /")
      .Reply("250 OK")
      .Expect("CWD " + missing)
      .Reply("550 No such folder")
      .Expect("DELE " + missing)
      .Reply("550 No such file")
      .Expect("RMD " + missing)
      .Reply("550 No such folder")
      .Expect("RNFR " + missing)
      .Reply("550 No such file")
      .Expect("CDUP")
      .Reply("250 OK")
      .Expect("ABOR")
      .Reply("225 No transfer to abort")
      .Expect("QUIT")
      .Reply("221 Bye");
  server.NextConnection()
      .Logon()
      .Expect("TYPE I")
      .Reply("200 Type set to I")
      .Expect("SIZE " + missing)
      .Reply("550 No such file")
      .ExpectPasv()
      .Expect("RETR " + missing)
      .Reply("550 No such file")
      .Expect("QUIT")
      .Reply("221 Bye");
  std::string output;
  EXPECT_EQ(RunHost(server.Port(), output), 0) << output;
  EXPECT_TRUE(server.Finish()) << server.Report();
}

}  // namespace
#endif
