// The client's subcommands. Each returns the exit status of its success
// and throws Failure otherwise.
#ifndef FTPBRIDGE_TOOLS_COMMANDS_H_
#define FTPBRIDGE_TOOLS_COMMANDS_H_

#include <cstdint>
#include <string>

namespace cli {

struct CommonOptions {
  int FirewallType = 0;
  std::string FirewallAddress;
  std::string FirewallUser;
  std::uint64_t BufferSize = 256 * 1024;
  bool Quiet = false;
  // TLS: --tls (explicit, required, on ftp:// URLs), --cacert, --pin,
  // --insecure.
  bool Tls = false;
  std::string CaCert;
  std::string Pin;
  bool Insecure = false;
};

// ls output: name and size, the long form (-l), or JSON lines (--json).
enum class ListFormat { Short, Long, Json };
int RunList(const std::string& url, ListFormat format, const CommonOptions& options);
int RunGet(const std::string& url, const std::string& local, const CommonOptions& options);
int RunPut(const std::string& local, const std::string& url, const CommonOptions& options);
int RunMakeFolder(const std::string& url, const CommonOptions& options);
int RunRemoveFolder(const std::string& url, const CommonOptions& options);
int RunRemoveFile(const std::string& url, const CommonOptions& options);
int RunRename(const std::string& url, const std::string& new_name, const CommonOptions& options);

// Writes "ftpbridge: text" to standard error.
void Say(const std::string& text);

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_COMMANDS_H_
