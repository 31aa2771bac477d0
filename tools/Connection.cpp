#include "Connection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Failure.h"
#include "Names.h"

namespace cli {

namespace {

// -v: every command and reply line on standard error, as "> " and "< "
// lines. Background transfers call in from their own threads.
void TraceLine(void*, int32_t direction, const char* line) {
  static std::mutex* const serialised = new std::mutex();
  std::lock_guard<std::mutex> hold(*serialised);
  std::fprintf(stderr, "%s %s\n", direction == 0 ? ">" : "<", EscapeForTerminal(line).c_str());
  std::fflush(stderr);
}

template <typename Read>
std::string ReadText(Read read) {
  std::string text(256, '\0');
  std::int32_t length = read(text.data(), static_cast<std::int32_t>(text.size()));
  if (length < 0) return "";
  if (static_cast<std::size_t>(length) >= text.size()) {
    text.assign(static_cast<std::size_t>(length) + 1, '\0');
    length = read(text.data(), static_cast<std::int32_t>(text.size()));
  }
  text.resize(static_cast<std::size_t>(std::max(length, 0)));
  return text;
}

// A reply's lines on one line of a message.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return EscapeForTerminal(text);
}

}  // namespace

std::string LastErrorOf(ftpbridge_handle session) {
  return ReadText(
      [&](char* buffer, std::int32_t size) { return getLastError(session, buffer, size); });
}

bool IsNetworkKind(std::int32_t kind) {
  switch (kind) {
    case FTPBRIDGE_FAILURE_TIMEOUT:
    case FTPBRIDGE_FAILURE_CONNECTION_REFUSED:
    case FTPBRIDGE_FAILURE_NAME_NOT_RESOLVED:
    case FTPBRIDGE_FAILURE_CLOSED_BY_SERVER:
    case FTPBRIDGE_FAILURE_TLS_OTHER:
    case FTPBRIDGE_FAILURE_CUT_TRANSFER:
    case FTPBRIDGE_FAILURE_GARBLED_REPLY:
    case FTPBRIDGE_FAILURE_NOT_CONNECTED:
    case FTPBRIDGE_FAILURE_OTHER: return true;
    default: return false;
  }
}

ExitStatus TransferFailureStatus(std::int32_t kind) {
  switch (kind) {
    case FTPBRIDGE_FAILURE_LOCAL_FILE: return kLocalFile;
    case FTPBRIDGE_FAILURE_TLS_CERTIFICATE: return kCertificate;
    default: return kRefused;
  }
}

Connection::Connection(const ConnectOptions& options) : Verbose(options.Verbose) {
  Session = getCFtpClient();
  if (Session == nullptr) throw Failure(kRefused, "cannot make a session");
  if (options.BufferSize && !SetBufferSize(Session, *options.BufferSize)) {
    releaseCFtpClient(Session);
    throw Failure(kUsage, "--buffer-size must be 512 bytes to 16 MiB");
  }
  if (options.TimeoutSeconds && !SetTimeout(Session, *options.TimeoutSeconds)) {
    releaseCFtpClient(Session);
    throw Failure(kUsage, "--timeout must be 1 to 3600 seconds");
  }
  if (Verbose) SetTraceCallback(Session, &TraceLine, nullptr);
  if (options.VerifyTransfers) SetVerify(Session, 1);

  const FtpUrl& url = options.Url;
  const Firewall& fw = options.Proxy;
  if (!SetTlsMode(Session, options.TlsMode) || !SetTlsCaFile(Session, options.CaFile.c_str()) ||
      !SetTlsVerify(Session, options.Verify ? 1 : 0) || !SetTlsPin(Session, options.Pin.c_str())) {
    releaseCFtpClient(Session);
    throw Failure(kUsage, "--pin takes the SHA-256 of the server's public key: 64 hex digits");
  }
  bool logged_on;
  if (fw.Type == 0) {
    logged_on = login(Session, url.Host.c_str(), url.Port, options.User.User.c_str(),
                      options.User.Password.c_str());
  } else {
    logged_on = loginEx(Session, url.Host.c_str(), url.Port, options.User.User.c_str(),
                        options.User.Password.c_str(), "", fw.Host.c_str(), fw.Port,
                        fw.User.c_str(), fw.Password.c_str(), fw.Type);
  }
  if (logged_on) {
    Home = ReadText(
        [&](char* buffer, std::int32_t size) { return getHomeDirectory(Session, buffer, size); });
    return;
  }

  // A logon the server refused names the server's reply; anything else
  // (no connection, no greeting, no answer, TLS) is a connection failure.
  const std::string reason = LastError();
  const std::int32_t kind = getLastErrorKind(Session);
  releaseCFtpClient(Session);
  Session = nullptr;
  const std::string because = reason.empty() ? "" : " (" + OneLine(reason) + ")";
  const bool refused = kind == FTPBRIDGE_FAILURE_SERVER_REFUSAL;
  if (kind == FTPBRIDGE_FAILURE_BAD_ARGUMENT) throw Failure(kUsage, "cannot log on" + because);
  if (options.TlsMode != 0 && !refused) {
    const std::string where =
        fw.Type != 0 ? HostAndPort(fw.Host, fw.Port) : HostAndPort(url.Host, url.Port);
    if (kind == FTPBRIDGE_FAILURE_TLS_CERTIFICATE) {
      throw Failure(kCertificate, where + ": " + OneLine(reason));
    }
    throw Failure(kCannotConnect, "cannot connect to " + where + " over TLS" + because);
  }
  if (!refused) {
    if (fw.Type != 0) {
      throw Failure(kCannotConnect,
                    "cannot connect to the firewall " + HostAndPort(fw.Host, fw.Port) + because);
    }
    throw Failure(kCannotConnect, "cannot connect to " + HostAndPort(url.Host, url.Port) + because);
  }
  throw Failure(kLogonRefused, "logon refused by " + HostAndPort(url.Host, url.Port) +
                                   " for user " + options.User.User + because);
}

