// TYPE, REST and SIZE.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ftp/FTPClient.h"
#include "port/Decimal.h"

namespace nsFTP {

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
  // "213 <digits>": the number is all that follows the code and one blank
  // (trailing blanks aside). Any other text gives no size: the reply is
  // still the server's answer, the size is just not known.
  std::optional<std::int64_t> number;
  if (reply.Text.size() > 4 && reply.Text[3] == ' ') {
    std::string_view value = std::string_view(reply.Text).substr(4);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    number = port::ReadDecimalSize(value);
  }
  const CommandResult result = MapReplyClass(reply.Class(), '2');
  size = result == Accepted ? number.value_or(-1) : -1;
  return result;
}

}  // namespace nsFTP
