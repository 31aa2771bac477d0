// Opening a data connection, actively (PORT, the server connects to us) or
// passively (PASV, we connect to the server), up to the preliminary reply of
// the data command.
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "ftp/FTPClient.h"
#include "ftp/SocketGuard.h"
#include "port/Decimal.h"

namespace nsFTP {

std::string CFTPClient::DataCommandLine(DataChannelCmd command, const std::string& path) {
  switch (command) {
    case List: return path.empty() ? "LIST" : "LIST " + path;
    case NameList: return path.empty() ? "NLST" : "NLST " + path;
    case Retrieve: return "RETR " + path;
    case Store: return "STOR " + path;
    case StoreUnique: return "STOU " + path;
    case Append: return "APPE " + path;
    case MachineList: return path.empty() ? "MLSD" : "MLSD " + path;
  }
  return std::string();
}

bool CFTPClient::SendRestartIfNeeded(DataChannelCmd command, std::uint64_t offset) {
  const bool restartable = command == Retrieve || command == Store || command == Append;
  if (!restartable || offset == 0) return true;
  return SetRestartOffset(offset) == Accepted;
}

bool CFTPClient::SendDataCommand(DataChannelCmd command, const std::string& path) {
  const std::string line = DataCommandLine(command, path);
  if (line.empty() || !SendCommand(line)) return false;
  CServerReply reply;
  Preliminary.clear();
  if (!ReadReply(reply) || reply.Class() != '1') return false;
  Preliminary = reply.Text;
  return true;
}

CommandResult CFTPClient::SetDataPort(const nsSocket::SocketAddress& listening) {
  if (listening.IsIpv6()) return SimpleCommand(ExtendedPortLine(listening), '2');
  std::string line = "PORT " + listening.NumericHost() + "," +
                     std::to_string(listening.HostPort() >> 8) + "," +
                     std::to_string(listening.HostPort() & 0xFF);
  std::replace(line.begin(), line.end(), '.', ',');
  return SimpleCommand(line, '2');
}

std::string CFTPClient::ExtendedPortLine(const nsSocket::SocketAddress& listening) {
  return std::string("EPRT |") + (listening.IsIpv6() ? "2" : "1") + "|" + listening.NumericHost() +
         "|" + std::to_string(listening.HostPort()) + "|";
}

CommandResult CFTPClient::RequestPassivePort(std::uint16_t& port) {
  if (!EpsvRefused) {
    if (!SendCommand("EPSV")) return Failed;
    CServerReply reply;
    if (!ReadReply(reply)) return Failed;
    const std::string code = reply.Code;
    if (code == "229") return ParseExtendedPassiveReply(reply.Text, port) ? Accepted : Failed;
    // Any other answer means the server (or a gateway before it) does not
    // do EPSV: 500/502, but also 200 or 202 for a command it passes over.
    // IPv4 falls back to PASV, once for the connection; PASV cannot name an
    // IPv6 address, and after 421 the server is gone.
    if (code == "421" || Peer.IsIpv6()) {
      const CommandResult result = MapReplyClass(reply.Class(), '2');
      return result == Accepted ? Failed : result;
    }
    EpsvRefused = true;
  }
  if (Peer.IsIpv6()) return Failed;
  std::uint32_t announced_address = 0;
  return EnterPassiveMode(announced_address, port);
}

// RFC 2428: the delimiter is any printable ASCII character but a blank; the
// fields between the delimiters are protocol, address and port, and only
// the port is read (the data connection always goes to the control peer).
bool CFTPClient::ParseExtendedPassiveReply(const std::string& text, std::uint16_t& port) {
  const std::size_t open = text.find('(');
  if (open == std::string::npos || open + 1 >= text.size()) return false;
  const char delimiter = text[open + 1];
  if (delimiter < 33 || delimiter > 126) return false;
  std::size_t fields[4];
  std::size_t at = open + 1;
  for (std::size_t& field : fields) {
    field = text.find(delimiter, at);
    if (field == std::string::npos) return false;
    at = field + 1;
  }
  if (fields[0] != open + 1 || at >= text.size() || text[at] != ')') {
    return false;
  }
  const std::string_view digits(text.data() + fields[2] + 1, fields[3] - fields[2] - 1);
  // At most five digits: a port written with leading zeros is no port.
  const std::optional<std::uint64_t> number =
      digits.size() > 5 ? std::nullopt : port::ReadDecimal(digits, 65535);
  if (!number || *number == 0) return false;
  port = static_cast<std::uint16_t>(*number);
  return true;
}

CommandResult CFTPClient::EnterPassiveMode(std::uint32_t& address, std::uint16_t& port) {
  if (!SendCommand("PASV")) return Failed;
  CServerReply reply;
  if (!ReadReply(reply)) return Failed;
  if (reply.Class() != '2') return MapReplyClass(reply.Class(), '2');
  std::uint32_t parsed_address = 0;
  std::uint16_t parsed_port = 0;
  if (!ParsePassiveReply(reply.Text, parsed_address, parsed_port)) return Failed;
  address = parsed_address;
  port = parsed_port;
  return Accepted;
}

// "... (h1,h2,h3,h4,p1,p2) ...": six numbers of 0 to 255 between the first
// parentheses, each read by port::ReadDecimal (no blank, no sign, never
// empty); the port may not be 0. Text after the closing parenthesis is
// ignored.
bool CFTPClient::ParsePassiveReply(const std::string& text, std::uint32_t& address,
                                   std::uint16_t& port) {
  const std::size_t open = text.find('(');
  if (open == std::string::npos) return false;
  const std::size_t close = text.find(')', open);
  if (close == std::string::npos) return false;
  const std::string_view list(text.data() + open + 1, close - open - 1);
  std::uint32_t parts[6] = {};
  std::size_t at = 0;
  for (std::size_t i = 0; i < 6; ++i) {
    std::size_t end = list.find(',', at);
    if ((end == std::string_view::npos) != (i == 5)) return false;
    if (end == std::string_view::npos) end = list.size();
    const std::optional<std::uint64_t> part = port::ReadDecimal(list.substr(at, end - at), 255);
    if (!part) return false;
    parts[i] = static_cast<std::uint32_t>(*part);
    at = end + 1;
  }
  const std::uint32_t parsed_port = parts[4] << 8 | parts[5];
  if (parsed_port == 0) return false;
  address = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
  port = static_cast<std::uint16_t>(parsed_port);
  return true;
}

bool CFTPClient::OpenActiveData(nsSocket::IBlockingSocket& data, DataChannelCmd command,
                                const std::string& path, std::uint64_t restart_offset) {
  std::unique_ptr<nsSocket::IBlockingSocket> listener(Control->CreateInstance());
  SocketGuard close_listener(*listener);
  nsSocket::SocketAddress listening;
  try {
    // The interface the control connection uses is the one the server can
    // reach us on, in the family the server speaks.
    nsSocket::SocketAddress local;
    Control->GetSockName(local);
    listener->Create(1, local);
    listener->Bind(local.WithPort(0));
    listener->GetSockName(listening);
    listener->Listen();
  } catch (const nsSocket::CBlockingSocketException& e) {
    ReportError(e, kSource, kLineOpenActive);
    return false;
  }

  if (SetDataPort(listening) != Accepted) return false;
  if (!SendRestartIfNeeded(command, restart_offset)) return false;
  if (!SendDataCommand(command, path)) return false;

  // The server connects once it has confirmed the command. The wait is
  // bounded by the time-out from here; a connection from anywhere but the
  // control peer is turned away and the wait goes on for the time left.
  const Clock::time_point deadline = Clock::now() + TimeoutLimit;
  try {
    for (;;) {
      const auto left = std::chrono::duration_cast<nsSocket::Milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      if (!listener->WaitReadable(left)) continue;
      nsSocket::SocketAddress from;
      if (!listener->Accept(data, from)) break;
      if (from.SameHost(Peer)) return true;
      data.Cleanup();
    }
  } catch (const nsSocket::CBlockingSocketException& e) {
    ReportError(e, kSource, kLineOpenActive);
    data.Cleanup();
  }
  // The command was accepted, so the server owes its final reply (425 as a
  // rule); it must not be taken for the answer to the next command.
  CServerReply ignored;
  ReadReply(ignored);
  return false;
}

bool CFTPClient::OpenPassiveData(nsSocket::IBlockingSocket& data, DataChannelCmd command,
                                 const std::string& path, std::uint64_t restart_offset) {
  std::uint16_t port = 0;
  if (RequestPassivePort(port) != Accepted) return false;

  // Whatever address the reply names, the data connection goes to the
  // control peer: a server cannot point us at another host, and one behind
  // NAT that announces a private address still works.
  const nsSocket::SocketAddress target = Peer.WithPort(port);
  try {
    data.Create(1, target);
    data.Connect(target, TimeoutLimit);
  } catch (const nsSocket::CBlockingSocketException& e) {
    ReportError(e, kSource, kLineOpenPassive);
    data.Cleanup();
    return false;
  }
  if (!SendRestartIfNeeded(command, restart_offset) || !SendDataCommand(command, path)) {
    data.Cleanup();
    return false;
  }
  return true;
}

}  // namespace nsFTP
