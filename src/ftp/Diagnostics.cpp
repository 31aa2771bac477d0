/*
 * Turns socket errors into short reasons, and records what a session sent, read and failed on.
 * Between BeginCall and EndCall, replies and noted reasons gather in per-call fields, from which
 * EndCall settles the session's error. Lock guards these texts but isn't held while the trace
 * callback runs.
 */
#include "ftp/Diagnostics.h"

#include "port/port.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "socket/BlockingSocketException.h"

namespace nsFTP {

namespace {

bool MentionsTimeout(std::string text) {
  // The cast to unsigned char matters: tolower is undefined for negative char values.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text.find("timeout") != std::string::npos || text.find("timed out") != std::string::npos;
}

// WSAECONNREFUSED: Winsock's codes are not errno values.
constexpr std::int32_t kWinsockConnectionRefused = 10061;

}  // namespace

std::string ConnectFailureText(const nsSocket::CBlockingSocketException& e) {
  if (e.Code() == ECONNREFUSED || e.Code() == kWinsockConnectionRefused) {
    return "connection refused";
  }
  if (e.OperationName() == "GetHostByName") return "cannot resolve the host name";
  if (MentionsTimeout(e.OperationName()) || e.Code() == port::kTimedOutError) {
    return "time-out";
  }
  return FailureText(e.ErrorText());
}

std::string FailureText(const std::string& message) {
  return MentionsTimeout(message) ? "time-out" : message;
}

std::string CDiagnostics::Masked(const std::string& line) {
  for (const char* secret : {"PASS ", "ACCT "}) {
    if (line.compare(0, 5, secret) == 0) return std::string(secret) + "****";
  }
  return line;
}

void CDiagnostics::TraceCommand(const std::string& line) const {
  Trace(TraceContext, kCommandSent, Masked(line).c_str());
}

void CDiagnostics::ReplyRead(const std::string& text) {
  std::string joined;
  joined.reserve(text.size());
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find("\r\n", start);
    // On the last line end is npos, which substr takes as "up to the end of the text".
    const std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    if (Trace != nullptr) Trace(TraceContext, kReplyLine, line.c_str());
    joined += line;
    if (end == std::string::npos) break;
    joined += '\n';
    start = end + 2;
  }
  std::lock_guard<std::mutex> hold(Lock);
  Reply = joined;
  // Moving must come after the copy to Reply, since it empties joined. "211-a\r\n211 b" is traced
  // as two lines and stored as "211-a\n211 b".
  CallReply = std::move(joined);
}

// Reply and Error are kept, so LastReply and LastError still answer from earlier calls.
void CDiagnostics::BeginCall() {
  std::lock_guard<std::mutex> hold(Lock);
  CallReply.clear();
  CallReason.clear();
}

std::string CDiagnostics::Reason() const {
  std::lock_guard<std::mutex> hold(Lock);
  return ReasonLocked();
}

// The caller must hold Lock; it isn't recursive, so EndCall can't use Reason() instead.
std::string CDiagnostics::ReasonLocked() const {
  if (!CallReason.empty()) return CallReason;
  if (!CallReply.empty()) return CallReply;
  return "failed";
}

void CDiagnostics::EndCall(bool succeeded) {
  std::lock_guard<std::mutex> hold(Lock);
  Error = succeeded ? std::string() : ReasonLocked();
}

}  // namespace nsFTP
