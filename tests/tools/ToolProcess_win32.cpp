// ToolProcess for the Windows build (run under Wine): the tool is started
// with CreateProcessW, its standard output and error go to files, standard
// input comes from NUL or a file. A pseudo-terminal and running as another
// user have no counterpart here (the tests that need them say so); a signal
// ends the tool as TerminateProcess does.
#include "ToolProcess.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "support/Files.h"

namespace tooltest {

namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// A Linux path of the build (under Wine, drive Z: is the Linux root).
std::string WindowsPath(const std::string& path) {
  return !path.empty() && path[0] == '/' ? "Z:" + path : path;
}

// One argument as the C runtime's command-line parser reads it back.
// CR LF line ends as LF.
std::string WithoutCarriageReturns(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      out.append(backslashes * 2 + 1, L'\\');
    else
      out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

// The environment block: the variables Windows programs need to start, a
// HOME without a .netrc, and the test's own settings on top.
std::wstring EnvironmentBlock(const ToolOptions& options, const std::string& home) {
  std::map<std::string, std::string> env;
  for (const char* name : {"PATH", "SystemRoot", "SystemDrive", "windir", "TEMP", "TMP",
                           "WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  env["HOME"] = home;
  env["LC_ALL"] = "C";
  for (const auto& [name, value] : options.Environment) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::wstring block;
  for (const auto& [name, value] : env) {
    block += Wide(name + "=" + value);
    block += L'\0';
  }
  block += L'\0';
  return block;
}

HANDLE Inheritable(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(Wide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ToolProcess::ToolProcess(const std::vector<std::string>& args, const ToolOptions& options) {
  std::string pattern = (std::filesystem::temp_directory_path() / "ftpbridge-tool-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return;
  Folder = pattern;
  OutPath = Folder + "/stdout";
  ErrPath = Folder + "/stderr";
  const std::string home = Folder + "/home";
  std::filesystem::create_directory(home);

  std::wstring command = Quoted(Wide(WindowsPath(FTPBRIDGE_TOOL_PATH)));
  for (const std::string& arg : args) {
    command += L" " + Quoted(Wide(arg));
    if (arg == "-") StreamsBytes = true;
  }
  std::wstring environment = EnvironmentBlock(options, home);

  HANDLE out = Inheritable(options.StdoutPath.empty() ? OutPath : options.StdoutPath, true);
  HANDLE err = Inheritable(ErrPath, true);
  HANDLE in = Inheritable(options.StdinPath.empty() ? "NUL" : options.StdinPath, false);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION started{};
  const std::wstring folder = Wide(options.WorkingFolder);
  if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE && in != INVALID_HANDLE_VALUE &&
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                     folder.empty() ? nullptr : folder.c_str(), &startup, &started)) {
    CloseHandle(started.hThread);
    Process = started.hProcess;
    Pid = static_cast<pid_t>(started.dwProcessId);
  }
  for (HANDLE h : {out, err, in})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

ToolProcess::~ToolProcess() {
  Wait(1000);
  if (!Folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }
}

void ToolProcess::Signal(int signal_number) {
  if (Process != nullptr && !Result) TerminateProcess(Process, 128 + signal_number);
}

// The Windows tool process has no terminal of its own (no pseudo-terminal):
// nothing is shown and nothing can be typed there.
std::string ToolProcess::TerminalShown() { return std::string(); }

bool ToolProcess::Answer(const std::string& /*shown*/, const std::string& /*typed*/,
                         int /*timeout_ms*/) {
  return false;
}

ToolResult ToolProcess::Wait(int timeout_ms) {
  if (Result) return *Result;
  ToolResult result;
  if (Process != nullptr) {
    if (WaitForSingleObject(Process, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) {
      TerminateProcess(Process, 137);
      WaitForSingleObject(Process, INFINITE);
      result.Err = "[killed after " + std::to_string(timeout_ms) + " ms]\n";
    }
    DWORD code = 0;
    GetExitCodeProcess(Process, &code);
    result.ExitStatus = static_cast<int>(code);
    CloseHandle(Process);
    Process = nullptr;
  }
  // The tool writes its text in text mode, with CR LF line ends, as Windows
  // programs do; the tests read lines ending in LF. Standard output that
  // carries a file's bytes ("-") is kept as it came.
  result.Out = ftptest::ReadFile(OutPath);
  if (!StreamsBytes) result.Out = WithoutCarriageReturns(result.Out);
  result.Err += WithoutCarriageReturns(ftptest::ReadFile(ErrPath));
  Result = result;
  return result;
}

ToolResult RunTool(const std::vector<std::string>& args, const ToolOptions& options) {
  ToolProcess process(args, options);
  return process.Wait();
}

}  // namespace tooltest
