/*
 * Implements the platform layer on Linux with sockets, poll, file descriptors and errno. Socket
 * handles are descriptors widened to 64 bits: OpenSocket and SocketAccept pass new ones through
 * AvoidZero and FromFd, and the other socket calls turn them back with ToFd. Errors stay in errno,
 * where LastSocketError and LastSystemError read them, so several functions save it around their
 * cleanup. SocketConnect waits through WaitWritable, which comes back to WaitOnce here.
 */
#include "port/port.h"
#include "port/port_internal.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <linux/sockios.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace port {

const int kInterruptedError = EINTR;
const int kTimedOutError = ETIMEDOUT;

namespace {

// Offsets and sizes are cast from 64 bits to off_t below; a narrower off_t would cut them.
static_assert(sizeof(off_t) == 8, "64-bit file offsets");

// kInvalidSocket, all bits set, turns into -1, which is no descriptor.
int ToFd(SocketHandle s) { return static_cast<int>(s); }

// 0 means "no socket" to the engine: a descriptor 0 (stdin was closed by the
// host) is moved to a higher number.
int AvoidZero(int fd) {
  if (fd != 0) return fd;
  // Takes the lowest free descriptor from 3 up, so 1 and 2 are not used either. The duplicate
  // keeps the socket open when 0 is closed; if there is none, moved is -1 and FromFd makes it
  // kInvalidSocket.
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  // The close may overwrite the error that fcntl left.
  int saved = errno;
  close(fd);
  errno = saved;
  return moved;
}

SocketHandle FromFd(int fd) { return fd < 0 ? kInvalidSocket : static_cast<SocketHandle>(fd); }

}  // namespace

int LastSocketError() { return errno; }
int LastSystemError() { return errno; }

