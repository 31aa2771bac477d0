// What a session tells its host about its own conversation: a protocol trace
// (when the host asked for one), the server's last reply, and why the last
// call failed.
#ifndef FTPBRIDGE_FTP_DIAGNOSTICS_H_
#define FTPBRIDGE_FTP_DIAGNOSTICS_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "socket/FailureKind.h"

namespace nsSocket {
class CBlockingSocketException;
}

namespace nsFTP {

using nsSocket::FailureKind;

// A socket failure as a reason: "connection refused", "time-out", "cannot
// resolve the host name", "connection reset by the server" (or closed) for
// those kinds, else the socket's own text.
std::string SocketFailureText(const nsSocket::CBlockingSocketException& e);

using TraceFunction = void (*)(void* context, std::int32_t direction, const char* line);

// The background-transfer calls of one session may run on several host
// threads at once, so the per-call texts are guarded by a lock of their own.
class CDiagnostics {
 public:
  static constexpr std::int32_t kCommandSent = 0;
  static constexpr std::int32_t kReplyLine = 1;

  void SetTrace(TraceFunction function, void* context) {
    Trace = function;
    TraceContext = context;
  }
  TraceFunction TraceCallback() const { return Trace; }
  void* TraceCallbackContext() const { return TraceContext; }

  // The secrets of the logon (password, firewall password, account): shown
  // as "****" wherever a reply or a reason quotes them. Kept until the next
  // logon sets others.
  void SetSecrets(std::vector<std::string> secrets);

  // line as it goes on the wire (without CR LF); secrets are masked here.
  void CommandSent(const std::string& line) {
    if (Trace != nullptr) TraceCommand(line);
  }
  // A whole reply, its lines joined by CR LF; code is its 3-digit code, 0
  // when it had none.
  void ReplyRead(const std::string& text, std::int32_t code = 0);

  // A reason the current call cannot succeed ("time-out", "connection
  // refused", ...) and its kind. The first one of a call is kept.
  void NoteFailure(const std::string& reason, FailureKind kind) {
    std::lock_guard<std::mutex> hold(Lock);
    if (!CallReason.empty()) return;
    CallReason = MaskedSecrets(reason);
    CallKind = kind;
  }
  // The kind of the current call's failure when nothing was noted yet; the
  // reason stays the call's last reply.
  void NoteKind(FailureKind kind) {
    std::lock_guard<std::mutex> hold(Lock);
    if (CallReason.empty() && CallKind == FailureKind::None) CallKind = kind;
  }
  // A reason that says more than the one noted first ("no greeting" rather
  // than "time-out"); the kind noted first stays unless one is given.
  void ReplaceFailure(const std::string& reason, FailureKind kind = FailureKind::None) {
    std::lock_guard<std::mutex> hold(Lock);
    CallReason = MaskedSecrets(reason);
    if (kind != FailureKind::None) CallKind = kind;
    if (CallKind == FailureKind::None) CallKind = FailureKind::Other;
  }

  // A call of the host begins or ends. A failed call's error is its first
  // noted reason, else the last reply it read, else "failed"; its kind is
  // the noted one, else a server refusal for a 4xx or 5xx reply, else a
  // garbled reply for another reply.
  void BeginCall();
  void EndCall(bool succeeded);
  // Why the work since the last BeginCall failed (see EndCall).
  std::string Reason() const;
  FailureKind Kind() const;
  // Makes reason, kind and reply_code the session's last error and reply
  // code (a worker's, told to its host).
  void AdoptError(const std::string& reason, FailureKind kind, std::int32_t reply_code) {
    std::lock_guard<std::mutex> hold(Lock);
    Error = reason;
    ErrorKind = kind;
    ReplyCode = reply_code;
  }
  // A success told to the host: no error.
  void AdoptSuccess() {
    std::lock_guard<std::mutex> hold(Lock);
    Error.clear();
    ErrorKind = FailureKind::None;
  }

  std::string LastReply() const {
    std::lock_guard<std::mutex> hold(Lock);
    return Reply;
  }
  std::string LastError() const {
    std::lock_guard<std::mutex> hold(Lock);
    return Error;
  }
  FailureKind LastErrorKind() const {
    std::lock_guard<std::mutex> hold(Lock);
    return ErrorKind;
  }
  // The code of the last reply, 0 when there was none or it had none.
  std::int32_t LastReplyCode() const {
    std::lock_guard<std::mutex> hold(Lock);
    return ReplyCode;
  }

  // "PASS ****" for "PASS secret", "ACCT ****" for "ACCT account": the one
  // rule for command lines, the trace's and the observers'.
  static std::string Masked(const std::string& line);

 private:
  void TraceCommand(const std::string& line) const;
  std::string ReasonLocked() const;
  FailureKind KindLocked() const;
  // text with every secret replaced by "****"; the first skip bytes are
  // left as they are.
  std::string MaskedSecrets(const std::string& text, std::size_t skip = 0) const;

  mutable std::mutex Lock;

  TraceFunction Trace = nullptr;
  void* TraceContext = nullptr;
  std::vector<std::string> Secrets;  // longest first
  std::string Reply;                 // lines joined by LF
  std::int32_t ReplyCode = 0;
  std::string CallReply;  // the last reply of the current call
  std::string CallReason;
  FailureKind CallKind = FailureKind::None;
  std::string Error;
  FailureKind ErrorKind = FailureKind::None;
};

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_DIAGNOSTICS_H_
