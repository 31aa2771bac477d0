// Construction, destruction and settings of a session.
#include "ftp/FTPClient.h"

namespace nsFTP {

// A size below 2 is raised to 2 here, whereas SetBufferSize refuses sizes outside its limits.
CFTPClient::CFTPClient(std::unique_ptr<nsSocket::IBlockingSocket> control_socket,
                       nsSocket::Milliseconds timeout, std::uint32_t buffer_size)
    : TimeoutLimit(timeout),
      TransferBuffer(buffer_size < 2 ? 2 : buffer_size, 0),
      Control(std::move(control_socket)) {}

CFTPClient::~CFTPClient() {
  // An exception leaving a destructor would end the program, so a failed logout is swallowed and
  // Cleanup still runs.
  try {
    if (IsConnected()) Logout();
  } catch (...) {
  }
  Control->Cleanup();
}

bool CFTPClient::SetBufferSize(std::int64_t bytes) {
  // A refused size leaves the current buffer untouched.
  if (bytes < static_cast<std::int64_t>(kMinBufferSize) ||
      bytes > static_cast<std::int64_t>(kMaxBufferSize)) {
    return false;
  }
  TransferBuffer.assign(static_cast<std::size_t>(bytes), 0);
  return true;
}

}  // namespace nsFTP
