// The platform layer: the only place that talks to the operating system's
// sockets, files, clock and error texts. One interface, one implementation
// file per platform (port_posix.cpp, port_win32.cpp).
#ifndef FTPBRIDGE_PORT_PORT_H_
#define FTPBRIDGE_PORT_PORT_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace port {

// A platform socket handle. 0 means "no socket" to the rest of the library,
// so the layer never hands out 0.
using SocketHandle = std::uint64_t;
inline constexpr SocketHandle kInvalidSocket = ~static_cast<SocketHandle>(0);

// The error code of a blocking call interrupted by the system (WSAEINTR on
// Windows, EINTR here).
extern const int kInterruptedError;

// A socket address of either family (IPv4 or IPv6) in the platform's own
// layout (sockaddr_in or sockaddr_in6). Only this layer reads its bytes; the
// layers above use the functions below.
struct SocketAddress {
  alignas(8) std::uint8_t Bytes[28] = {};
  // The length the platform calls take; 0 for no address.
  std::int32_t Length = 0;
};

enum class AddressFamily { None, Ipv4, Ipv6 };

AddressFamily FamilyOf(const SocketAddress& a);
// Port in host byte order (0 for no address).
std::uint16_t PortOf(const SocketAddress& a);
void SetPortOf(SocketAddress& a, std::uint16_t port);
// The numeric host: "127.0.0.1", "::1" (no brackets, no zone).
std::string NumericHostOf(const SocketAddress& a);
// The same host, an IPv4 address and its IPv4-mapped IPv6 form included.
bool SameHost(const SocketAddress& a, const SocketAddress& b);
// An IPv4 address and port, both in host byte order.
SocketAddress Ipv4Address(std::uint32_t address, std::uint16_t port);
// The same host with port 0: the address to listen on beside a connection.
SocketAddress HostOnly(const SocketAddress& a);

// The calling thread's last socket error (errno / WSAGetLastError).
int LastSocketError();
// The calling thread's last system error (errno / GetLastError).
int LastSystemError();
// The error code that a connect which ran out of time leaves.
extern const int kTimedOutError;

// Every socket call below returns -1 (or kInvalidSocket) on failure and
// leaves the reason in LastSocketError(). Sockets never inherit into child
// processes. An IPv6 socket also reaches IPv4-mapped addresses.
SocketHandle SocketOpen(AddressFamily family, int type);
int SocketClose(SocketHandle s);
// Closes with a reset (RST): unsent data is dropped, nothing lingers.
int SocketCloseAbortive(SocketHandle s);
// Connects without blocking and waits up to timeout_ms for the connection to
// be made; a connect that runs out of time fails with kTimedOutError.
int SocketConnect(SocketHandle s, const SocketAddress& peer, int timeout_ms);
int SocketBind(SocketHandle s, const SocketAddress& local);
int SocketListen(SocketHandle s, int backlog);
SocketHandle SocketAccept(SocketHandle s, SocketAddress* peer);
// Sends what fits without waiting and without ever raising SIGPIPE; returns
// the count sent (0 when nothing fits now).
int SocketSend(SocketHandle s, const void* data, int length);
// Returns the count received, 0 when the peer closed.
int SocketReceive(SocketHandle s, void* buffer, int length);
int SocketGetSockName(SocketHandle s, SocketAddress* local);

// Waits up to timeout_ms (0: just look) for the socket to become readable
// (a hang-up or an error counts as readable) or writable. 1 ready, 0 time
// out, -1 failure. An interrupted wait goes on for the time that remains.
int WaitReadable(SocketHandle s, int timeout_ms);
int WaitWritable(SocketHandle s, int timeout_ms);

// Resolves a host name or numeric address (IPv4, or IPv6 with or without
// brackets) to every address it has, in the system's preferred order, each
// with the given port (host byte order). IPv4-mapped IPv6 addresses come out
// as IPv4. 0 on success, else the resolver's code. An empty name fails.
int ResolveAll(const char* host, std::uint16_t port,
               std::vector<SocketAddress>* addresses);
// Host name of an address; 0 on success.
int ReverseLookup(const SocketAddress& address, std::string* name);

std::uint16_t HostToNetwork16(std::uint16_t v);
std::uint16_t NetworkToHost16(std::uint16_t v);
std::uint32_t HostToNetwork32(std::uint32_t v);
std::uint32_t NetworkToHost32(std::uint32_t v);

// The system's message text for a system error code, empty when the system
// has none.
std::string SystemErrorText(std::uint32_t code);

// Local files. OpenFile never lets the stream inherit into child processes
// and does not deny other openers access. Seek and Tell are 64-bit.
std::FILE* OpenFile(const char* name, const char* mode);
int SeekFile(std::FILE* f, std::int64_t offset, int whence);
std::int64_t TellFile(std::FILE* f);

// Replaces the whole content of a file in the current directory with the
// given bytes. The name is opened without blocking and without following a
// symbolic link, and nothing is written unless it is a regular file with a
// single link (not a FIFO, a device, a hard link to another name). False when
// it was not written.
bool ReplaceFileContent(const char* name, const void* data, std::size_t size);

void SleepMilliseconds(int ms);

// A worker thread of the library keeps the library's code loaded for as long
// as it runs, so that a host unloading the library (FreeLibrary) while
// transfers run does not pull the code from under the thread. The starting
// thread takes the hold before the worker exists; the worker gives it back
// as its very last act, with EndThreadReleasingCode, which on Windows ends
// the thread (FreeLibraryAndExitThread) and elsewhere just returns. Holds are
// null where the platform needs none.
using CodeHold = void*;
CodeHold HoldLibraryCode();
// Gives a hold back that no thread took over (the thread could not start).
void ReleaseLibraryCode(CodeHold hold);
// Called last on a worker thread, with nothing left to destroy on its stack.
void EndThreadReleasingCode(CodeHold hold);

// UTC calendar fields of a time value (seconds since 1970-01-01 UTC).
struct UtcFields {
  int Year;    // e.g. 2025
  int Month;   // 0 to 11
  int Day;     // 1 to 31
  int Hour;
  int Minute;
  int Second;
};
bool ToUtcFields(std::int64_t seconds, UtcFields* out);
// The system clock, seconds since 1970-01-01 00:00:00 UTC.
std::int64_t NowSeconds();

}  // namespace port

#endif  // FTPBRIDGE_PORT_PORT_H_
