// The control connection: opening and closing it, sending command lines and
// reading single- and multi-line replies.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "ftp/CommandText.h"
#include "ftp/FTPClient.h"
#include "port/Decimal.h"

namespace nsFTP {

namespace {

// The code a reply line starts with: three digits from 100 to 599, the
// second of them 0 to 5 (RFC 959).
std::optional<std::uint64_t> ReplyCode(std::string_view line) {
  if (line.size() < 3 || line[1] > '5') return std::nullopt;
  const std::optional<std::uint64_t> code = port::ReadDecimal(line.substr(0, 3), 599);
  if (!code || *code < 100) return std::nullopt;
  return code;
}

}  // namespace

// Why ReceiveLines stopped without a line.
enum class CFTPClient::LineWait { Ready, TimedOut, Closed, Failed };

bool CFTPClient::IsConnected() const { return Control->GetHandle() != 0; }

nsSocket::Milliseconds CFTPClient::ReplyDeadline() const {
  const nsSocket::Milliseconds timeout = std::max(TimeoutLimit, nsSocket::Milliseconds(0));
  return std::min<nsSocket::Milliseconds>(timeout * kReplyDeadlineTimeouts, kMaxReplyDeadline);
}

bool CFTPClient::OpenControlConnection(const std::string& host, std::uint16_t port) {
  CloseControlConnection();
  // A line left over from an earlier connection must never be read as the
  // new server's greeting.
  ReceivedLines.clear();
  PendingLine.clear();
  KnownFeatures.reset();
  HashSelected.reset();
  MissingDigestCommands = 0;
  // A new server may know EPSV where the last one did not.
  EpsvRefused = false;
  std::vector<nsSocket::SocketAddress> addresses;
  try {
    addresses = Control->GetHostByName(host.c_str(), port);
  } catch (const nsSocket::CBlockingSocketException& e) {
    ReportError(e, kSource, kLineOpenControl);
    return false;
  }
  return ConnectToAny(addresses);
}

// Tries the addresses in turn, each bounded by the time-out, and keeps the
// first that answers; when none does, the last failure is reported.
bool CFTPClient::ConnectToAny(const std::vector<nsSocket::SocketAddress>& addresses) {
  std::optional<nsSocket::CBlockingSocketException> failure;
  for (const nsSocket::SocketAddress& address : addresses) {
    try {
      Control->Create(1, address);
      Control->Connect(address, TimeoutLimit);
      Peer = address;
      return true;
    } catch (const nsSocket::CBlockingSocketException& e) {
      failure = e;
      Control->Cleanup();
    }
  }
  if (failure) {
    ReportError(*failure, kSource, kLineOpenControl);
  } else {
    ReportError("Connect error", kSource, kLineOpenControl, FailureKind::NameNotResolved);
  }
  return false;
}

void CFTPClient::CloseControlConnection() {
  try {
    Control->Close();
  } catch (const nsSocket::CBlockingSocketException&) {
    Control->Cleanup();
  }
  DropControlTls();
  Remembered.reset();
}

void CFTPClient::DropControl(const std::string& message, std::int32_t line) {
  if (!message.empty()) ReportError(message, kSource, line);
  Control->Cleanup();
  Remembered.reset();
  ReceivedLines.clear();
  PendingLine.clear();
}

CommandResult CFTPClient::Logout() {
  if (!SendCommand("QUIT")) return Failed;
  CServerReply reply;
  if (!ReadReply(reply)) return Failed;
  CloseControlConnection();
  return MapReplyClass(reply.Class(), '2');
}

bool CFTPClient::SendCommand(const std::string& line) {
  if (!IsConnected()) {
    Diag.NoteFailure("not connected", FailureKind::NotConnected);
    return false;
  }
  // A path or user name from outside must never smuggle in a second command.
  if (HoldsLineBreak(line)) {
    Diag.NoteFailure("a command holds CR, LF or NUL", FailureKind::BadArgument);
    return false;
  }
  const std::string shown = CDiagnostics::Masked(line);
  for (CNotification* o : ObserverSet.PartnerSet()) o->OnCommand(shown);
  Diag.CommandSent(line);
  try {
    std::string wire = line + "\r\n";
    Control->Send(wire.data(), static_cast<int>(wire.size()), TimeoutLimit);
    return true;
  } catch (const nsSocket::CBlockingSocketException& e) {
    ReportError(e, kSource, kLineSendCommand);
    DropControl(std::string(), kLineSendCommand);
    return false;
  }
}

// Receives until at least one whole line is queued or the deadline passes.
// Bytes after the last LF stay in PendingLine until their LF arrives; when
// the peer closes, they are queued as a last line and the socket is closed.
CFTPClient::LineWait CFTPClient::ReceiveLines(Clock::time_point deadline, std::string& failure) {
  // Bytes of the line in progress as they came, dropped NULs included: a
  // server streaming NULs must meet the limit as well.
  std::size_t line_bytes = PendingLine.size();
  while (ReceivedLines.empty()) {
    const auto left = std::chrono::duration_cast<nsSocket::Milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      failure = "Reply deadline passed";
      Diag.NoteFailure("time-out", FailureKind::TimedOut);
      return LineWait::Failed;
    }
    const bool cut_by_deadline = left < TimeoutLimit;
    int n = 0;
    try {
      int size = static_cast<int>(TransferBuffer.size()) - 1;
      n = Control->Receive(TransferBuffer.data(), size, cut_by_deadline ? left : TimeoutLimit);
    } catch (const nsSocket::CBlockingSocketException& e) {
      failure = e.ErrorText();
      Diag.NoteFailure(SocketFailureText(e), e.Kind());
      return LineWait::Failed;
    }
    if (n < 0) {
      if (!cut_by_deadline) {
        Diag.NoteFailure("time-out", FailureKind::TimedOut);
        return LineWait::TimedOut;
      }
      failure = "Reply deadline passed";
      Diag.NoteFailure("time-out", FailureKind::TimedOut);
      return LineWait::Failed;
    }
    if (n == 0) {
      // The server ended the connection: what it sent is still read, but
      // the session is no longer connected.
      Control->Cleanup();
      if (!PendingLine.empty()) {
        ReceivedLines.push_back(std::move(PendingLine));
        PendingLine.clear();
      }
      if (ReceivedLines.empty()) {
        Diag.NoteFailure("connection closed by the server", FailureKind::ClosedByServer);
      }
      return ReceivedLines.empty() ? LineWait::Closed : LineWait::Ready;
    }
    const char* p = TransferBuffer.data();
    const char* end = p + n;
    while (p < end) {
      const char* stop = static_cast<const char*>(std::memchr(p, '\n', end - p));
      const char* upto = stop == nullptr ? end : stop + 1;
      for (const char* q = p; q < upto; ++q) {
        if (*q != '\0') PendingLine.push_back(*q);
      }
      if (stop != nullptr) {
        ReceivedLines.push_back(std::move(PendingLine));
        PendingLine.clear();
        line_bytes = 0;
      } else {
        line_bytes += static_cast<std::size_t>(upto - p);
      }
      p = upto;
    }
    if (line_bytes > kMaxReplyBytes) {
      failure = "Reply too long";
      return LineWait::Failed;
    }
  }
  return LineWait::Ready;
}

