// Opening a data connection, actively (PORT, the server connects to us) or
// passively (PASV, we connect to the server), up to the preliminary reply of
// the data command.
#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>

#include "ftp/FTPClient.h"
#include "ftp/SocketGuard.h"

namespace nsFTP {

std::string CFTPClient::DataCommandLine(DataChannelCmd command,
                                        const std::string& path) {
  switch (command) {
    case List:
      return path.empty() ? "LIST" : "LIST " + path;
    case NameList:
      return path.empty() ? "NLST" : "NLST " + path;
    case Retrieve:
      return "RETR " + path;
    case Store:
      return "STOR " + path;
    case StoreUnique:
      return "STOU " + path;
    case Append:
      return "APPE " + path;
    case MachineList:
      return path.empty() ? "MLSD" : "MLSD " + path;
  }
  return std::string();
}

bool CFTPClient::SendRestartIfNeeded(DataChannelCmd command,
                                     std::uint64_t offset) {
  const bool restartable =
      command == Retrieve || command == Store || command == Append;
  if (!restartable || offset == 0) return true;
  return SetRestartOffset(offset) == Accepted;
}

bool CFTPClient::SendDataCommand(DataChannelCmd command,
                                 const std::string& path) {
  const std::string line = DataCommandLine(command, path);
  if (line.empty() || !SendCommand(line)) return false;
  CServerReply reply;
  Preliminary.clear();
  if (!ReadReply(reply) || reply.Class() != '1') return false;
  Preliminary = reply.Text;
  return true;
}

CommandResult CFTPClient::SetDataPort(const std::string& dotted_address,
                                      std::uint16_t port) {
  std::string line = "PORT " + dotted_address + "," +
                     std::to_string(port >> 8) + "," +
                     std::to_string(port & 0xFF);
  std::replace(line.begin(), line.end(), '.', ',');
  return SimpleCommand(line, '2');
}

CommandResult CFTPClient::EnterPassiveMode(std::uint32_t& address,
                                           std::uint16_t& port) {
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

// Scans "... (h1,h2,h3,h4,p1,p2) ..." once. Numbers are taken as they stand
// (no range check); unsigned arithmetic keeps oversized ones defined, and the
// port comes out modulo 65536 either way.
bool CFTPClient::ParsePassiveReply(const std::string& text,
                                   std::uint32_t& address,
                                   std::uint16_t& port) {
  enum class State { Before, Address, PortHigh, PortLow, After };
  State state = State::Before;
  std::uint32_t number = 0;
  int address_parts = 0;
  std::uint32_t parsed_address = 0;
  std::uint32_t parsed_port = 0;
  for (char c : text) {
    if (state == State::Before) {
      if (c == '(') state = State::Address;
      continue;
    }
    if (state == State::After) break;
    if (c >= '0' && c <= '9') {
      number = number * 10 + static_cast<std::uint32_t>(c - '0');
      continue;
    }
    if (state == State::Address && c == ',') {
      parsed_address += number << (8 * (3 - address_parts));
      if (++address_parts == 4) state = State::PortHigh;
    } else if (state == State::PortHigh && c == ',') {
      parsed_port = number << 8;
      state = State::PortLow;
    } else if (state == State::PortLow && c == ')') {
      parsed_port += number;
      state = State::After;
    } else {
      return false;
    }
    number = 0;
  }
  if (state != State::After) return false;
  address = parsed_address;
  port = static_cast<std::uint16_t>(parsed_port & 0xFFFF);
  return true;
}

bool CFTPClient::OpenActiveData(nsSocket::IBlockingSocket& data,
                                DataChannelCmd command, const std::string& path,
                                std::uint64_t restart_offset) {
  std::unique_ptr<nsSocket::IBlockingSocket> listener(Control->CreateInstance());
  SocketGuard close_listener(*listener);
  nsSocket::SocketAddress listening;
  try {
    listener->Create(1);
    listener->Bind(nsSocket::SocketAddress(0, 0));
    listener->GetSockName(listening);
    listener->Listen();
  } catch (const nsSocket::CBlockingSocketException& e) {
    ReportError(e.ErrorText(), kSource, kLineOpenActive);
    return false;
  }

  // The interface the control connection uses is the one the server can
  // reach us on.
  nsSocket::SocketAddress local;
  Control->GetSockName(local);
  if (SetDataPort(local.DottedAddress(), listening.HostPort()) != Accepted) {
    return false;
  }
  if (!SendRestartIfNeeded(command, restart_offset)) return false;
  if (!SendDataCommand(command, path)) return false;

  // The server connects once it has confirmed the command. The wait is
  // bounded by the time-out from here; a connection from anywhere but the
  // control peer is turned away and the wait goes on for the time left.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::seconds(std::max(TimeoutSeconds, 0));
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - Clock::now())
                          .count();
    if (left <= 0) break;
    if (!listener->WaitReadable(static_cast<int>(std::min<long long>(left, INT_MAX)))) {
      continue;
    }
    nsSocket::SocketAddress from;
    if (!listener->Accept(data, from)) break;
    if (from.Address == Peer.Address) return true;
    data.Cleanup();
  }
  // The command was accepted, so the server owes its final reply (425 as a
  // rule); it must not be taken for the answer to the next command.
  CServerReply ignored;
  ReadReply(ignored);
  return false;
}

bool CFTPClient::OpenPassiveData(nsSocket::IBlockingSocket& data,
                                 DataChannelCmd command,
                                 const std::string& path,
                                 std::uint64_t restart_offset) {
  std::uint32_t announced_address = 0;
  std::uint16_t port = 0;
  if (EnterPassiveMode(announced_address, port) != Accepted) return false;

  // The announced address is checked for form only: connecting to the
  // control peer keeps a server from pointing us at another host, and works
  // with servers behind NAT that announce a private address.
  nsSocket::SocketAddress target = Peer;
  target.Port = port::HostToNetwork16(port);
  try {
    data.Create(1);
    data.Connect(target);
  } catch (const nsSocket::CBlockingSocketException& e) {
    ReportError(e.ErrorText(), kSource, kLineOpenPassive);
    data.Cleanup();
    return false;
  }
  if (!SendRestartIfNeeded(command, restart_offset) ||
      !SendDataCommand(command, path)) {
    data.Cleanup();
    return false;
  }
  return true;
}

}  // namespace nsFTP
