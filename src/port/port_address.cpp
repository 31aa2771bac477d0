// Socket addresses of both families and name resolution. getaddrinfo,
// getnameinfo and inet_ntop are the same calls on POSIX and in Windows
// Sockets, so one code path serves both; only the headers differ.
#include "port/port.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstring>

#include "port/port_internal.h"

namespace port {

namespace {

// FromRaw and Ipv4Address copy whole sockaddr structures into Bytes, so a buffer too small for
// either family stops the build instead of being overrun.
static_assert(sizeof(sockaddr_in6) <= sizeof(SocketAddress::Bytes));
static_assert(sizeof(sockaddr_in) <= sizeof(SocketAddress::Bytes));

const sockaddr* Raw(const SocketAddress& a) { return reinterpret_cast<const sockaddr*>(a.Bytes); }
const sockaddr_in* V4(const SocketAddress& a) {
  return reinterpret_cast<const sockaddr_in*>(a.Bytes);
}
const sockaddr_in6* V6(const SocketAddress& a) {
  return reinterpret_cast<const sockaddr_in6*>(a.Bytes);
}

// Looks at the first 12 of the 16 bytes: ten zeros and two 0xff mark an IPv4 address carried in
// the last four.
bool IsMappedIpv4(const in6_addr& a) {
  static const std::uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(&a, kPrefix, sizeof kPrefix) == 0;
}

// An IPv4-mapped IPv6 address is made the IPv4 address it stands for, so
// the protocol (PASV, PORT) and the family of the socket agree with it.
SocketAddress FromRaw(const sockaddr* raw, std::size_t length) {
  // An address of another family, or one shorter than its family's structure, matches neither
  // branch, and this value is returned with nothing copied in.
  SocketAddress a;
  if (raw->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    const auto* six = reinterpret_cast<const sockaddr_in6*>(raw);
    if (IsMappedIpv4(six->sin6_addr)) {
      sockaddr_in four{};
      four.sin_family = AF_INET;
      // Both port fields are in network order, so the value moves over without a conversion. The
      // same holds for the address bytes 12 to 15 below.
      four.sin_port = six->sin6_port;
      std::memcpy(&four.sin_addr, reinterpret_cast<const std::uint8_t*>(&six->sin6_addr) + 12, 4);
      std::memcpy(a.Bytes, &four, sizeof four);
      a.Length = sizeof four;
      return a;
    }
    std::memcpy(a.Bytes, six, sizeof(sockaddr_in6));
    a.Length = sizeof(sockaddr_in6);
  } else if (raw->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    std::memcpy(a.Bytes, raw, sizeof(sockaddr_in));
    a.Length = sizeof(sockaddr_in);
  }
  return a;
}

}  // namespace

// Length alone tells whether there is an address; Bytes is not read when it is 0. Anything that is
// not AF_INET6 counts as IPv4.
AddressFamily FamilyOf(const SocketAddress& a) {
  if (a.Length == 0) return AddressFamily::None;
  return Raw(a)->sa_family == AF_INET6 ? AddressFamily::Ipv6 : AddressFamily::Ipv4;
}

// Gives the port in host order. An empty address also gives 0, so only FamilyOf can tell it from
// an address whose port is 0.
std::uint16_t PortOf(const SocketAddress& a) {
  switch (FamilyOf(a)) {
    case AddressFamily::Ipv4: return ntohs(V4(a)->sin_port);
    case AddressFamily::Ipv6: return ntohs(V6(a)->sin6_port);
    case AddressFamily::None: break;
  }
  return 0;
}

void SetPortOf(SocketAddress& a, std::uint16_t port) {
  switch (FamilyOf(a)) {
    case AddressFamily::Ipv4:
      reinterpret_cast<sockaddr_in*>(a.Bytes)->sin_port = htons(port);
      break;
    case AddressFamily::Ipv6:
      reinterpret_cast<sockaddr_in6*>(a.Bytes)->sin6_port = htons(port);
      break;
    case AddressFamily::None: break;
  }
}

// The text starts out zeroed, so an empty address gives an empty string. INET6_ADDRSTRLEN is the
// longer of the two families' limits and serves both.
std::string NumericHostOf(const SocketAddress& a) {
  char text[INET6_ADDRSTRLEN] = {};
  switch (FamilyOf(a)) {
    case AddressFamily::Ipv4:
      inet_ntop(AF_INET, const_cast<in_addr*>(&V4(a)->sin_addr), text, sizeof text);
      break;
    case AddressFamily::Ipv6:
      inet_ntop(AF_INET6, const_cast<in6_addr*>(&V6(a)->sin6_addr), text, sizeof text);
      break;
    case AddressFamily::None: break;
  }
  return text;
}

// Both sides pass through FromRaw first, so an IPv4-mapped address equals its plain IPv4 form.
// Ports play no part, and two addresses without a family are not the same host.
bool SameHost(const SocketAddress& a, const SocketAddress& b) {
  const SocketAddress x = FromRaw(Raw(a), static_cast<std::size_t>(a.Length));
  const SocketAddress y = FromRaw(Raw(b), static_cast<std::size_t>(b.Length));
  if (FamilyOf(x) != FamilyOf(y)) return false;
  switch (FamilyOf(x)) {
    case AddressFamily::Ipv4:
      return std::memcmp(&V4(x)->sin_addr, &V4(y)->sin_addr, sizeof(in_addr)) == 0;
    case AddressFamily::Ipv6:
      return std::memcmp(&V6(x)->sin6_addr, &V6(y)->sin6_addr, sizeof(in6_addr)) == 0;
    case AddressFamily::None: break;
  }
  return false;
}

// Takes both values in host order: 0x7F000001 is stored as the bytes 7f 00 00 01.
SocketAddress Ipv4Address(std::uint32_t address, std::uint16_t port) {
  sockaddr_in four{};
  four.sin_family = AF_INET;
  four.sin_port = htons(port);
  four.sin_addr.s_addr = htonl(address);
  SocketAddress a;
  std::memcpy(a.Bytes, &four, sizeof four);
  a.Length = sizeof four;
  return a;
}

SocketAddress HostOnly(const SocketAddress& a) {
  SocketAddress copy = a;
  SetPortOf(copy, 0);
  return copy;
}

// Gives 0 with at least one address, in the resolver's order, or an error code. The list is
// cleared first, so a failed call does not leave old entries behind.
int ResolveAll(const char* host, std::uint16_t port, std::vector<SocketAddress>* addresses) {
  addresses->clear();
  if (host == nullptr || *host == '\0') return EAI_NONAME;
  std::string name(host);
  // Brackets hold an IPv6 literal, once; no resolver gets to read them.
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
    // "[::1]" has become "::1" and passes; "[host]" has no colon and is refused, since brackets
    // are for literals only.
    if (name.find(':') == std::string::npos) return EAI_NONAME;
  }
  // Catches what one stripping leaves, such as "[[::1]]", and a bracket without its partner, such
  // as "[::1".
  if (name.find_first_of("[]") != std::string::npos) return EAI_NONAME;
  if (!internal::StartSockets()) return LastSocketError();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once for each type. No service
  // name is passed either; SetPortOf fills in the port afterwards.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int r = getaddrinfo(name.c_str(), nullptr, &hints, &found);
#ifndef _WIN32
  // EAI_SYSTEM says only that the reason is in errno, so that reason is returned in its place.
  if (r == EAI_SYSTEM) return errno;
#endif
  if (r != 0) return r;
  for (addrinfo* i = found; i != nullptr; i = i->ai_next) {
    SocketAddress a = FromRaw(i->ai_addr, static_cast<std::size_t>(i->ai_addrlen));
    if (FamilyOf(a) == AddressFamily::None) continue;
    SetPortOf(a, port);
    bool seen = false;
    for (const SocketAddress& b : *addresses) {
      // A host listed both as IPv4 and as IPv4-mapped IPv6 has become the same address twice in
      // FromRaw, and is kept once.
      seen = seen || (SameHost(a, b) && FamilyOf(a) == FamilyOf(b));
    }
    if (!seen) addresses->push_back(a);
  }
  freeaddrinfo(found);
  return addresses->empty() ? EAI_NONAME : 0;
}