Connection::~Connection() {
  if (Session == nullptr) return;
  if (IsConnected(Session)) Logout(Session);
  releaseCFtpClient(Session);
}

std::string Connection::PathOf(const FtpUrl& url) const { return RemotePath(url, Home); }

std::string Connection::LastError() const { return LastErrorOf(Session); }

std::string Connection::Because() const {
  const std::string reason = LastError();
  return reason.empty() ? "" : " (" + OneLine(reason) + ")";
}

bool Connection::ChangeDirectory(const std::string& path) {
  return ChangeWorkingDirectory(Session, path.c_str());
}

std::optional<std::vector<FileListEntryEx>> Connection::ListRows(const std::string& path) {
  // getFtpFileListEx gives the number of rows the listing had, writing at
  // most the capacity: again with room for all of them when there was too
  // little (the folder may have grown in between).
  std::vector<FileListEntryEx> rows(256);
  std::int32_t count = 0;
  for (int attempt = 0;; ++attempt) {
    count = getFtpFileListEx(Session, path.c_str(), rows.data(),
                             static_cast<std::int32_t>(rows.size()));
    if (count < 0) return std::nullopt;
    if (static_cast<std::size_t>(count) <= rows.size() || attempt == 2) break;
    rows.resize(static_cast<std::size_t>(count) + 256);
  }
  rows.resize(std::min(static_cast<std::size_t>(count), rows.size()));
  return rows;
}

std::optional<std::vector<RemoteEntry>> Connection::TryList(const std::string& path) {
  const auto rows = ListRows(path);
  if (!rows) return std::nullopt;
  std::vector<RemoteEntry> entries;
  for (const FileListEntryEx& row : *rows) {
    RemoteEntry e;
    e.Name.assign(row.Name, strnlen(row.Name, sizeof row.Name));
    e.Size = row.Size;
    e.Type = row.Type;
    e.NameCut = (row.Flags & FTPBRIDGE_ENTRY_NAME_CUT) != 0;
    if (e.IsFolder() && (e.Name == "." || e.Name == "..")) continue;
    entries.push_back(std::move(e));
  }
  return entries;
}

std::vector<RemoteEntry> Connection::List(const std::string& path) {
  auto entries = TryList(path);
  if (!entries) {
    throw Failure(kRefused,
                  "cannot list " + (path.empty() ? std::string("the folder") : path) + Because());
  }
  return *entries;
}

RemoteLookup Connection::Find(const std::string& path) {
  RemoteLookup found;
  if (ChangeDirectory(path)) {
    found.Kind = RemoteKind::Folder;
    return found;
  }
  if (!ChangeDirectory(ParentOf(path))) {
    found.Kind = RemoteKind::FolderMissing;
    return found;
  }
  const std::string name = BaseName(path);
  auto entries = TryList("");
  if (!entries) return found;
  for (const RemoteEntry& e : *entries) {
    if (e.Name != name || e.NameCut) continue;
    if (e.IsFolder()) {
      found.Kind = RemoteKind::Folder;
    } else {
      found.Kind = RemoteKind::File;
      found.Size = e.KnownSize();
    }
    return found;
  }
  found.Kind = RemoteKind::Missing;
  return found;
}

}  // namespace cli
