// The one-line commands that need no data connection.
#include "ftp/CommandText.h"
#include "ftp/FTPClient.h"

namespace nsFTP {

CommandResult CFTPClient::SimpleCommand(const std::string& line, char expected) {
  if (!SendCommand(line)) return Failed;
  CServerReply reply;
  if (!ReadReply(reply)) return Failed;
  return MapReplyClass(reply.Class(), expected);
}

CommandResult CFTPClient::Abort() { return SimpleCommand("ABOR", '2'); }

CommandResult CFTPClient::ChangeToParentDirectory() { return SimpleCommand("CDUP", '2'); }

CommandResult CFTPClient::ChangeWorkingDirectory(const std::string& path) {
  return SimpleCommand("CWD " + path, '2');
}

CommandResult CFTPClient::MakeDirectory(const std::string& path) {
  return SimpleCommand("MKD " + path, '2');
}

CommandResult CFTPClient::RemoveDir(const std::string& path) {
  return SimpleCommand("RMD " + path, '2');
}

CommandResult CFTPClient::Delete(const std::string& path) {
  return SimpleCommand("DELE " + path, '2');
}

CommandResult CFTPClient::Noop() { return SimpleCommand("NOOP", '2'); }

CommandResult CFTPClient::Rename(const std::string& from, const std::string& to) {
  // Both names are checked first: an RNFR whose RNTO can never be sent would
  // leave the server waiting for it.
  if (HoldsLineBreak(from) || HoldsLineBreak(to)) {
    Diag.NoteFailure("a path holds CR, LF or NUL", FailureKind::BadArgument);
    return Failed;
  }
  const CommandResult first = SimpleCommand("RNFR " + from, '3');
  if (first != Accepted) return first;
  return SimpleCommand("RNTO " + to, '2');
}

}  // namespace nsFTP