// NI_NAMEREQD makes a host without a name an error instead of giving its numeric text. The output
// string is written only on success.
int ReverseLookup(const SocketAddress& address, std::string* name) {
  if (FamilyOf(address) == AddressFamily::None) return EAI_NONAME;
  if (!internal::StartSockets()) return LastSocketError();
  char host[NI_MAXHOST];
  int r = getnameinfo(Raw(address), static_cast<socklen_t>(address.Length), host, sizeof host,
                      nullptr, 0, NI_NAMEREQD);
#ifndef _WIN32
  if (r == EAI_SYSTEM) return errno;
#endif
  if (r != 0) return r;
  *name = host;
  return 0;
}

SocketHandle SocketOpen(AddressFamily family, int type) {
  if (!internal::StartSockets()) return kInvalidSocket;
  SocketHandle s = internal::OpenSocket(family == AddressFamily::Ipv6 ? AF_INET6 : AF_INET, type);
  if (s != kInvalidSocket && family == AddressFamily::Ipv6) {
    // Windows makes IPv6 sockets IPv6-only by default; both families are
    // wanted on every platform.
    int off = 0;
    // The decltype names the platform's own socket type, SOCKET or int, without making a call. The
    // result is not checked: if the option is refused, the socket is still returned with the
    // system's default.
    setsockopt(static_cast<decltype(socket(0, 0, 0))>(s), IPPROTO_IPV6, IPV6_V6ONLY,
               reinterpret_cast<const char*>(&off), sizeof off);
  }
  return s;
}

}  // namespace port
