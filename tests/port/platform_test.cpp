// The platform layer on the platform it is built for: the points where the
// two implementations differ from the system's defaults (inheritance, 64-bit
// file offsets, error codes and texts, the calendar).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "port/port.h"
#include "support/Files.h"

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#include <io.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// Both branches define the same names, so the tests below compare with the platform's own codes
// without an #ifdef of their own.
constexpr int kRefused = WSAECONNREFUSED;
constexpr int kReset = WSAECONNRESET;

void CloseAbortively(std::uint64_t handle) {
  // Linger switched on with a time of zero makes the close drop the connection with a reset. A
  // plain close would send an orderly end, which the peer reads as 0 bytes.
  linger l{1, 0};
  setsockopt(static_cast<SOCKET>(handle), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l),
             sizeof l);
  closesocket(static_cast<SOCKET>(handle));
}

bool Inheritable(std::uint64_t handle) {
  DWORD flags = 0;
  EXPECT_NE(GetHandleInformation(reinterpret_cast<HANDLE>(handle), &flags), 0);
  return (flags & HANDLE_FLAG_INHERIT) != 0;
}
// A FILE wraps a C runtime descriptor, which in turn wraps the system handle that carries the
// inherit flag, hence the two steps down.
bool Inheritable(std::FILE* f) {
  return Inheritable(static_cast<std::uint64_t>(_get_osfhandle(_fileno(f))));
}
#else
constexpr int kRefused = ECONNREFUSED;
constexpr int kReset = ECONNRESET;

