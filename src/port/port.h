// The platform layer: the only place that talks to the operating system's
// sockets, files, clock and error texts. One interface, one implementation
// file per platform (port_posix.cpp, port_win32.cpp).
#ifndef FTPBRIDGE_PORT_PORT_H_
#define FTPBRIDGE_PORT_PORT_H_

#include <cstdint>
#include <cstddef>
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
// What SocketTryReceive gives when nothing has arrived.
inline constexpr int kWouldBlock = -2;
// Takes what has arrived without waiting: the count, 0 when the peer closed,
// kWouldBlock when nothing is there yet, -1 on failure.
int SocketTryReceive(SocketHandle s, void* buffer, int length);
int SocketGetSockName(SocketHandle s, SocketAddress* local);
// Ends the sending direction only (shutdown for writing).
int SocketShutdownSend(SocketHandle s);
// Bytes sent but not yet acknowledged by the peer (0 where the platform
// does not tell).
int SocketUnsentBytes(SocketHandle s);
// The socket's pending error (0 for none), taken from it.
int SocketPendingError(SocketHandle s);

// Waits up to timeout_ms (0: just look) for the socket to become readable
// (a hang-up or an error counts as readable) or writable. 1 ready, 0 time
// out, -1 failure. An interrupted wait goes on for the time that remains.
int WaitReadable(SocketHandle s, int timeout_ms);
int WaitWritable(SocketHandle s, int timeout_ms);

// Resolves a host name or numeric address (IPv4, or IPv6 with or without
// brackets) to every address it has, in the system's preferred order, each
// with the given port (host byte order). IPv4-mapped IPv6 addresses come out
// as IPv4. 0 on success, else the resolver's code. An empty name fails.
int ResolveAll(const char* host, std::uint16_t port, std::vector<SocketAddress>* addresses);
// Host name of an address; 0 on success.
int ReverseLookup(const SocketAddress& address, std::string* name);

std::uint16_t HostToNetwork16(std::uint16_t v);
std::uint16_t NetworkToHost16(std::uint16_t v);
std::uint32_t HostToNetwork32(std::uint32_t v);
std::uint32_t NetworkToHost32(std::uint32_t v);

// The system's message text for a system error code as one line of UTF-8
// (no line end), empty when the system has none.
std::string SystemErrorText(std::uint32_t code);

// What a socket error code (LastSocketError) tells the layers above.
enum class SocketErrorClass { Other, TimedOut, Refused, ClosedByPeer };
SocketErrorClass ClassifySocketError(int code);
// The common socket errors in a user's words ("connection reset by the
// server"); empty for the others.
const char* SocketErrorWords(int code);

// Local files. OpenFile never lets the stream inherit into child processes
// and does not deny other openers access. Seek and Tell are 64-bit.
std::FILE* OpenFile(const char* name, const char* mode);
int SeekFile(std::FILE* f, std::int64_t offset, int whence);
std::int64_t TellFile(std::FILE* f);

// Local transfer files, through the platform's own calls (no stdio buffer in
// between): a descriptor here, a HANDLE on Windows.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;
enum class FileAccess {
  Read,      // existing file, from its start
  Append,    // created when missing; every write goes to its end
  Truncate,  // created when missing, emptied when present
};
enum class FileKind { Regular, CharacterDevice, Directory, Other };
// Never blocks (a FIFO nobody has opened at its other end opens at once or
// fails), never inherits into child processes, denies other openers
// nothing. kNoFile on failure, with the reason in LastSystemError(). On
// Windows a name that is valid UTF-8 and not plain ASCII is opened as UTF-16,
// any other name through the ANSI code page (NameIsUtf8).
FileHandle FileOpen(const char* name, FileAccess access);
// What the open handle names.
FileKind FileKindOf(FileHandle f);
// 0, or -1 when the close failed.
int FileClose(FileHandle f);
// One read of at most length bytes: the count, 0 at the end, -1 on failure.
std::int64_t FileRead(FileHandle f, void* buffer, std::size_t length);
// Writes all length bytes: length, or fewer when a write failed (with the
// reason in LastSystemError()).
std::size_t FileWrite(FileHandle f, const void* data, std::size_t length);
// 64-bit positioning (SEEK_SET, SEEK_CUR, SEEK_END): the new position, or -1.
std::int64_t FileSeek(FileHandle f, std::int64_t offset, int whence);
// Removes a local file; cuts one back to its first size bytes. The name
// follows FileOpen's rule. False when it could not be done.
bool FileRemove(const char* name);
bool FileCutTo(const char* name, std::int64_t size);
// The platform's code for "not a file of the kind this transfer needs" of
// a kind (a folder, a pipe, a device), given to LastSystemError users.
int NotAFileError(FileKind kind);

// A local name the Windows port opens as UTF-16: valid UTF-8 (shortest
// forms, no surrogates, at most U+10FFFF) holding at least one byte above
// 0x7F. Every other name keeps the ANSI code page, as before.
bool NameIsUtf8(const char* name);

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
  int Year;   // e.g. 2025
  int Month;  // 0 to 11
  int Day;    // 1 to 31
  int Hour;
  int Minute;
  int Second;
};
bool ToUtcFields(std::int64_t seconds, UtcFields* out);
// The system clock, seconds since 1970-01-01 00:00:00 UTC.
std::int64_t NowSeconds();

}  // namespace port

#endif  // FTPBRIDGE_PORT_PORT_H_
