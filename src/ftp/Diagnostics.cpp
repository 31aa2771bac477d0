/*
 * Masks secrets in the commands and replies a session traces, and works out why a call failed.
 * BeginCall clears the per-call state, ReplyRead and the header's noting methods fill it, and
 * EndCall settles it into the session's last error. One non-recursive mutex guards that state, so
 * MaskedSecrets, ReasonLocked and KindLocked expect their caller to hold it. The trace callback
 * runs only after the lock is released.
 */
#include "ftp/Diagnostics.h"

#include <algorithm>

#include "socket/BlockingSocketException.h"

namespace nsFTP {

namespace {

constexpr const char* kMask = "****";

}  // namespace

std::string SocketFailureText(const nsSocket::CBlockingSocketException& e) {
  switch (e.Kind()) {
    case FailureKind::TimedOut: return "time-out";
    case FailureKind::ConnectionRefused: return "connection refused";
    case FailureKind::NameNotResolved: return "cannot resolve the host name";
    case FailureKind::ClosedByServer: {
      // "connection reset by the server" says more when it is so.
      const std::string words = e.Words();
      return words.empty() ? std::string("connection closed by the server") : words;
    }
    default: return e.ErrorText();
  }
}

std::string CDiagnostics::Masked(const std::string& line) {
  // Both prefixes are exactly 5 bytes, the length compared below; a new one must match it.
  for (const char* secret : {"PASS ", "ACCT "}) {
    if (line.compare(0, 5, secret) == 0) return std::string(secret) + kMask;
  }
  return line;
}

void CDiagnostics::SetSecrets(std::vector<std::string> secrets) {
  // An empty secret would match everywhere without moving the scan of MaskedSecrets forward, which
  // would then never end.
  secrets.erase(std::remove_if(secrets.begin(), secrets.end(),
                               [](const std::string& s) { return s.empty(); }),
                secrets.end());
  // The longest first, so that a secret holding another is masked whole.
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::lock_guard<std::mutex> hold(Lock);
  Secrets = std::move(secrets);
}

std::string CDiagnostics::MaskedSecrets(const std::string& text, std::size_t skip) const {
  if (Secrets.empty() || text.size() <= skip) return text;
  std::string masked = text.substr(0, skip);
  std::size_t at = skip;
  while (at < text.size()) {
    bool found = false;
    for (const std::string& secret : Secrets) {
      // With secrets "abcd" and "ab", "xabcdab" becomes "x********": the first match wins, hence
      // the order set by SetSecrets. The scan reads text, not masked, so a mask is never masked
      // again.
      if (text.compare(at, secret.size(), secret) == 0) {
        masked += kMask;
        at += secret.size();
        found = true;
        break;
      }
    }
    if (!found) masked += text[at++];
  }
  return masked;
}

void CDiagnostics::TraceCommand(const std::string& line) const {
  std::string shown = Masked(line);
  {
    std::lock_guard<std::mutex> hold(Lock);
    // Catches secrets in commands other than PASS and ACCT, from the first byte on.
    shown = MaskedSecrets(shown);
  }
  Trace(TraceContext, kCommandSent, shown.c_str());
}

void CDiagnostics::ReplyRead(const std::string& text, std::int32_t code) {
  std::vector<std::string> lines;
  std::string joined;
  joined.reserve(text.size());
  {
    std::lock_guard<std::mutex> hold(Lock);
    std::size_t start = 0;
    for (;;) {
      // "220-Hi\r\n220 Ok" gives two lines, kept as "220-Hi\n220 Ok"; a text without CR LF, even
      // an empty one, gives one.
      const std::size_t end = text.find("\r\n", start);
      // A line's code and separator stay readable whatever the secrets.
      lines.push_back(
          MaskedSecrets(text.substr(start, end == std::string::npos ? end : end - start), 4));
      joined += lines.back();
      if (end == std::string::npos) break;
      joined += '\n';
      start = end + 2;
    }
    Reply = joined;
    ReplyCode = code;
    // Each reply replaces the one before, so a failure quotes the call's last.
    CallReply = std::move(joined);
  }
  if (Trace != nullptr) {
    // Works on the local lines, so the callback may call back into this object without a deadlock.
    for (const std::string& line : lines) Trace(TraceContext, kReplyLine, line.c_str());
  }
}

void CDiagnostics::BeginCall() {
  std::lock_guard<std::mutex> hold(Lock);
  CallReply.clear();
  CallReason.clear();
  CallKind = FailureKind::None;
}

std::string CDiagnostics::Reason() const {
  std::lock_guard<std::mutex> hold(Lock);
  return ReasonLocked();
}

FailureKind CDiagnostics::Kind() const {
  std::lock_guard<std::mutex> hold(Lock);
  return KindLocked();
}

std::string CDiagnostics::ReasonLocked() const {
  if (!CallReason.empty()) return CallReason;
  if (!CallReply.empty()) return CallReply;
  return "failed";
}

FailureKind CDiagnostics::KindLocked() const {
  // Chosen apart from the reason: NoteKind can set a kind while the reason still comes from the
  // reply.
  if (CallKind != FailureKind::None) return CallKind;
  if (!CallReply.empty()) {
    return CallReply[0] == '4' || CallReply[0] == '5' ? FailureKind::ServerRefusal
                                                      : FailureKind::GarbledReply;
  }
  return FailureKind::Other;
}

void CDiagnostics::EndCall(bool succeeded) {
  std::lock_guard<std::mutex> hold(Lock);
  // The per-call fields stay, so Reason and Kind still answer until the next BeginCall.
  Error = succeeded ? std::string() : ReasonLocked();
  ErrorKind = succeeded ? FailureKind::None : KindLocked();
}

}  // namespace nsFTP