void CloseAbortively(std::uint64_t handle) {
  // On with zero seconds: close then resets the connection instead of ending it in order.
  linger l{1, 0};
  setsockopt(static_cast<int>(handle), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(static_cast<int>(handle));
}

// The flag has the opposite sense to the Windows one: FD_CLOEXEC set means the descriptor is
// closed on exec, so a clear bit is what makes it inheritable. If fcntl fails, the -1 has every
// bit set and the result is false, so the check on flags is what reports the failure.
bool Inheritable(std::uint64_t handle) {
  int flags = fcntl(static_cast<int>(handle), F_GETFD);
  EXPECT_GE(flags, 0);
  return (flags & FD_CLOEXEC) == 0;
}
bool Inheritable(std::FILE* f) { return Inheritable(fileno(f)); }
#endif

constexpr std::uint32_t kLoopback = 0x7f000001;

port::SocketAddress Loopback(std::uint16_t port_number) {
  return port::Ipv4Address(kLoopback, port_number);
}

// A file in the current directory, removed at the end.
struct ScratchFile {
  std::string Name;
  // Removes what an aborted run may have left, so a test starts without the file. Removing a file
  // that is not there only returns an error, which is ignored.
  explicit ScratchFile(std::string name) : Name(std::move(name)) { std::remove(Name.c_str()); }
  ~ScratchFile() { std::remove(Name.c_str()); }
  std::string Content() const { return ftptest::ReadFile(Name); }
};

// A listener, a connection to it and the accepted end.
struct Connected {
  port::SocketHandle Listener = port::SocketOpen(port::AddressFamily::Ipv4, 1);
  port::SocketHandle Client = port::SocketOpen(port::AddressFamily::Ipv4, 1);
  // Stays invalid if a step of the constructor fails, so a test must check it before it uses the
  // connection.
  port::SocketHandle Accepted = port::kInvalidSocket;
  port::SocketAddress Peer{};

  // Binding to port 0 lets the system choose a free port, which SocketGetSockName then reads back
  // for the client. The listener must be listening before the connect. The system completes the
  // connection from its backlog, so connect and accept can follow each other on one thread.
  Connected() {
    port::SocketAddress local{};
    if (port::SocketBind(Listener, Loopback(0)) != 0 || port::SocketListen(Listener, 5) != 0 ||
        port::SocketGetSockName(Listener, &local) != 0 ||
        port::SocketConnect(Client, Loopback(port::PortOf(local)), 1000) != 0) {
      return;
    }
    Accepted = port::SocketAccept(Listener, &Peer);
  }
  // Closes whatever is still marked valid. A test that closes one of the sockets itself must set
  // the member to kInvalidSocket, or the handle is closed twice.
  ~Connected() {
    for (port::SocketHandle s : {Listener, Client, Accepted}) {
      if (s != port::kInvalidSocket) port::SocketClose(s);
    }
  }
};

TEST(PlatformSockets, ListenerConnectionAndAcceptedSocketAreNotInherited) {
  Connected c;
  ASSERT_NE(c.Accepted, port::kInvalidSocket);
  EXPECT_EQ(port::NumericHostOf(c.Peer), "127.0.0.1");
  for (port::SocketHandle s : {c.Listener, c.Client, c.Accepted}) {
    EXPECT_NE(s, 0u);
    EXPECT_FALSE(Inheritable(s)) << s;
  }
}

// A reset must not read as the peer's orderly end of the data.
TEST(PlatformSockets, ResetConnectionFailsTheReceive) {
  Connected c;
  ASSERT_NE(c.Accepted, port::kInvalidSocket);
  CloseAbortively(c.Accepted);
  c.Accepted = port::kInvalidSocket;
  char buffer[16];
  // A reset makes the socket readable, so this waits until it has arrived; the receive then meets
  // the error and not a connection that is merely quiet.
  ASSERT_EQ(port::WaitReadable(c.Client, 2000), 1);
  EXPECT_EQ(port::SocketReceive(c.Client, buffer, sizeof buffer), -1);
  // Read straight after the failed call, as a later socket call may replace the code.
  EXPECT_EQ(port::LastSocketError(), kReset);
}

TEST(PlatformSockets, RefusedConnectLeavesThePlatformCode) {
  // Serves only to obtain a port number on which nothing listens. It is closed before the connect,
  // and its number lives on in bound.
  port::SocketHandle probe = port::SocketOpen(port::AddressFamily::Ipv4, 1);
  ASSERT_NE(probe, port::kInvalidSocket);
  ASSERT_EQ(port::SocketBind(probe, Loopback(0)), 0);
  port::SocketAddress bound{};
  ASSERT_EQ(port::SocketGetSockName(probe, &bound), 0);
  port::SocketClose(probe);  // bound, never listening: the port refuses

  port::SocketHandle s = port::SocketOpen(port::AddressFamily::Ipv4, 1);
  ASSERT_NE(s, port::kInvalidSocket);
  EXPECT_EQ(port::SocketConnect(s, Loopback(port::PortOf(bound)), 1000), -1);
  EXPECT_EQ(port::LastSocketError(), kRefused);
  port::SocketClose(s);
}

// Every address of a name comes back, each family as it is; localhost is
// loopback in whatever family the system lists first.
TEST(PlatformSockets, ResolvesNamesAndNumericAddresses) {
  struct Case {
    const char* Host;
    bool Resolves;
    // Empty when the text depends on the system, as for localhost; the loop over the found
    // addresses then checks just that they are loopback.
    std::string Numeric;
  };
  for (const Case& c : {Case{"127.0.0.2", true, "127.0.0.2"}, Case{"::1", true, "::1"},
                        Case{"localhost", true, ""}, Case{"", false, ""}}) {
    std::vector<port::SocketAddress> found;
    int r = port::ResolveAll(c.Host, 21, &found);
    EXPECT_EQ(r == 0, c.Resolves) << c.Host << ": " << r;
    if (!c.Resolves) continue;
    ASSERT_FALSE(found.empty()) << c.Host;
    if (!c.Numeric.empty()) {
      EXPECT_EQ(port::NumericHostOf(found[0]), c.Numeric);
    }
    for (const port::SocketAddress& a : found) {
      EXPECT_EQ(port::PortOf(a), 21) << c.Host;
      const std::string text = port::NumericHostOf(a);
      EXPECT_TRUE(text == "::1" || text.rfind("127.", 0) == 0) << c.Host << " " << text;
    }
  }
}

TEST(PlatformSockets, MappedAddressIsTheSameHostAsItsIpv4) {
  std::vector<port::SocketAddress> mapped, plain, six;
  ASSERT_EQ(port::ResolveAll("::ffff:127.0.0.1", 21, &mapped), 0);
  ASSERT_EQ(port::ResolveAll("127.0.0.1", 2121, &plain), 0);
  ASSERT_EQ(port::ResolveAll("::1", 21, &six), 0);
  EXPECT_EQ(port::FamilyOf(mapped[0]), port::AddressFamily::Ipv4);
  EXPECT_TRUE(port::SameHost(mapped[0], plain[0]));
  EXPECT_FALSE(port::SameHost(six[0], plain[0]));
  EXPECT_EQ(port::FamilyOf(six[0]), port::AddressFamily::Ipv6);
}

TEST(PlatformFiles, SeekAndTellGoPast4GiB) {
  ScratchFile file("platform_test_large.bin");
  // 5368709127, past the range of signed and unsigned 32-bit offsets. Cut to 32 bits it would
  // become 1073741831, so a narrowed offset shows up in TellFile.
  const std::int64_t beyond = (std::int64_t{5} << 30) + 7;  // 5 GiB + 7
  std::FILE* f = port::OpenFile(file.Name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(Inheritable(f));
  // Seeking past the end does not lengthen the file; the one byte written afterwards does, to
  // beyond + 1 bytes.
  ASSERT_EQ(port::SeekFile(f, beyond, SEEK_SET), 0);
  EXPECT_EQ(port::TellFile(f), beyond);
  ASSERT_EQ(std::fputc('x', f), 'x');
  EXPECT_EQ(port::TellFile(f), beyond + 1);
  std::fclose(f);

  f = port::OpenFile(file.Name.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // The end gives the length as stored on disk, independent of the position the writer kept. One
  // step back from it, a negative offset from the current position, must land on the x.
  ASSERT_EQ(port::SeekFile(f, 0, SEEK_END), 0);
  EXPECT_EQ(port::TellFile(f), beyond + 1);
  ASSERT_EQ(port::SeekFile(f, -1, SEEK_CUR), 0);
  EXPECT_EQ(std::fgetc(f), 'x');
  std::fclose(f);
}

TEST(PlatformFiles, OpenFileLeavesTheFileOpenToOthers) {
  ScratchFile file("platform_test_shared.txt");
  // Kept open while the second fopen runs. On Windows the sharing mode of the first open decides
  // whether that one succeeds.
  std::FILE* writer = port::OpenFile(file.Name.c_str(), "wb");
  ASSERT_NE(writer, nullptr);
  std::fputs("shared", writer);
  std::fflush(writer);
  std::FILE* reader = std::fopen(file.Name.c_str(), "rb");
  EXPECT_NE(reader, nullptr);
  if (reader != nullptr) std::fclose(reader);
  std::fclose(writer);
  EXPECT_EQ(file.Content(), "shared");
}

TEST(PlatformFiles, ReplaceFileContentReplacesAllOfIt) {
  ScratchFile file("platform_test_replace.txt");
  // The 25 bytes are followed by 5, so a write over the old content without truncation would leave
  // a tail of 20. A length of 0 must empty the file and still count as success, while a folder
  // that does not exist gives false.
  ASSERT_TRUE(port::ReplaceFileContent(file.Name.c_str(), "a much longer first entry", 25));
  ASSERT_TRUE(port::ReplaceFileContent(file.Name.c_str(), "login", 5));
  EXPECT_EQ(file.Content(), "login");
  ASSERT_TRUE(port::ReplaceFileContent(file.Name.c_str(), "", 0));
  EXPECT_EQ(file.Content(), "");
  EXPECT_FALSE(port::ReplaceFileContent("no_such_folder/ftp_err", "x", 1));
}

TEST(PlatformErrors, SystemErrorTextIsOneLineOrEmpty) {
  // 2 is "file not found" on both platforms (ENOENT, ERROR_FILE_NOT_FOUND).
  std::string known = port::SystemErrorText(2);
  // Has to stop the test when empty, because back() on an empty string is undefined.
  ASSERT_FALSE(known.empty());
  // The explicit length of 3 puts the NUL among the characters searched for. Windows ends its
  // message texts with a line break, which must be gone here.
  EXPECT_EQ(known.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << known;
  EXPECT_NE(known.back(), ' ');
  // An unknown code gives no text at all, not a filler such as the "Unknown error" of glibc.
  EXPECT_EQ(port::SystemErrorText(987654), "");
}

TEST(PlatformErrors, CommonSocketErrorsHaveWordsAndAClass) {
  EXPECT_STREQ(port::SocketErrorWords(kReset), "connection reset by the server");
  EXPECT_STREQ(port::SocketErrorWords(kRefused), "connection refused");
  EXPECT_STREQ(port::SocketErrorWords(port::kTimedOutError), "timed out");
  // EXPECT_STREQ tells a null pointer from an empty string, so an unknown code must yield "" and
  // callers can print the result as it is.
  EXPECT_STREQ(port::SocketErrorWords(987654), "");
  EXPECT_EQ(port::ClassifySocketError(kReset), port::SocketErrorClass::ClosedByPeer);
  EXPECT_EQ(port::ClassifySocketError(kRefused), port::SocketErrorClass::Refused);
  EXPECT_EQ(port::ClassifySocketError(port::kTimedOutError), port::SocketErrorClass::TimedOut);
  EXPECT_EQ(port::ClassifySocketError(987654), port::SocketErrorClass::Other);
}

TEST(PlatformClock, UtcFieldsFollowTheGregorianCalendar) {
  struct Case {
    std::int64_t Seconds;
    // Month counts from 0 as in struct tm, while Year is the full year: {2000, 1, 29, ...} is 29
    // February 2000.
    port::UtcFields Fields;
  };
  // The row for -1 needs division that rounds down: it is the last second of the day before the
  // epoch, where rounding toward zero would give day 0.
  const Case cases[] = {
      {0, {1970, 0, 1, 0, 0, 0}},
      {-1, {1969, 11, 31, 23, 59, 59}},
      {951825599, {2000, 1, 29, 11, 59, 59}},   // a leap day
      {2147483648LL, {2038, 0, 19, 3, 14, 8}},  // past 32 bits
      {4107542400LL, {2100, 2, 1, 0, 0, 0}},    // 2100 is no leap year
  };
  for (const Case& c : cases) {
    port::UtcFields f{};
    ASSERT_TRUE(port::ToUtcFields(c.Seconds, &f)) << c.Seconds;
    // Compared as vectors, so that a mismatch prints all six fields together.
    EXPECT_EQ((std::vector<int>{f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second}),
              (std::vector<int>{c.Fields.Year, c.Fields.Month, c.Fields.Day, c.Fields.Hour,
                                c.Fields.Minute, c.Fields.Second}))
        << c.Seconds;
  }
  // A count from system start instead of from 1970 would stay far below this bound.
  EXPECT_GT(port::NowSeconds(), 1700000000);
}

}  // namespace
