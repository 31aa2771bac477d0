// The PASV reply reader on any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ftp/FTPClient.h"

// The text may hold NULs, since its length is explicit; results go unread, so failure shows only
// as a crash or hang.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  nsFTP::CFTPClient::ParsePassiveReply(text, address, port);
  return 0;
}
