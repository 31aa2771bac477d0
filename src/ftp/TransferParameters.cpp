// TYPE, REST and SIZE.
#include <cstdint>
#include <limits>
#include <string>

#include "ftp/FTPClient.h"

namespace nsFTP {

namespace {

// Leading white space, an optional sign, then digits up to the first other
// character; no digits give 0, and a value beyond the 64-bit range the
// nearest limit.
std::int64_t ParseSignedDecimal(const std::string& text, std::size_t from) {
  std::size_t i = from;
  while (i < text.size() &&
         (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulated as a negative number, whose range holds both limits.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  bool saturated = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (saturated) continue;
    if (value < (kMin + digit) / 10) {
      saturated = true;
      value = kMin;
    } else {
      value = value * 10 - digit;
    }
  }
  if (negative) return value;
  if (value == kMin) return std::numeric_limits<std::int64_t>::max();
  return -value;
}

}  // namespace

CommandResult CFTPClient::SetTransferType(const CTransferType& type,
                                          std::uint32_t byte_size) {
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
  size = reply.Text.size() < 5 ? 0 : ParseSignedDecimal(reply.Text, 4);
  return MapReplyClass(reply.Class(), '2');
}

}  // namespace nsFTP
