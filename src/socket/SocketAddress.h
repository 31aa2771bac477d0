#ifndef FTPBRIDGE_SOCKET_SOCKETADDRESS_H_
#define FTPBRIDGE_SOCKET_SOCKETADDRESS_H_

#include <string>

#include "port/port.h"

namespace nsSocket {

// An IPv4 socket address in the platform's sockaddr_in layout: family, port
// and address in network byte order.
struct SocketAddress : port::Ipv4SocketAddress {
  SocketAddress() : port::Ipv4SocketAddress{port::kAddressFamilyInet, 0, 0, {}} {}
  // Address and port in host byte order.
  SocketAddress(std::uint32_t address, std::uint16_t port_number)
      : port::Ipv4SocketAddress{port::kAddressFamilyInet,
                                port::HostToNetwork16(port_number),
                                port::HostToNetwork32(address), {}} {}

  std::string DottedAddress() const { return port::DottedIpv4(Address); }
  std::uint16_t HostPort() const { return port::NetworkToHost16(Port); }
  std::uint32_t HostAddress() const { return port::NetworkToHost32(Address); }
};
static_assert(sizeof(SocketAddress) == 16);

}  // namespace nsSocket

#endif  // FTPBRIDGE_SOCKET_SOCKETADDRESS_H_
