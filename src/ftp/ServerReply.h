#ifndef FTPBRIDGE_FTP_SERVERREPLY_H_
#define FTPBRIDGE_FTP_SERVERREPLY_H_

#include <string>

namespace nsFTP {

// One complete server reply: its lines joined by CR LF (without the last
// line end) and its three-digit code, all zero when the text does not begin
// with a valid code (first digit 1 to 5, second 0 to 5).
struct CServerReply {
  std::string Text;
  char Code[4] = {0, 0, 0, 0};

  // The reply class, '1' to '5', or 0 when the code is not valid.
  char Class() const { return Code[0]; }
};

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_SERVERREPLY_H_
