// What a session tells its host about its own conversation: a protocol trace
// (when the host asked for one), the server's last reply, and why the last
// call failed.
#ifndef FTPBRIDGE_FTP_DIAGNOSTICS_H_
#define FTPBRIDGE_FTP_DIAGNOSTICS_H_

#include <cstdint>
#include <mutex>
#include <string>

namespace nsSocket {
class CBlockingSocketException;
}

namespace nsFTP {

// A failed connect in a host's words: "connection refused", "time-out",
// "cannot resolve the host name", else the socket's own text.
std::string ConnectFailureText(const nsSocket::CBlockingSocketException& e);
// An engine error message as a reason: every time-out reads "time-out".
std::string FailureText(const std::string& message);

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

  // line as it goes on the wire (without CR LF); secrets are masked here.
  void CommandSent(const std::string& line) {
    if (Trace != nullptr) TraceCommand(line);
  }
  // A whole reply, its lines joined by CR LF.
  void ReplyRead(const std::string& text);

  // A reason the current call cannot succeed ("time-out", "connection
  // refused", ...). The first one of a call is kept.
  void NoteFailure(const std::string& reason) {
    std::lock_guard<std::mutex> hold(Lock);
    if (CallReason.empty()) CallReason = reason;
  }
  // A reason that says more than the one noted first ("no greeting" rather
  // than "time-out").
  void ReplaceFailure(const std::string& reason) {
    std::lock_guard<std::mutex> hold(Lock);
    CallReason = reason;
  }

  // A call of the host begins or ends. A failed call's error is its first
  // noted reason, else the last reply it read, else "failed".
  void BeginCall();
  void EndCall(bool succeeded);
  // Why the work since the last BeginCall failed (see EndCall).
  std::string Reason() const;
  // Makes reason the session's last error (a worker's, told to its host).
  void AdoptError(const std::string& reason) {
    std::lock_guard<std::mutex> hold(Lock);
    Error = reason;
  }

  std::string LastReply() const {
    std::lock_guard<std::mutex> hold(Lock);
    return Reply;
  }
  std::string LastError() const {
    std::lock_guard<std::mutex> hold(Lock);
    return Error;
  }

  // "PASS ****" for "PASS secret"; the account too.
  static std::string Masked(const std::string& line);

 private:
  void TraceCommand(const std::string& line) const;
  std::string ReasonLocked() const;

  mutable std::mutex Lock;

  TraceFunction Trace = nullptr;
  void* TraceContext = nullptr;
  std::string Reply;      // lines joined by LF
  std::string CallReply;  // the last reply of the current call
  std::string CallReason;
  std::string Error;
};

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_DIAGNOSTICS_H_