bool CFTPClient::ReadReplyLine(std::string& line) {
  return ReadReplyLine(line, Clock::now() + ReplyDeadline());
}

bool CFTPClient::ReadReplyLine(std::string& line, Clock::time_point deadline) {
  if (ReceivedLines.empty()) {
    if (!IsConnected()) {
      Diag.NoteFailure("not connected", FailureKind::NotConnected);
      return false;
    }
    std::string failure;
    switch (ReceiveLines(deadline, failure)) {
      case LineWait::Ready: break;
      case LineWait::TimedOut: return false;
      case LineWait::Closed: DropControl(std::string(), kLineReadReply); return false;
      case LineWait::Failed: DropControl(failure, kLineReadReply); return false;
    }
  }
  line = std::move(ReceivedLines.front());
  ReceivedLines.pop_front();
  // A line ends at LF; a CR right before it is part of the line end.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool CFTPClient::ReadReply(CServerReply& reply) {
  const Clock::time_point deadline = Clock::now() + ReplyDeadline();
  std::string line;
  if (!ReadReplyLine(line, deadline)) return false;
  std::string text = line;
  const std::optional<std::uint64_t> code = ReplyCode(line);
  if (code && line.size() > 3 && line[3] == '-') {
    // The reply ends with the line that starts with the same code and a
    // blank.
    while (line.size() <= 3 || line[3] != ' ' || ReplyCode(line) != code) {
      if (!ReadReplyLine(line, deadline)) return false;
      text += "\r\n";
      text += line;
      if (text.size() > kMaxReplyBytes) {
        DropControl("Reply too long", kLineReadReply);
        return false;
      }
    }
  }
  reply.Text = std::move(text);
  const bool valid = code.has_value();
  if (valid) {
    std::memcpy(reply.Code, reply.Text.data(), 3);
    reply.Code[3] = 0;
  } else {
    std::memset(reply.Code, 0, sizeof reply.Code);
  }
  Diag.ReplyRead(reply.Text, valid ? std::atoi(reply.Code) : 0);
  if (!valid) Diag.NoteKind(FailureKind::GarbledReply);
  for (CNotification* o : ObserverSet.PartnerSet()) o->OnReply(reply);
  // 421: the server is closing the control connection; the session is no
  // longer connected from this reply on.
  if (valid && reply.Text.compare(0, 3, "421") == 0) DropControl(std::string(), kLineReadReply);
  return valid;
}

void CFTPClient::ReportError(const std::string& message, const std::string& source,
                             std::int32_t line, FailureKind kind) {
  if (kind == FailureKind::None) {
    switch (line) {
      case kLineDownloadOpen:
      case kLineUploadOpen: kind = FailureKind::LocalFile; break;
      case kLineSendData:
      case kLineReceiveData: kind = FailureKind::CutTransfer; break;
      case kLineTls: kind = FailureKind::TlsOther; break;
      case kLineReadReply: kind = FailureKind::GarbledReply; break;
      case kLineLogonFailed: break;
      default: kind = FailureKind::Other; break;
    }
  }
  if (kind == FailureKind::None) {
    // The reply that failed the call tells what kind of failure it was.
    Diag.NoteFailure(message, FailureKind::None);
  } else {
    Diag.NoteFailure(kind == FailureKind::TimedOut ? std::string("time-out") : message, kind);
  }
  for (CNotification* o : ObserverSet.PartnerSet()) {
    o->OnError(message, source, line);
  }
}

void CFTPClient::ReportError(const nsSocket::CBlockingSocketException& e, const std::string& source,
                             std::int32_t line) {
  Diag.NoteFailure(SocketFailureText(e), e.Kind());
  const std::string message = e.ErrorText();
  for (CNotification* o : ObserverSet.PartnerSet()) {
    o->OnError(message, source, line);
  }
}

}  // namespace nsFTP
