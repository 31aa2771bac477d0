// TLS on the control connection (explicit AUTH TLS or implicit), protected
// data connections (PBSZ 0, PROT P) and the TLS layer of each data
// connection, which resumes the control connection's session.
#include <cctype>
#include <cstring>

#include "ftp/FTPClient.h"

namespace nsFTP {

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool CFTPClient::TakeTlsPrefix(std::string& host, std::int32_t& mode) {
  if (StartsWithNoCase(host, "ftps://")) {
    mode = CTlsSettings::Implicit;
    host.erase(0, 7);
  } else if (StartsWithNoCase(host, "ftpes://")) {
    mode = CTlsSettings::Explicit;
    host.erase(0, 8);
  } else {
    return false;
  }
  if (!host.empty() && host.back() == '/') host.pop_back();
  return true;
}

void CFTPClient::FailTls(const nsSocket::CBlockingSocketException& e, std::int32_t line) {
  LastErrorText = e.ErrorText();
  ReportError(e, kSource, line);
}

bool CFTPClient::SecureControl(const std::string& host) {
  nsSocket::TlsOptions options;
  options.Host = host;
  options.Verify = Logon.Tls.Verify;
  options.CaFile = Logon.Tls.CaFile;
  options.Pin = Logon.Tls.Pin;
  Tls = nsSocket::TlsContext::Make(options);
  auto layer = std::make_unique<nsSocket::CTlsSocket>(std::move(Control), Tls);
  TlsControl = layer.get();
  Control = std::move(layer);
  // Lines that came in the clear before the handshake must not be read as
  // replies of the protected connection.
  ReceivedLines.clear();
  PendingLine.clear();
  try {
    TlsControl->StartTls(TimeoutLimit, ReplyDeadline(), false);
    return true;
  } catch (const nsSocket::CBlockingSocketException& e) {
    FailTls(e, kLineTls);
    Control->Cleanup();
    return false;
  }
}

bool CFTPClient::NegotiateAuthTls(const std::string& host) {
  if (!SendCommand("AUTH TLS")) return false;
  CServerReply reply;
  if (!ReadReply(reply)) return false;
  if (std::strcmp(reply.Code, "234") != 0) {
    // No fall-back to plain FTP: nothing more goes out on this connection.
    LastErrorText = "server refused AUTH TLS: " + reply.Text;
    ReportError(LastErrorText, kSource, kLineTls);
    CloseControlConnection();
    return false;
  }
  return SecureControl(host);
}

bool CFTPClient::ProtectDataChannel() {
  for (const char* line : {"PBSZ 0", "PROT P"}) {
    if (!SendCommand(line)) return false;
    CServerReply reply;
    if (!ReadReply(reply)) return false;
    if (reply.Class() != '2') {
      // Data must never go in the clear when TLS was asked for.
      LastErrorText = std::string("server refused ") + line + ": " + reply.Text;
      ReportError(LastErrorText, kSource, kLineTls);
      Logout();
      CloseControlConnection();
      return false;
    }
  }
  ProtectedData = true;
  return true;
}

bool CFTPClient::SecureData(nsSocket::CTlsSocket& data) {
  try {
    data.StartTls(TimeoutLimit, ReplyDeadline(), true);
    return true;
  } catch (const nsSocket::CBlockingSocketException& e) {
    FailTls(e, kLineTls);
    data.Cleanup();
    return false;
  }
}

void CFTPClient::DropControlTls() {
  if (TlsControl != nullptr) {
    Control = TlsControl->Release();
    TlsControl = nullptr;
  }
  Tls.reset();
  ProtectedData = false;
}

}  // namespace nsFTP
