// One logged-on session of the library, and the remote look-ups the
// commands share. Everything here goes through the exported C functions.
#ifndef FTPBRIDGE_TOOLS_CONNECTION_H_
#define FTPBRIDGE_TOOLS_CONNECTION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Credentials.h"
#include "Failure.h"
#include "Url.h"
#include "ftpbridge.h"

namespace cli {

struct ConnectOptions {
  FtpUrl Url;
  Logon User;
  Firewall Proxy;
  std::optional<std::int32_t> BufferSize;
  // TLS as the library's SetTls* exports take it.
  std::int32_t TlsMode = 0;
  std::string CaFile;
  std::string Pin;
  bool Verify = true;
  std::optional<std::int32_t> TimeoutSeconds;
  bool Verbose = false;
  // Every transfer is checked against the server's digest (SetVerify).
  bool VerifyTransfers = false;
};

// One row of a full listing (getFtpFileListEx): the whole name (up to
// 1023 bytes) and the exact size.
struct RemoteEntry {
  std::string Name;
  std::int64_t Size = -1;  // -1: not given
  std::int32_t Type = FTPBRIDGE_ENTRY_FILE;
  bool NameCut = false;  // the server's name was longer than a row holds
  bool IsFolder() const { return Type == FTPBRIDGE_ENTRY_FOLDER; }
  std::optional<std::int64_t> KnownSize() const {
    if (Size < 0) return std::nullopt;
    return Size;
  }
};

enum class RemoteKind { Missing, FolderMissing, File, Folder, Unknown };

struct RemoteLookup {
  RemoteKind Kind = RemoteKind::Unknown;
  std::optional<std::int64_t> Size;  // files whose listed size is exact
};

class Connection {
 public:
  // Makes a session, applies the settings and logs on; throws Failure with
  // "cannot connect" (status 3) or "logon refused" (status 4), each with
  // the library's reason, when that does not work.
  explicit Connection(const ConnectOptions& options);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ftpbridge_handle Handle() const { return Session; }
  // Where url's path leads on this server (see RemotePath).
  std::string PathOf(const FtpUrl& url) const;
  bool ChangeDirectory(const std::string& path);
  // The full rows of path's listing as the library gives them (every
  // entry); nullopt when the listing failed.
  std::optional<std::vector<FileListEntryEx>> ListRows(const std::string& path);
  // The full rows of path's listing, "." and ".." listed as folders left
  // out (they are the folder itself and its parent); nullopt when the
  // listing failed.
  std::optional<std::vector<RemoteEntry>> TryList(const std::string& path);
  // As TryList; a failed listing throws Failure with the server's reason.
  std::vector<RemoteEntry> List(const std::string& path);
  // What path names: found by changing into it, else by listing its folder.
  // Leaves the working folder changed.
  RemoteLookup Find(const std::string& path);
  // The session's last error (getLastError), "" when there is none.
  std::string LastError() const;
  // " (reason)" from LastError, or "".
  std::string Because() const;

 private:
  ftpbridge_handle Session = nullptr;
  std::string Home;
  bool Verbose = false;
};

// The library's reason for a failed call on session.
std::string LastErrorOf(ftpbridge_handle session);

// True for the kinds of failure (getLastErrorKind) that tell of the network
// (a time-out, a refused, closed or cut connection, a garbled answer, TLS
// that broke) rather than of a server's refusal, a certificate, the local
// file, a stop or an argument: such failures are worth a retry.
bool IsNetworkKind(std::int32_t kind);

// The exit status of a transfer that failed with this kind of failure.
ExitStatus TransferFailureStatus(std::int32_t kind);

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_CONNECTION_H_
