// The client's subcommands. Each returns the exit status of its success
// and throws Failure otherwise.
#ifndef FTPBRIDGE_TOOLS_COMMANDS_H_
#define FTPBRIDGE_TOOLS_COMMANDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct CommonOptions {
  int FirewallType = 0;
  std::string FirewallAddress;
  std::string FirewallUser;
  std::uint64_t BufferSize = 256 * 1024;
  std::optional<int> TimeoutSeconds;
  bool Quiet = false;
  // TLS: --tls (explicit, required, on ftp:// URLs), --cacert, --pin,
  // --insecure.
  bool Tls = false;
  std::string CaCert;
  std::string Pin;
  bool Insecure = false;
  bool Verbose = false;
  // get and put
  bool Continue = false;
  bool Recursive = false;
  int Retries = 0;
  int Parallel = 4;  // files moving at once
  // get, put and mirror: --verify compares each file with the server's
  // digest (SetVerify); --no-times leaves the files' times as the transfer
  // makes them.
  bool Verify = false;
  bool NoTimes = false;
};

// ls output: name and size, the long form (-l), or JSON lines (--json).
enum class ListFormat { Short, Long, Json };
int RunList(const std::string& url, ListFormat format, const CommonOptions& options);
// items: URLs, then optionally a local file or folder ("-": standard output).
int RunGet(const std::vector<std::string>& items, const CommonOptions& options);
// items: local files or folders ("-": standard input), then the URL.
int RunPut(const std::vector<std::string>& items, const CommonOptions& options);
int RunMakeFolder(const std::string& url, bool parents, const CommonOptions& options);
int RunRemoveFolder(const std::string& url, const CommonOptions& options);
int RunRemoveFile(const std::string& url, const CommonOptions& options);
int RunRename(const std::string& url, const std::string& new_name, const CommonOptions& options);
// Prints the server's digest of each URL's file as sha256sum prints its own.
int RunHash(const std::vector<std::string>& urls, const std::string& algorithm,
            const CommonOptions& options);

// Writes "ftpbridge: text" to standard error.
void Say(const std::string& text);

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_COMMANDS_H_
