#ifndef FTPBRIDGE_SOCKET_SOCKETADDRESS_H_
#define FTPBRIDGE_SOCKET_SOCKETADDRESS_H_

#include <cstdint>
#include <string>

#include "port/port.h"

namespace nsSocket {

// A socket address of either family, IPv4 or IPv6. Only the protocol's own
// family-specific commands (PASV and EPSV, PORT and EPRT) need to ask which.
struct SocketAddress : port::SocketAddress {
  SocketAddress() = default;
  SocketAddress(const port::SocketAddress& a) : port::SocketAddress(a) {}
  // An IPv4 address and port, both in host byte order.
  SocketAddress(std::uint32_t address, std::uint16_t port_number)
      : port::SocketAddress(port::Ipv4Address(address, port_number)) {}

  bool IsIpv6() const { return port::FamilyOf(*this) == port::AddressFamily::Ipv6; }
  // "127.0.0.1" or "::1".
  std::string NumericHost() const { return port::NumericHostOf(*this); }
  std::uint16_t HostPort() const { return port::PortOf(*this); }
  // This host with another port (host byte order).
  SocketAddress WithPort(std::uint16_t port_number) const {
    SocketAddress copy = *this;
    port::SetPortOf(copy, port_number);
    return copy;
  }
  bool SameHost(const SocketAddress& other) const { return port::SameHost(*this, other); }
};

}  // namespace nsSocket

#endif  // FTPBRIDGE_SOCKET_SOCKETADDRESS_H_
