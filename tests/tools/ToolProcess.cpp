#include "ToolProcess.h"

#include "support/Files.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tooltest {

namespace {

std::vector<std::string> Environment(const ToolOptions& options, const std::string& home) {
  std::map<std::string, std::string> env;
  if (const char* path = std::getenv("PATH")) env["PATH"] = path;
  env["HOME"] = home;
  env["LC_ALL"] = "C";
  // Sanitizer settings of the test run reach the tool too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  for (const auto& [name, value] : options.Environment) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

}  // namespace

ToolProcess::ToolProcess(const std::vector<std::string>& args, const ToolOptions& options) {
  char pattern[] = "/tmp/ftpbridge-tool-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  Folder = pattern;
  chmod(Folder.c_str(), 0777);
  OutPath = Folder + "/stdout";
  ErrPath = Folder + "/stderr";
  const std::string home = Folder + "/home";
  std::filesystem::create_directory(home);
  chmod(home.c_str(), 0777);

  // Everything the child needs is made before fork: after it, only
  // async-signal-safe calls.
  std::vector<std::string> argv_text = args;
  argv_text.insert(argv_text.begin(), FTPBRIDGE_TOOL_PATH);
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = Environment(options, home);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string& out_path = options.StdoutPath.empty() ? OutPath : options.StdoutPath;
  int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  int err_fd = open(ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  int null_fd = open(options.StdinPath.empty() ? "/dev/null" : options.StdinPath.c_str(),
                     O_RDONLY | O_CLOEXEC);
  int slave = -1;
  if (options.ErrOnTerminal || options.OwnTerminal) {
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 24;
    if (openpty(&TerminalMaster, &slave, nullptr, nullptr, &size) != 0) {
      TerminalMaster = slave = -1;
    }
  }
  const bool drop = options.AsNobody && geteuid() == 0;
  const char* cwd = options.WorkingFolder.empty() ? nullptr : options.WorkingFolder.c_str();

  Pid = fork();
  const bool own_terminal = options.OwnTerminal && slave >= 0;
  if (Pid == 0) {
    setsid();
    if (own_terminal) ioctl(slave, TIOCSCTTY, 0);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(slave >= 0 && !own_terminal ? slave : err_fd, 2);
    // The terminal of its own stays open in the child (as a shell's would):
    // with no side of it open, the reader here would see its end.
    if (slave >= 0 && !own_terminal) close(slave);
    if (cwd != nullptr && chdir(cwd) != 0) _exit(125);
    if (drop && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(125);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGINT, SIG_DFL);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out_fd);
  close(err_fd);
  close(null_fd);
  if (slave >= 0) close(slave);
  if (TerminalMaster >= 0) {
    // A terminal whose reader stops would hold the child up.
    TerminalReader = std::thread([this] {
      char buf[4096];
      for (;;) {
        ssize_t n = read(TerminalMaster, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard<std::mutex> hold(TerminalGuard);
        TerminalText.append(buf, static_cast<std::size_t>(n));
      }
    });
  }
}

ToolProcess::~ToolProcess() {
  Wait(1000);
  if (!Folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }
}

void ToolProcess::Signal(int signal_number) {
  if (Pid > 0 && !Result) kill(Pid, signal_number);
}

std::string ToolProcess::TerminalShown() {
  std::lock_guard<std::mutex> hold(TerminalGuard);
  return TerminalText;
}

bool ToolProcess::Answer(const std::string& shown, const std::string& typed, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (TerminalShown().find(shown) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline || TerminalMaster < 0) return false;
    usleep(5000);
  }
  return write(TerminalMaster, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
}

ToolResult ToolProcess::Wait(int timeout_ms) {
  if (Result) return *Result;
  ToolResult result;
  if (Pid > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(Pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      usleep(5000);
    }
    if (done == 0) {
      kill(-Pid, SIGKILL);
      kill(Pid, SIGKILL);
      waitpid(Pid, &status, 0);
      result.Err = "[killed after " + std::to_string(timeout_ms) + " ms]\n";
    }
    if (WIFEXITED(status)) result.ExitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.ExitStatus = 128 + WTERMSIG(status);
  }
  if (TerminalReader.joinable()) TerminalReader.join();
  if (TerminalMaster >= 0) close(TerminalMaster);
  TerminalMaster = -1;
  result.Out = ftptest::ReadFile(OutPath);
  result.Err += ftptest::ReadFile(ErrPath) + TerminalShown();
  Result = result;
  return result;
}

ToolResult RunTool(const std::vector<std::string>& args, const ToolOptions& options) {
  ToolProcess process(args, options);
  return process.Wait();
}

}  // namespace tooltest
