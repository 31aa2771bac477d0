// Runs the built ftpbridge tool as a child process: arguments, environment
// and working folder as a test gives them, stdin from /dev/null, stdout and
// stderr captured (stderr optionally on a pseudo-terminal, as a user's
// terminal would be). The child runs in a session of its own, without the
// test's terminal unless given one. Every wait is bounded.
#ifndef FTPBRIDGE_TESTS_TOOLS_TOOLPROCESS_H_
#define FTPBRIDGE_TESTS_TOOLS_TOOLPROCESS_H_

#include <sys/types.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Skips the rest of a test in the Windows build (run under Wine), with the
// reason; nothing elsewhere.
#ifdef _WIN32
#define TOOLTEST_SKIP_ON_WINDOWS(reason) GTEST_SKIP() << (reason)
#else
#define TOOLTEST_SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif

namespace tooltest {

struct ToolResult {
  int ExitStatus = -1;  // the exit status, or 128 + signal
  std::string Out;
  std::string Err;
};

struct ToolOptions {
  // Set or (with nullopt) removed on top of a clean environment that holds
  // PATH and a HOME without a .netrc.
  std::map<std::string, std::optional<std::string>> Environment;
  std::string WorkingFolder;  // empty: the test's
  bool ErrOnTerminal = false;
  // The child gets a terminal of its own (a pseudo-terminal, as /dev/tty)
  // without standard input, output or error on it; Answer types on it.
  bool OwnTerminal = false;
  bool AsNobody = false;   // when root: run as uid/gid 65534
  std::string StdinPath;   // empty: /dev/null
  std::string StdoutPath;  // empty: captured into ToolResult::Out
};

class ToolProcess {
 public:
  ToolProcess(const std::vector<std::string>& args, const ToolOptions& options = {});
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  bool Started() const { return Pid > 0; }
  void Signal(int signal_number);
  // Waits (up to timeout_ms) until the terminal shows shown, then types
  // typed there; false when shown never came.
  bool Answer(const std::string& shown, const std::string& typed, int timeout_ms = 10000);
  // What the terminal has shown so far.
  std::string TerminalShown();
  // Waits for the end (killing the child after timeout_ms) and collects.
  ToolResult Wait(int timeout_ms = 60000);

 private:
  pid_t Pid = -1;
  void* Process = nullptr;    // Windows: the tool's process handle
  bool StreamsBytes = false;  // Windows: "-" among the arguments
  std::string OutPath, ErrPath, Folder;
  int TerminalMaster = -1;
  std::mutex TerminalGuard;
  std::string TerminalText;
  std::thread TerminalReader;
  std::optional<ToolResult> Result;
};

// Runs to the end.
ToolResult RunTool(const std::vector<std::string>& args, const ToolOptions& options = {});

}  // namespace tooltest

#endif  // FTPBRIDGE_TESTS_TOOLS_TOOLPROCESS_H_
