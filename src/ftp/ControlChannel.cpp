// The control connection: opening and closing it, sending command lines and
// reading single- and multi-line replies.
#include <cstring>

#include "ftp/CommandText.h"
#include "ftp/FTPClient.h"

namespace nsFTP {

namespace {

bool IsValidCode(const std::string& text) {
  return text.size() >= 3 && text[0] >= '1' && text[0] <= '5' &&
         text[1] >= '0' && text[1] <= '5';
}

// The number formed by a line's leading digits, saturating.
long LeadingNumber(const std::string& line) {
  long n = 0;
  for (char c : line) {
    if (c < '0' || c > '9') break;
    if (n < 100000000) n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

bool CFTPClient::IsConnected() const { return Control->GetHandle() != 0; }

bool CFTPClient::OpenControlConnection(const std::string& host,
                                       std::uint16_t port) {
  CloseControlConnection();
  // A line left over from an earlier connection must never be read as the
  // new server's greeting.
  ReceivedLines.clear();
  PendingLine.clear();
  KnownFeatures.reset();
  try {
    Control->Create(1);
    nsSocket::SocketAddress address = Control->GetHostByName(host.c_str(), port);
    Control->Connect(address);
    Peer = address;
    return true;
  } catch (const nsSocket::CBlockingSocketException& e) {
    Diag.NoteFailure(ConnectFailureText(e));
    ReportError(e.ErrorText(), kSource, kLineOpenControl);
    Control->Cleanup();
    return false;
  }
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

CommandResult CFTPClient::Logout() {
  if (!SendCommand("QUIT")) return Failed;
  CServerReply reply;
  if (!ReadReply(reply)) return Failed;
  CloseControlConnection();
  return MapReplyClass(reply.Class(), '2');
}

bool CFTPClient::SendCommand(const std::string& line) {
  if (!IsConnected()) return false;
  // A path or user name from outside must never smuggle in a second command.
  if (HoldsLineBreak(line)) {
    Diag.NoteFailure("a command holds CR, LF or NUL");
    return false;
  }
  if (line.compare(0, 5, "PASS ") == 0) {
    const std::string masked = "PASS ****";
    for (CNotification* o : ObserverSet.PartnerSet()) o->OnCommand(masked);
  } else {
    for (CNotification* o : ObserverSet.PartnerSet()) o->OnCommand(line);
  }
  Diag.CommandSent(line);
  try {
    std::string wire = line + "\r\n";
    Control->Send(wire.data(), static_cast<int>(wire.size()), TimeoutSeconds);
    return true;
  } catch (const nsSocket::CBlockingSocketException& e) {
    ReportError(e.ErrorText(), kSource, kLineSendCommand);
    Control->Cleanup();
    return false;
  }
}

// Receives until at least one whole line is queued. Bytes after the last LF
// stay in PendingLine until their LF arrives; when the peer closes, they are
// queued as a last line.
bool CFTPClient::ReceiveLines() {
  // Bytes of the line in progress as they came, dropped NULs included: a
  // server streaming NULs must meet the limit as well.
  std::size_t line_bytes = PendingLine.size();
  while (ReceivedLines.empty()) {
    int size = static_cast<int>(TransferBuffer.size()) - 1;
    int n = Control->Receive(TransferBuffer.data(), size, TimeoutSeconds);
    if (n < 0) {
      Diag.NoteFailure("time-out");
      return false;
    }
    if (n == 0) {
      if (!PendingLine.empty()) {
        ReceivedLines.push_back(std::move(PendingLine));
        PendingLine.clear();
      }
      if (ReceivedLines.empty()) Diag.NoteFailure("connection closed by the server");
      return !ReceivedLines.empty();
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
      throw nsSocket::CBlockingSocketException("Reply too long", 0);
    }
  }
  return true;
}

bool CFTPClient::ReadReplyLine(std::string& line) {
  if (!IsConnected()) return false;
  try {
    if (ReceivedLines.empty() && !ReceiveLines()) return false;
  } catch (const nsSocket::CBlockingSocketException& e) {
    ReportError(e.OperationName() == "Reply too long" ? "Reply too long"
                                                      : e.ErrorText(),
                kSource, kLineReadReply);
    Control->Cleanup();
    ReceivedLines.clear();
    PendingLine.clear();
    return false;
  }
  line = std::move(ReceivedLines.front());
  ReceivedLines.pop_front();
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
    line.resize(line.size() - 2);
  }
  return true;
}

bool CFTPClient::ReadReply(CServerReply& reply) {
  std::string line;
  if (!ReadReplyLine(line)) return false;
  std::string text = line;
  if (line.size() > 3 && line[3] == '-') {
    const long number = LeadingNumber(line);
    while (line.size() <= 3 || line[3] != ' ' || LeadingNumber(line) != number) {
      if (!ReadReplyLine(line)) return false;
      text += "\r\n";
      text += line;
      if (text.size() > kMaxReplyBytes) {
        ReportError("Reply too long", kSource, kLineReadReply);
        Control->Cleanup();
        ReceivedLines.clear();
        PendingLine.clear();
        return false;
      }
    }
  }
  reply.Text = std::move(text);
  bool valid = IsValidCode(reply.Text);
  if (valid) {
    std::memcpy(reply.Code, reply.Text.data(), 3);
    reply.Code[3] = 0;
  } else {
    std::memset(reply.Code, 0, sizeof reply.Code);
  }
  Diag.ReplyRead(reply.Text);
  for (CNotification* o : ObserverSet.PartnerSet()) o->OnReply(reply);
  return valid;
}

void CFTPClient::ReportError(const std::string& message,
                             const std::string& source, std::int32_t line) {
  Diag.NoteFailure(FailureText(message));
  for (CNotification* o : ObserverSet.PartnerSet()) {
    o->OnError(message, source, line);
  }
}

}  // namespace nsFTP