namespace internal {

bool StartSockets() { return true; }

SocketHandle OpenSocket(int platform_family, int type) {
  // Setting close-on-exec at creation leaves no gap in which another thread's fork and exec could
  // inherit the socket.
  int fd = socket(platform_family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return kInvalidSocket;
  return FromFd(AvoidZero(fd));
}

int WaitOnce(SocketHandle s, bool for_reading, int timeout_ms) {
  pollfd p{};
  p.fd = ToFd(s);
  p.events = for_reading ? POLLIN : POLLOUT;
  int r = poll(&p, 1, timeout_ms);
  // poll also returns 1 for a hang-up or an error, which it reports unasked; the next call on the
  // socket then meets it. An interrupted poll gives -1 with EINTR, and the waiting loop above this
  // layer's WaitOnce repeats it.
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace internal

int SocketClose(SocketHandle s) { return close(ToFd(s)); }

int SocketCloseAbortive(SocketHandle s) {
  // Lingering switched on with a time of 0 is what makes close send the reset.
  const linger at_once{1, 0};
  setsockopt(ToFd(s), SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
  return close(ToFd(s));
}

namespace {

// Changes O_NONBLOCK alone and keeps the other status flags.
bool SetBlocking(int fd, bool blocking) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

}  // namespace

// The socket is non-blocking for the connect only, so the wait for the
// connection is bounded; it is left blocking as it was.
int SocketConnect(SocketHandle s, const SocketAddress& peer, int timeout_ms) {
  const int fd = ToFd(s);
  if (!SetBlocking(fd, false)) return -1;
  int r = connect(fd, reinterpret_cast<const sockaddr*>(peer.Bytes),
                  static_cast<socklen_t>(peer.Length));
  int error = r == 0 ? 0 : errno;
  // After EINTR the connection is still being made in the background, just as after EINPROGRESS.
  // Calling connect again would fail with EALREADY, so both cases wait.
  if (error == EINPROGRESS || error == EINTR) {
    int ready = WaitWritable(s, timeout_ms);
    if (ready == 0) {
      error = ETIMEDOUT;
    } else if (ready < 0) {
      error = errno;
    } else {
      // Writable says only that the attempt has ended. SO_ERROR tells how: 0 when connected, else
      // a code such as ECONNREFUSED, written straight into error.
      socklen_t len = sizeof error;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
    }
  }
  // This may change errno, so the outcome is kept in error and put back below.
  SetBlocking(fd, true);
  if (error == 0) return 0;
  errno = error;
  return -1;
}

int SocketBind(SocketHandle s, const SocketAddress& local) {
  return bind(ToFd(s), reinterpret_cast<const sockaddr*>(local.Bytes),
              static_cast<socklen_t>(local.Length));
}

int SocketListen(SocketHandle s, int backlog) { return listen(ToFd(s), backlog); }

SocketHandle SocketAccept(SocketHandle s, SocketAddress* peer) {
  // Goes in as the room for an address, 28 bytes, and comes out as the length used: 16 for IPv4,
  // 28 for IPv6.
  socklen_t len = sizeof peer->Bytes;
  int fd = accept4(ToFd(s), reinterpret_cast<sockaddr*>(peer->Bytes), &len, SOCK_CLOEXEC);
  // An interrupted accept is not repeated here; it fails with kInterruptedError.
  if (fd < 0) return kInvalidSocket;
  peer->Length = static_cast<std::int32_t>(len);
  return FromFd(AvoidZero(fd));
}

// Takes only what fits now: a blocking send would wait, without any time
// limit, for a peer that stopped reading. Nothing fitting gives 0, and the
// caller waits for writability again.
int SocketSend(SocketHandle s, const void* data, int length) {
  for (;;) {
    // MSG_NOSIGNAL turns a send on a closed connection into a plain EPIPE error. MSG_DONTWAIT
    // applies to this call alone, so the socket itself stays blocking.
    ssize_t r = send(ToFd(s), data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r >= 0) return static_cast<int>(r);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    // An interrupted send took nothing, so the same bytes are offered again.
    if (errno != EINTR) return -1;
  }
}

int SocketReceive(SocketHandle s, void* buffer, int length) {
  for (;;) {
    ssize_t r = recv(ToFd(s), buffer, static_cast<size_t>(length), 0);
    // Only an interruption repeats the call. No time limit is set here; a caller that needs one
    // uses WaitReadable first.
    if (r >= 0 || errno != EINTR) return static_cast<int>(r);
  }
}

int SocketTryReceive(SocketHandle s, void* buffer, int length) {
  for (;;) {
    ssize_t r = recv(ToFd(s), buffer, static_cast<size_t>(length), MSG_DONTWAIT);
    if (r >= 0) return static_cast<int>(r);
    // Kept apart from 0, which means that the peer closed.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kWouldBlock;
    if (errno != EINTR) return -1;
  }
}

int SocketShutdownSend(SocketHandle s) { return shutdown(ToFd(s), SHUT_WR); }

int SocketUnsentBytes(SocketHandle s) {
  int queued = 0;
  // A failed query gives 0 too, so 0 does not prove that everything was acknowledged.
  return ioctl(ToFd(s), SIOCOUTQ, &queued) == 0 ? queued : 0;
}

int SocketPendingError(SocketHandle s) {
  int error = 0;
  socklen_t length = sizeof error;
  // Reading SO_ERROR clears it, so the code must be kept by whoever asks first. When the query
  // itself fails, its own error is returned.
  if (getsockopt(ToFd(s), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

int SocketGetSockName(SocketHandle s, SocketAddress* local) {
  socklen_t len = sizeof local->Bytes;
  if (getsockname(ToFd(s), reinterpret_cast<sockaddr*>(local->Bytes), &len) != 0) {
    return -1;
  }
  local->Length = static_cast<std::int32_t>(len);
  return 0;
}

std::uint16_t HostToNetwork16(std::uint16_t v) { return htons(v); }
std::uint16_t NetworkToHost16(std::uint16_t v) { return ntohs(v); }
std::uint32_t HostToNetwork32(std::uint32_t v) { return htonl(v); }
std::uint32_t NetworkToHost32(std::uint32_t v) { return ntohl(v); }

std::string SystemErrorText(std::uint32_t code) {
  char buffer[256] = {};
  // The GNU strerror_r gives a pointer that may or may not be the buffer.
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  // glibc answers an unknown code with "Unknown error" and the number; 13 is the length of that
  // prefix, and such a text counts as no message.
  if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0) {
    return std::string();
  }
  return std::string(text);
}

namespace {

// Searched by code. A code missing here is also classed as Other, but has empty words.
constexpr internal::SocketErrorEntry kSocketErrors[] = {
    {ECONNRESET, SocketErrorClass::ClosedByPeer, "connection reset by the server"},
    {EPIPE, SocketErrorClass::ClosedByPeer, "connection closed by the server"},
    {ECONNABORTED, SocketErrorClass::ClosedByPeer, "connection aborted"},
    {ENOTCONN, SocketErrorClass::ClosedByPeer, "not connected"},
    {ECONNREFUSED, SocketErrorClass::Refused, "connection refused"},
    {ETIMEDOUT, SocketErrorClass::TimedOut, "timed out"},
    {ENETUNREACH, SocketErrorClass::Other, "network unreachable"},
    {EHOSTUNREACH, SocketErrorClass::Other, "host unreachable"},
    {ENETDOWN, SocketErrorClass::Other, "network down"},
    {ENETRESET, SocketErrorClass::Other, "connection reset by the network"},
    {EADDRINUSE, SocketErrorClass::Other, "address in use"},
    {EADDRNOTAVAIL, SocketErrorClass::Other, "address not available"},
    {EAFNOSUPPORT, SocketErrorClass::Other, "address family not supported"},
    {EACCES, SocketErrorClass::Other, "permission denied"},
    {EPERM, SocketErrorClass::Other, "permission denied"},
    {EMFILE, SocketErrorClass::Other, "too many open files"},
    {ENOBUFS, SocketErrorClass::Other, "out of buffer space"},
    {ENOMEM, SocketErrorClass::Other, "out of memory"},
};

}  // namespace

std::span<const internal::SocketErrorEntry> internal::SocketErrors() { return kSocketErrors; }

std::FILE* OpenFile(const char* name, const char* mode) {
  std::string m(mode);
  m += 'e';  // close-on-exec
  return std::fopen(name, m.c_str());
}

int SeekFile(std::FILE* f, std::int64_t offset, int whence) {
  return fseeko(f, static_cast<off_t>(offset), whence);
}

std::int64_t TellFile(std::FILE* f) { return ftello(f); }

bool FileRemove(const char* name) { return ::unlink(name) == 0; }

bool FileCutTo(const char* name, std::int64_t size) {
  // A negative size fails without touching the file; a size beyond its end extends it with zero
  // bytes, as truncate does.
  return size >= 0 && ::truncate(name, static_cast<off_t>(size)) == 0;
}

FileHandle FileOpen(const char* name, FileAccess access) {
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (access) {
    case FileAccess::Read: flags |= O_RDONLY; break;
    // With O_APPEND a write goes to the end even after FileSeek has moved the position.
    case FileAccess::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    case FileAccess::Truncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
  }
  int fd;
  // The umask narrows the 0666 of a new file.
  while ((fd = open(name, flags, 0666)) < 0 && errno == EINTR) {
  }
  if (fd < 0) return kNoFile;
  // Opened without blocking so that a FIFO cannot hang the open; what is
  // read or written afterwards is read or written in the ordinary way.
  const int status = fcntl(fd, F_GETFL);
  // Starting from the current flags keeps O_APPEND in force.
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return kNoFile;
  }
  return fd;
}

FileKind FileKindOf(FileHandle f) {
  struct stat st {};
  // Asks about the descriptor, not the name, so the answer holds for the opened file even if the
  // name has since been given to another.
  if (fstat(static_cast<int>(f), &st) != 0) return FileKind::Other;
  if (S_ISREG(st.st_mode)) return FileKind::Regular;
  if (S_ISCHR(st.st_mode)) return FileKind::CharacterDevice;
  if (S_ISDIR(st.st_mode)) return FileKind::Directory;
  return FileKind::Other;
}

int FileClose(FileHandle f) {
  // Linux closes the descriptor even when close reports EINTR: no retry.
  return close(static_cast<int>(f)) == 0 ? 0 : -1;
}

std::int64_t FileRead(FileHandle f, void* buffer, std::size_t length) {
  for (;;) {
    ssize_t r = read(static_cast<int>(f), buffer, length);
    // A count below length is returned as it is; only 0 means the end.
    if (r >= 0 || errno != EINTR) return r;
  }
}

std::size_t FileWrite(FileHandle f, const void* data, std::size_t length) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  // One write may take less than asked: if 4 of 10 bytes go, the next turn offers 6 from p + 4.
  while (done < length) {
    ssize_t w = write(static_cast<int>(f), p + done, length - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A write that takes nothing sets no error. ENOSPC supplies a reason, and leaving the loop
    // keeps it from spinning.
    if (w == 0) {
      errno = ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  return done;
}

std::int64_t FileSeek(FileHandle f, std::int64_t offset, int whence) {
  return lseek(static_cast<int>(f), static_cast<off_t>(offset), whence);
}

int NotAFileError(FileKind kind) {
  switch (kind) {
    case FileKind::Directory: return EISDIR;
    case FileKind::CharacterDevice: return ENODEV;
    // Covers FIFOs and sockets, which FileKindOf reports as Other.
    default: return ESPIPE;
  }
}

bool ReplaceFileContent(const char* name, const void* data, std::size_t size) {
  // Not truncated before the checks: whatever the name is, nothing of it
  // changes unless it is a regular file of its own. O_NONBLOCK keeps a FIFO
  // without a reader from holding the call.
  int fd = open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return false;
  struct stat info {};
  // The checks look at the open descriptor, so the file tested is the file written. The ftruncate
  // stands last because the chain stops at the first failure, leaving a refused file's content as
  // it was.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
      ftruncate(fd, 0) != 0) {
    close(fd);
    return false;
  }
  const char* p = static_cast<const char*>(data);
  bool ok = true;
  while (size > 0) {
    ssize_t w = write(fd, p, size);
    if (w < 0) {
      if (errno == EINTR) continue;
      // The old content is already gone here, so the file may be left empty or partly written.
      ok = false;
      break;
    }
    p += w;
    size -= static_cast<std::size_t>(w);
  }
  // close can report a write error that write did not, so it counts as a failure.
  if (close(fd) != 0) ok = false;
  return ok;
}

void SleepMilliseconds(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace port
