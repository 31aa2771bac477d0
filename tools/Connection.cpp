#include "Connection.h"

#include <algorithm>
#include <cstring>

#include "Failure.h"

namespace cli {

namespace {

bool IsCertificateFailure(const std::string& reason) {
  return reason.rfind("TLS: server certificate", 0) == 0 ||
         reason.rfind("TLS: server key", 0) == 0;
}

// The library's reason for the failed logon. getLastError, which tells it,
// comes with the diagnostics exports; until they are there nothing is known
// here and a refused certificate reads as "cannot connect".
std::string LogonFailureReason(ftpbridge_handle) { return std::string(); }

}  // namespace

Connection::Connection(const ConnectOptions& options) {
  Session = getCFtpClient();
  if (Session == nullptr) throw Failure(kRefused, "cannot make a session");
  if (options.BufferSize && !SetBufferSize(Session, *options.BufferSize)) {
    releaseCFtpClient(Session);
    throw Failure(kUsage, "--buffer-size must be 512 bytes to 16 MiB");
  }

  const FtpUrl& url = options.Url;
  const Firewall& fw = options.Proxy;
  if (!SetTlsMode(Session, options.TlsMode) || !SetTlsCaFile(Session, options.CaFile.c_str()) ||
      !SetTlsVerify(Session, options.Verify ? 1 : 0) ||
      !SetTlsPin(Session, options.Pin.c_str())) {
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
  if (logged_on) return;

  // A failed logon leaves the control connection open; a connection that
  // could not be made leaves none.
  const bool reached = IsConnected(Session);
  const std::string reason = LogonFailureReason(Session);
  releaseCFtpClient(Session);
  Session = nullptr;
  if (!reached && options.TlsMode != 0) {
    const std::string where = fw.Type != 0 ? fw.Host + ":" + std::to_string(fw.Port)
                                           : url.Host + ":" + std::to_string(url.Port);
    if (IsCertificateFailure(reason)) throw Failure(kCertificate, where + ": " + reason);
    throw Failure(kCannotConnect, "cannot connect to " + where + " over TLS" +
                                      (reason.empty() ? "" : ": " + reason));
  }
  if (!reached) {
    if (fw.Type != 0) {
      throw Failure(kCannotConnect,
                    "cannot connect to the firewall " + fw.Host + ":" + std::to_string(fw.Port));
    }
    throw Failure(kCannotConnect, "cannot connect to " + url.Host + ":" + std::to_string(url.Port));
  }
  throw Failure(kLogonRefused,
                "logon refused by " + ServerText(url) + " for user " + options.User.User);
}

Connection::~Connection() {
  if (Session == nullptr) return;
  if (IsConnected(Session)) Logout(Session);
  releaseCFtpClient(Session);
}

bool Connection::ChangeDirectory(const std::string& path) {
  return ChangeWorkingDirectory(Session, path.c_str());
}

std::vector<RemoteEntry> Connection::List(const std::string& path) {
  std::vector<FileListEntry> rows(kListRows);
  // The result counts every entry; at most kListRows were written.
  const std::int32_t count =
      std::min(getFtpFileListN(Session, path.c_str(), rows.data(), kListRows), kListRows);
  FullListing = count >= kListRows;
  std::vector<RemoteEntry> entries;
  for (std::int32_t i = 0; i < count; ++i) {
    RemoteEntry e;
    e.Name.assign(rows[i].Name, strnlen(rows[i].Name, sizeof rows[i].Name));
    if (e.Name == "." || e.Name == "..") continue;
    e.Size = rows[i].Size;
    e.LinkCount = rows[i].LinkCount;
    entries.push_back(std::move(e));
  }
  return entries;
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
  // The table keeps 127 bytes of a name.
  const std::string name = BaseName(path).substr(0, sizeof(FileListEntry::Name) - 1);
  for (const RemoteEntry& e : List("")) {
    if (e.Name != name) continue;
    if (e.IsFolder()) {
      found.Kind = RemoteKind::Folder;
    } else {
      found.Kind = RemoteKind::File;
      if (!e.SizeClamped()) found.Size = e.Size;
    }
    return found;
  }
  // A listing that filled the whole table may have left the name out.
  found.Kind = FullListing ? RemoteKind::Unknown : RemoteKind::Missing;
  return found;
}

}  // namespace cli
