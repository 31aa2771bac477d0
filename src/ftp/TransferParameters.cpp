// TYPE, REST and SIZE.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "ftp/FTPClient.h"
#include "listing/Decimal.h"

namespace nsFTP {

namespace {

// Leading white space, an optional sign, then digits up to the first other
// character; no digits give 0, and a value beyond the 64-bit range the
// nearest limit.
std::int64_t ParseSignedDecimal(std::string_view text) {
  constexpr std::uint64_t kMagnitudeOfMin = std::uint64_t{1} << 63;
  const Digits d = ScanDigits(text, kMagnitudeOfMin);
  if (d.Negative) {
    return d.Magnitude == kMagnitudeOfMin ? std::numeric_limits<std::int64_t>::min()
                                          : -static_cast<std::int64_t>(d.Magnitude);
  }
  return d.Magnitude >= kMagnitudeOfMin ? std::numeric_limits<std::int64_t>::max()
                                        : static_cast<std::int64_t>(d.Magnitude);
}

}  // namespace

CommandResult CFTPClient::SetTransferType(const CTransferType& type, std::uint32_t byte_size) {
  std::string line;
  switch (type.Repr) {
    case CTransferType::Ascii: line = "TYPE A"; break;
    case CTransferType::Ebcdic: line = "TYPE E"; break;
    case CTransferType::Image: line = "TYPE I"; break;
    case CTransferType::Local: line = "TYPE L " + std::to_string(byte_size); break;
    default: return Failed;
  }
  if (type.Repr == CTransferType::Ascii || type.Repr == CTransferType::Ebcdic) {
    switch (type.Fmt) {
      case CTransferType::NonPrint: line += " N"; break;
      case CTransferType::Telnet: line += " T"; break;
      case CTransferType::CarriageControl: line += " C"; break;
      default: break;
    }
  }
  return SimpleCommand(line, '2');
}

CommandResult CFTPClient::SetRestartOffset(std::uint64_t offset) {
  return SimpleCommand("REST " + std::to_string(offset), '3');
}

CommandResult CFTPClient::GetFileSize(const std::string& path, std::int64_t& size) {
  if (!SendCommand("SIZE " + path)) return Failed;
  CServerReply reply;
  if (!ReadReply(reply)) return Failed;
  // The number starts after the code and the character that follows it; a
  // reply of the bare code has none and gives 0.
  size = reply.Text.size() < 5 ? 0 : ParseSignedDecimal(std::string_view(reply.Text).substr(4));
  return MapReplyClass(reply.Class(), '2');
}

}  // namespace nsFTP
