/*
 * Plays the server side of FTP conversations that a test writes down as steps, and collects
 * everything that departs from them. The public methods append steps to the last script while the
 * server already runs; an acceptor thread gives each control connection a player thread, which
 * takes the steps of its script in order and waits when it has caught up with the test. All
 * threads share one ServerState under a single mutex, and its condition variable announces new
 * steps, sealed scripts, finished players and the stop. Finish() seals the scripts, waits for the
 * players and tells whether the failure list stayed empty. Destruction stops and joins every
 * thread before it closes the sockets they poll.
 */
#include "support/ScriptedServer.h"
#include "support/TlsRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>

namespace ftptest {
namespace {

using Clock = std::chrono::steady_clock;

// What a step does when Connection::Do() plays it. Reply and Raw both queue Send. DataOpen,
// DataSend, DataRepeat, DataHold, DataReceive and DataStartTls open the data connection themselves
// when it is not open yet; the other data kinds work with what is there.
enum class Kind {
  Expect,
  ExpectPrefix,
  ExpectAny,
  ExpectClose,
  ExpectSilence,
  ExpectBytes,
  Send,
  Pieces,
  Flood,
  Pause,
  Close,
  Pasv,
  Epsv,
  Port,
  DataOpen,
  DataSend,
  DataRepeat,
  DataHold,
  DataClose,
  DataReset,
  DataReceive,
  DataNoConnection,
  StartTls,
  DataStartTls,
};

// One queued action. The fields are shared between the kinds, so their meaning depends on What,
// and a new kind has to be handled in both Describe() and Connection::Do().
struct Step {
  Kind What;
  // The line or prefix to match, the bytes to send, the address announced for PASV, the reply to
  // EPSV, or the local address to connect from after PORT.
  std::string Text;
  std::vector<std::string> Parts;
  // A pause, a time to watch for silence or for a data connection, or the trickle time handed to a
  // TLS relay.
  int Ms = 0;
  // Bytes in total for Flood, bytes per piece for DataSend (0 sends all in one piece), copies of
  // the unit for DataRepeat.
  std::size_t Count = 0;
};

struct Script {
  // Deques: a player reads a step in place while the test appends more.
  std::deque<Step> Steps;
  // No more steps will be added.
  bool Sealed = false;
};

// The wording has to fit after "while" and "time-out" in the failure messages, as in: got "NOOP"
// while expecting "PWD".
std::string Describe(const Step& step) {
  switch (step.What) {
    case Kind::Expect: return "expecting \"" + step.Text + "\"";
    case Kind::ExpectPrefix: return "expecting a line starting \"" + step.Text + "\"";
    case Kind::ExpectAny: return "expecting any line";
    case Kind::ExpectClose: return "expecting the client to close";
    case Kind::ExpectSilence: return "expecting silence";
    case Kind::ExpectBytes: return "expecting bytes";
    case Kind::Send: return "sending a reply";
    case Kind::Pieces: return "sending a reply in pieces";
    case Kind::Flood: return "flooding";
    case Kind::Pause: return "pausing";
    case Kind::Close: return "closing";
    case Kind::Pasv: return "expecting EPSV or PASV";
    case Kind::Epsv: return "expecting EPSV";
    case Kind::Port: return "expecting PORT or EPRT";
    case Kind::DataOpen: return "opening the data connection";
    case Kind::DataSend: return "sending data";
    case Kind::DataRepeat: return "sending repeated data";
    case Kind::DataHold: return "holding the data connection";
    case Kind::DataClose: return "closing the data connection";
    case Kind::DataReset: return "resetting the data connection";
    case Kind::DataReceive: return "receiving data";
    case Kind::DataNoConnection: return "expecting no data connection";
    case Kind::StartTls: return "starting TLS on the control connection";
    case Kind::DataStartTls: return "starting TLS on the data connection";
  }
  return "?";
}

// Setting the descriptor to -1 makes a second call do nothing. Without it a later close could hit
// a number the system has since given to another thread's socket.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A socket address of either family from its numeric text.
struct Address {
  // Large enough for an address of either family; Length holds the size that the socket calls
  // expect for the family in use.
  sockaddr_storage Storage{};
  socklen_t Length = 0;
  sockaddr* Raw() { return reinterpret_cast<sockaddr*>(&Storage); }
  const sockaddr* Raw() const { return reinterpret_cast<const sockaddr*>(&Storage); }
  int Family() const { return Storage.ss_family; }
  // In host byte order. Any family other than AF_INET6 is read as IPv4.
  std::uint16_t Port() const {
    return Family() == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6*>(&Storage)->sin6_port)
                                : ntohs(reinterpret_cast<const sockaddr_in*>(&Storage)->sin_port);
  }
};

// Takes any numeric address, not just loopback ones: the host of a PORT or EPRT command comes
// through here too. A colon in the text selects IPv6.
Address Loopback(const std::string& numeric, std::uint16_t port) {
  Address a;
  if (numeric.find(':') != std::string::npos) {
    auto* six = reinterpret_cast<sockaddr_in6*>(&a.Storage);
    six->sin6_family = AF_INET6;
    six->sin6_port = htons(port);
    ::inet_pton(AF_INET6, numeric.c_str(), &six->sin6_addr);
    a.Length = sizeof *six;
  } else {
    auto* four = reinterpret_cast<sockaddr_in*>(&a.Storage);
    four->sin_family = AF_INET;
    four->sin_port = htons(port);
    ::inet_pton(AF_INET, numeric.c_str(), &four->sin_addr);
    a.Length = sizeof *four;
  }
  return a;
}

// Binds to port 0 so the system picks a free port, then reads the choice back with getsockname().
// The port argument is written only on success; on failure the result is -1 and no descriptor is
// left open.
int MakeListener(const std::string& host, std::uint16_t& port) {
  Address a = Loopback(host, 0);
  int fd = ::socket(a.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, a.Raw(), a.Length) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, a.Raw(), &a.Length) != 0) {
    ::close(fd);
    return -1;
  }
  port = a.Port();
  return fd;
}

// Two connected loopback sockets: a byte sent on fds[1] makes fds[0]
// readable (a pipe would do on POSIX; sockets work on every platform).
bool MakeWakePair(int fds[2]) {
  std::uint16_t port = 0;
  int listener = MakeListener("127.0.0.1", port);
  if (listener < 0) return false;
  Address a = Loopback("127.0.0.1", port);
  int sender = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Connecting before accepting works on a single thread because the system completes the
  // handshake into the listener's backlog.
  const bool connected = sender >= 0 && ::connect(sender, a.Raw(), a.Length) == 0;
  int receiver = connected ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  CloseFd(listener);
  // Covers a failed connect as well as a failed accept. The caller's fds stay as they were, so the
  // -1 values in StopWake still mean "no socket".
  if (receiver < 0) {
    CloseFd(sender);
    return false;
  }
  fds[0] = receiver;
  fds[1] = sender;
  return true;
}

// Everything the server's threads share.
struct ServerState {
  // --- shared, guarded by M ---
  mutable std::mutex M;
  // Serves every kind of wait: players waiting for steps, Sleep() and Finish(). Each waiter
  // therefore checks its own predicate, and changes are announced with notify_all.
  std::condition_variable Changed;
  // Starts with one empty script, so Scripts.back() is valid from the first step a test adds.
  std::deque<Script> Scripts{1};
  // When set, every connection plays script 0; its index is then used only for the logs and the
  // failure texts.
  bool Every = false;
  std::size_t ExpectedConnections = 0;
  int StepMs = 10000;
  std::vector<std::string> FailureList;
  std::vector<std::string> AllLines;
  // LinesOf, DataOf and Done are indexed by connection number and grow together in AcceptLoop(),
  // before the player can look at them.
  std::vector<std::vector<std::string>> LinesOf;
  std::string AllData;
  std::vector<std::string> DataOf;
  std::size_t ResetReceives = 0;
  std::vector<std::string> ServerNames;
  std::shared_ptr<const TestIdentity> Identity;
  int DataTickets = -1;
  bool Tls12SessionIds = false;
  std::vector<bool> DataResumptions;
  // Per accepted connection: its script has ended (or failed).
  std::vector<bool> Done;
  std::size_t Accepted = 0;
  std::vector<std::thread> Players;

  // Atomic because Wait() and the loops read it without M. It is still set under M, so a thread
  // about to wait on Changed cannot miss the notification.
  std::atomic<bool> Stop{false};
  // StopWake[0] is readable once the server stops, so no wait has to be
  // cut into slices.
  int StopWake[2] = {-1, -1};
  // Host, the listener and its port are set before the acceptor thread starts and not changed
  // while threads run, so they are read without the lock.
  std::string Host = "127.0.0.1";
  int Listener = -1;
  std::uint16_t ListenPort = 0;
  std::thread Acceptor;

  // Takes M itself, so it must not be called with M held; code that already holds the lock pushes
  // to FailureList directly.
  void Fail(std::size_t conn, const std::string& what) {
    std::lock_guard<std::mutex> lock(M);
    FailureList.push_back("connection " + std::to_string(conn) + ": " + what);
  }

  // Waits up to ms, returning early when the server stops.
  void Sleep(int ms) {
    std::unique_lock<std::mutex> lock(M);
    // The predicate looks at Stop alone, so the notifications for new steps and finished players
    // do not cut a pause short.
    Changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return Stop.load(); });
  }

  // Polls fd for events up to ms; the revents, 0 on time-out or stop.
  short Wait(int fd, short events, int ms) {
    // A fixed end time keeps interrupted polls from stretching the wait: after EINTR only the
    // remainder is polled for.
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!Stop) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left < 0) return 0;
      pollfd p[2] = {{fd, events, 0}, {StopWake[0], POLLIN, 0}};
      int r = ::poll(p, 2, static_cast<int>(left));
      // The watched descriptor is looked at before the stop signal, so events can be returned
      // although the server is stopping. That is why callers test Stop again after the call.
      if (r > 0 && p[0].revents != 0) return p[0].revents;
      if (r < 0 && errno != EINTR) return POLLERR;
    }
    return 0;
  }

  void AcceptLoop();
};

}  // namespace

// Adds nothing to its base. Connection and the accept loop work on ServerState and so need not
// name this nested type.
struct ScriptedServer::State : ServerState {};

namespace {

// One control connection being played.
class Connection {
 public:
  // Takes over fd: the destructor closes it unless a step has closed it or given it to a TLS relay
  // before.
  Connection(ServerState& s, std::size_t index, int fd) : S(s), Index(index), Control(fd) {}
  ~Connection() {
    CloseFd(Control);
    CloseFd(DataListener);
    CloseFd(Data);
    DataTls.reset();
    ControlTls.reset();
  }

  // Plays the script; afterwards records whatever the client still sends.
  void Run();

 private:
  // TimedOut leaves the connection usable and keeps a half-received line in Buffer; Closed is
  // final.
  enum class Read { Line, Closed, TimedOut, Stopped };

  bool Do(const Step& step);
  Read ReadLine(std::string& line, int ms);
  bool ExpectLine(const Step& step);
  bool ExpectBytes(const Step& step);
  bool SendAll(int fd, const char* data, std::size_t size, bool fatal);
  bool OpenData();
  void Record(const std::string& line) {
    std::lock_guard<std::mutex> lock(S.M);
    S.AllLines.push_back(line);
    S.LinesOf[Index].push_back(line);
  }
  void Fail(const std::string& what) { S.Fail(Index, what); }
  // Locks M for the read, so it must be called without the lock. A step that calls it sees the
  // time limit in force when the step is played, not when it was queued.
  int StepMs() {
    std::lock_guard<std::mutex> lock(S.M);
    return S.StepMs;
  }

  ServerState& S;
  std::size_t Index;
  int Control;
  int DataListener = -1;
  int Data = -1;
  // Bytes received but not yet handed out as lines. One recv() may bring several commands, and the
  // rest waits here for later steps.
  std::string Buffer;
  bool ClientClosed = false;
  // From PORT: where to connect, and the address to connect from.
  bool HavePort = false;
  // Valid only while HavePort is set. OpenData() clears the flag after connecting, so one PORT or
  // EPRT serves one data connection.
  Address PortTarget{};
  std::string PortFrom = "127.0.0.1";
  // TLS relays; while one runs, Control or Data is its plaintext end.
  std::unique_ptr<TlsRelay> ControlTls;
  std::unique_ptr<TlsRelay> DataTls;
  bool StartTlsOn(int& fd, std::unique_ptr<TlsRelay>& relay, bool control, int trickle_ms);
};

void ServerState::AcceptLoop() {
  while (!Stop) {
    // A time-out gives 0 and just goes round to look at Stop again; only a readable listener leads
    // on to accept4(), which could block otherwise.
    if ((Wait(Listener, POLLIN, 1000) & POLLIN) == 0) continue;
    int fd = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Replies go out at once: a reply written right after another must not
    // wait for the client's delayed acknowledgement of the first.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The lock covers the number, the log slots and the thread start together. A new player needs
    // M before it touches any of them, so it finds its slots in place.
    std::lock_guard<std::mutex> lock(M);
    std::size_t index = Accepted++;
    LinesOf.emplace_back();
    DataOf.emplace_back();
    Done.push_back(false);
    // index and fd are copied into the thread because both locals end with this round of the loop.
    // The Connection lives on the player's own stack and closes its sockets when the thread ends.
    Players.emplace_back([this, index, fd] { Connection(*this, index, fd).Run(); });
    Changed.notify_all();
  }
}

void Connection::Run() {
  std::size_t at = 0;
  bool ok = true;
  for (;;) {
    const Step* next = nullptr;
    {
      std::unique_lock<std::mutex> lock(S.M);
      std::size_t script = S.Every ? 0 : Index;
      // A player that has used up its steps waits here until the test adds one or seals the
      // script. A connection beyond the last script waits too, since a script for it may still be
      // written; once the last one is sealed it counts as a failure.
      S.Changed.wait(lock, [&] {
        if (S.Stop) return true;
        if (script >= S.Scripts.size()) return S.Scripts.back().Sealed;
        const Script& sc = S.Scripts[script];
        return at < sc.Steps.size() || sc.Sealed;
      });
      if (S.Stop) break;
      if (script >= S.Scripts.size()) {
        S.FailureList.push_back("connection " + std::to_string(Index) +
                                ": no script for this connection");
        ok = false;
        break;
      }
      const Script& sc = S.Scripts[script];
      if (at >= sc.Steps.size()) break;
      // The pointer is used after the lock is released. That holds because appending to a deque
      // leaves references to its elements valid; a vector could move the step while it is being
      // played.
      next = &sc.Steps[at++];
    }
    const Step& step = *next;
    if (!Do(step)) {
      ok = false;
      break;
    }
    // Close ends the play, so steps queued after it in the same script are not run.
    if (step.What == Kind::Close) break;
  }
  // Closing everything after a failed step lets the client see the end at once instead of waiting
  // for a reply that will not come.
  if (!ok) {
    CloseFd(Control);
    CloseFd(Data);
    CloseFd(DataListener);
  }
  {
    // Set for failed scripts too, and before the loop below, so Finish() waits neither for steps
    // that will not be played nor for the client to hang up.
    std::lock_guard<std::mutex> lock(S.M);
    S.Done[Index] = true;
    S.Changed.notify_all();
  }
  // After the end of the script every line is a surprise, but still recorded.
  while (Control >= 0 && !ClientClosed && !S.Stop) {
    std::string line;
    Read r = ReadLine(line, 1000);
    if (r == Read::Line) {
      Fail("unexpected line after the end of the script: \"" + line + "\"");
    } else if (r != Read::TimedOut) {
      break;
    }
  }
}

// Hands out one line without its line end and records it. The limit covers the whole line, so a
// client that sends single bytes cannot extend it.
Connection::Read Connection::ReadLine(std::string& line, int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // Buffer is searched before the closed state is tested, so lines that arrived together with
    // the close are still delivered. With "USER a\r\nPASS b\r\n" received at once, this call gives
    // "USER a" and the next gives "PASS b" without touching the socket.
    std::size_t lf = Buffer.find('\n');
    if (lf != std::string::npos) {
      line = Buffer.substr(0, lf);
      Buffer.erase(0, lf + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      Record(line);
      return Read::Line;
    }
    if (ClientClosed || Control < 0) return Read::Closed;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left < 0) return Read::TimedOut;
    short ev = S.Wait(Control, POLLIN, static_cast<int>(left));
    // Stop comes first: Wait() also gives 0 when the server stops, and that must not be reported
    // as a time-out of the client.
    if (S.Stop) return Read::Stopped;
    if (ev == 0) return Read::TimedOut;
    char chunk[4096];
    ssize_t n = ::recv(Control, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // A receive error is treated like an orderly close; either way nothing more is read from this
    // client.
    if (n <= 0) {
      ClientClosed = true;
      if (!Buffer.empty()) {
        // A last line without its end still counts.
        line = Buffer;
        Buffer.clear();
        Record(line);
        return Read::Line;
      }
      return Read::Closed;
    }
    Buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

// Whatever has come (a TLS hello, say) is dropped unread.
bool Connection::ExpectBytes(const Step& step) {
  // Bytes left over from an earlier read satisfy the step at once, without waiting for more.
  if (Buffer.empty() && !ClientClosed && Control >= 0) {
    const short ev = S.Wait(Control, POLLIN, StepMs());
    if (S.Stop) return false;
    char chunk[4096];
    // Stays -1 when the wait ran out, so the message below says that nothing came; 0 is the
    // client's close.
    ssize_t n = -1;
    if (ev != 0) {
      do n = ::recv(Control, chunk, sizeof chunk, 0);
      while (n < 0 && errno == EINTR);
    }
    if (n <= 0) {
      Fail(std::string(n == 0 ? "the client closed" : "nothing came") + " while " + Describe(step));
      return false;
    }
  }
  Buffer.clear();
  return true;
}

bool Connection::ExpectLine(const Step& step) {
  std::string line;
  // A stop returns false without recording a failure, since the test itself ended the
  // conversation. The other endings are put down to the client.
  switch (ReadLine(line, StepMs())) {
    case Read::Line: break;
    case Read::Closed: Fail("client closed the connection while " + Describe(step)); return false;
    case Read::TimedOut: Fail("time-out " + Describe(step)); return false;
    case Read::Stopped: return false;
  }
  // A line shorter than the prefix does not match: compare() then sees two texts of different
  // length.
  bool match =
      step.What == Kind::ExpectAny || (step.What == Kind::Expect && line == step.Text) ||
      (step.What == Kind::ExpectPrefix && line.compare(0, step.Text.size(), step.Text) == 0);
  if (!match) Fail("got \"" + line + "\" while " + Describe(step));
  return match;
}

// With fatal unset, a client that stops reading or cuts the connection ends the sending without a
// failure. Flood and the data steps use that, because such a cut may be what the test wants.
bool Connection::SendAll(int fd, const char* data, std::size_t size, bool fatal) {
  // The limit applies to each wait for buffer space and not to the whole transfer, so a slow
  // client that keeps reading is not timed out.
  int ms = StepMs();
  while (size > 0) {
    if (fd < 0) return false;
    short ev = S.Wait(fd, POLLOUT, ms);
    if (S.Stop) return false;
    if ((ev & POLLOUT) == 0) {
      if (fatal) Fail("time-out sending (the client does not read)");
      return false;
    }
    // MSG_DONTWAIT makes a large send return after a part, so the thread gets back to Wait(),
    // where a stop can reach it. MSG_NOSIGNAL turns a write to a closed connection into an error
    // instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      if (fatal) Fail(std::string("send failed: ") + std::strerror(errno));
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Opens the data connection in whichever way the last PASV, EPSV, PORT or EPRT step prepared, and
// does nothing when it is already open. Data steps can therefore follow one another without a
// DataOpen between them.
bool Connection::OpenData() {
  if (Data >= 0) return true;
  if (DataListener >= 0) {
    short ev = S.Wait(DataListener, POLLIN, StepMs());
    if ((ev & POLLIN) == 0) {
      if (!S.Stop) Fail("the client did not open the passive data connection");
      return false;
    }
    Data = ::accept4(DataListener, nullptr, nullptr, SOCK_CLOEXEC);
    // One listener serves one data connection. After that connection is closed, a further data
    // step needs a new passive or PORT step.
    CloseFd(DataListener);
    if (Data < 0) {
      Fail("accepting the data connection failed");
      return false;
    }
    return true;
  }
  if (!HavePort) {
    Fail("a data step without PASV or PORT before it");
    return false;
  }
  Data = ::socket(PortTarget.Family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Data < 0) {
    Fail("no socket for the data connection");
    return false;
  }
  // Binding first fixes the address the client sees as the peer; port 0 leaves the port to the
  // system.
  Address from = Loopback(PortFrom, 0);
  if (::bind(Data, from.Raw(), from.Length) != 0) {
    Fail("cannot bind the data connection to " + PortFrom);
    CloseFd(Data);
    return false;
  }
  if (::connect(Data, PortTarget.Raw(), PortTarget.Length) != 0) {
    Fail(std::string("connecting to the PORT address failed: ") + std::strerror(errno));
    CloseFd(Data);
    return false;
  }
  HavePort = false;
  return true;
}

bool Connection::StartTlsOn(int& fd, std::unique_ptr<TlsRelay>& relay, bool control,
                            int trickle_ms) {
  // An earlier relay is destroyed before a new one starts on this slot.
  relay.reset();
  RelayOptions options;
  {
    std::lock_guard<std::mutex> lock(S.M);
    // The settings are copied under the lock at the time the step is played, so the test has to
    // make them before the player gets here.
    options.Identity = S.Identity;
    if (!control) options.Tickets = S.DataTickets;
    options.Tls12SessionIds = S.Tls12SessionIds;
  }
  options.TrickleMs = trickle_ms;
  relay = std::make_unique<TlsRelay>(fd, StepMs(), options);
  fd = -1;  // the relay owns it now
  if (!relay->Ok()) {
    Fail("TLS handshake failed: " + relay->Error());
    return false;
  }
  // From here on the other steps read and write this descriptor as before, and the relay does the
  // TLS behind it.
  fd = relay->PlainFd();
  std::lock_guard<std::mutex> lock(S.M);
  // The two lists grow only with successful handshakes: server names for control connections,
  // resumption results for data connections.
  if (control) {
    S.ServerNames.push_back(relay->ServerName());
  } else {
    S.DataResumptions.push_back(relay->Resumed());
  }
  return true;
}

bool Connection::Do(const Step& step) {
  switch (step.What) {
    case Kind::StartTls: return StartTlsOn(Control, ControlTls, true, step.Ms);
    case Kind::DataStartTls:
      if (!OpenData()) return false;
      return StartTlsOn(Data, DataTls, false, step.Ms);
    case Kind::Expect:
    case Kind::ExpectPrefix:
    case Kind::ExpectAny: return ExpectLine(step);
    // Any line instead of the close is a failure. That includes a last line without its end, which
    // ReadLine() delivers before it reports Closed.
    case Kind::ExpectClose: {
      std::string line;
      auto end = Clock::now() + std::chrono::milliseconds(StepMs());
      for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        Read r = ReadLine(line, static_cast<int>(std::max<long long>(left, 0)));
        if (r == Read::Closed) return true;
        if (r == Read::Stopped) return false;
        if (r == Read::TimedOut) {
          Fail("time-out " + Describe(step));
          return false;
        }
        Fail("got \"" + line + "\" while " + Describe(step));
        return false;
      }
    }
    // Passes when the time runs out and also when the client closes; only a line breaks the
    // silence.
    case Kind::ExpectSilence: {
      std::string line;
      Read r = ReadLine(line, step.Ms);
      if (r == Read::Line) {
        Fail("got \"" + line + "\" while " + Describe(step));
        return false;
      }
      return r != Read::Stopped;
    }
    case Kind::ExpectBytes: return ExpectBytes(step);
    case Kind::Send: return SendAll(Control, step.Text.data(), step.Text.size(), true);
    case Kind::Pieces:
      for (std::size_t i = 0; i < step.Parts.size(); ++i) {
        // The pause lies between pieces, so the first one goes out at once and none follows the
        // last.
        if (i > 0) S.Sleep(step.Ms);
        if (!SendAll(Control, step.Parts[i].data(), step.Parts[i].size(), true)) return false;
      }
      return true;
    // Sends exactly Count bytes and may cut the unit to do so: "AB" with a total of 5 arrives as
    // ABABA. An empty unit sends nothing.
    case Kind::Flood: {
      std::string block;
      while (block.size() < 65536 && !step.Text.empty()) block += step.Text;
      std::size_t left = step.Count;
      while (left > 0 && !block.empty()) {
        std::size_t n = std::min(left, block.size());
        if (!SendAll(Control, block.data(), n, false)) break;
        left -= n;
      }
      return !S.Stop;
    }
    case Kind::Pause: S.Sleep(step.Ms); return !S.Stop;
    case Kind::Close:
      CloseFd(Data);
      CloseFd(DataListener);
      CloseFd(Control);
      return true;
    case Kind::Pasv:
    case Kind::Epsv: {
      // The client asks EPSV first and PASV where EPSV was refused: either
      // is a passive request here, unless the step names EPSV.
      Step expect{Kind::ExpectAny, "", {}, 0, 0};
      if (!ExpectLine(expect)) return false;
      std::string line;
      {
        std::lock_guard<std::mutex> lock(S.M);
        // ExpectLine() gives back only a bool, so the text is taken from the log. The last entry
        // is the line just read, because only this player writes to its own slot.
        line = S.LinesOf[Index].back();
      }
      const bool extended = line == "EPSV";
      if (!(extended || (line == "PASV" && step.What == Kind::Pasv))) {
        Fail("got \"" + line + "\" while " + Describe(step));
        return false;
      }
      // A new passive request replaces whatever an earlier one left behind; otherwise OpenData()
      // would go on using the old connection.
      CloseFd(DataListener);
      CloseFd(Data);
      std::uint16_t port = 0;
      DataListener = MakeListener(S.Host, port);
      if (DataListener < 0) {
        Fail("cannot open a data listener");
        return false;
      }
      std::string reply;
      if (extended) {
        // Only an ExpectEpsv step can bring its own reply. In a PASV step Text is the address for
        // the 227 line, so an EPSV command there gets the standard text.
        reply = step.What == Kind::Epsv && !step.Text.empty()
                    ? step.Text
                    : "229 Entering Extended Passive Mode (|||{port}|)";
        const std::size_t at = reply.find("{port}");
        // The 6 is the length of "{port}". With port 50000 the standard text ends in (|||50000|);
        // a reply without the placeholder is sent as it stands.
        if (at != std::string::npos) reply.replace(at, 6, std::to_string(port));
        reply += "\r\n";
      } else {
        in_addr a{};
        ::inet_pton(AF_INET, step.Text.c_str(), &a);
        // inet_pton() stores the address in network order, so its bytes already stand in the order
        // they are written. Port 50000 becomes 195,80, since 195 * 256 + 80 = 50000.
        auto h = reinterpret_cast<const unsigned char*>(&a.s_addr);
        char text[96];
        std::snprintf(text, sizeof text, "227 Entering Passive Mode (%u,%u,%u,%u,%u,%u).\r\n", h[0],
                      h[1], h[2], h[3], port >> 8, port & 0xff);
        reply = text;
      }
      return SendAll(Control, reply.data(), reply.size(), true);
    }
    case Kind::Port: {
      Step expect{Kind::ExpectAny, "", {}, 0, 0};
      if (!ExpectLine(expect)) return false;
      std::string line;
      {
        std::lock_guard<std::mutex> lock(S.M);
        line = S.LinesOf[Index].back();
      }
      std::string host;
      unsigned port = 0;
      if (line.rfind("PORT ", 0) == 0) {
        unsigned v[6];
        // Receives anything after the sixth number. A seventh conversion makes the count differ
        // from 6, so trailing text is refused.
        char tail = 0;
        if (std::sscanf(line.c_str() + 5, "%u,%u,%u,%u,%u,%u%c", &v[0], &v[1], &v[2], &v[3], &v[4],
                        &v[5], &tail) != 6) {
          Fail("cannot read the PORT arguments \"" + line + "\"");
          return false;
        }
        for (unsigned x : v) {
          if (x > 255) {
            Fail("PORT argument out of range in \"" + line + "\"");
            return false;
          }
        }
        host = std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) +
               "." + std::to_string(v[3]);
        // High byte first: 195,80 gives 195 * 256 + 80 = 50000.
        port = v[4] * 256 + v[5];
      } else if (line.rfind("EPRT ", 0) == 0 && line.size() > 6) {
        // EPRT <d>family<d>address<d>port<d>
        const char d = line[5];
        std::vector<std::string> fields;
        std::size_t at = 6;
        for (std::size_t next; (next = line.find(d, at)) != std::string::npos; at = next + 1) {
          fields.push_back(line.substr(at, next - at));
        }
        // at equals the line's length only if the line ends with the delimiter, so a missing last
        // delimiter or text after it is refused.
        if (fields.size() != 3 || at != line.size() || (fields[0] != "1" && fields[0] != "2") ||
            std::sscanf(fields[2].c_str(), "%u", &port) != 1 || port > 65535) {
          Fail("cannot read the EPRT arguments \"" + line + "\"");
          return false;
        }
        host = fields[1];
      } else {
        Fail("got \"" + line + "\" while " + Describe(step));
        return false;
      }
      CloseFd(Data);
      // Without this a listener from an earlier PASV would win, since OpenData() tries the passive
      // way first.
      CloseFd(DataListener);
      PortTarget = Loopback(host, static_cast<std::uint16_t>(port));
      PortFrom = step.Text.empty() ? S.Host : step.Text;
      HavePort = true;
      const std::string ok =
          line[1] == 'O' ? "200 PORT command successful.\r\n" : "200 EPRT command successful.\r\n";
      return SendAll(Control, ok.data(), ok.size(), true);
    }
    case Kind::DataOpen: return OpenData();
    case Kind::DataSend: {
      if (!OpenData()) return false;
      // With 10 bytes and a piece size of 4 the client gets 4, 4 and 2 bytes, with a pause before
      // the second and the third. The connection stays open afterwards until a later step closes
      // it.
      std::size_t chunk = step.Count == 0 ? step.Text.size() : step.Count;
      for (std::size_t at = 0; at < step.Text.size(); at += chunk) {
        if (at > 0) S.Sleep(step.Ms);
        std::size_t n = std::min(chunk, step.Text.size() - at);
        // A client that drops the data connection is a case tests provoke.
        if (!SendAll(Data, step.Text.data() + at, n, false)) break;
      }
      return !S.Stop;
    }
    case Kind::DataRepeat: {
      if (!OpenData()) return false;
      std::string block;
      std::size_t copies = 0;
      // Gathers whole copies until the block reaches 64 KiB, so a small unit does not cost one
      // send per copy. A unit of 1000 bytes repeated 100 times goes out as 66 copies and then 34.
      while (block.size() < 65536 && copies < step.Count) {
        block += step.Text;
        ++copies;
      }
      for (std::size_t left = step.Count; left > 0;) {
        const std::size_t n = std::min(left, copies);
        if (!SendAll(Data, block.data(), n * step.Text.size(), false)) break;
        left -= n;
      }
      return !S.Stop;
    }
    case Kind::DataHold:
      if (!OpenData()) return false;
      S.Sleep(step.Ms);
      return !S.Stop;
    case Kind::DataClose: CloseFd(Data); return true;
    case Kind::DataReset:
      // Under TLS the cut is the TLS connection's, not the relay's plain end.
      if (DataTls != nullptr) DataTls->Reset();
      if (Data >= 0) {
        // Lingering for zero seconds makes close() drop unsent data and send a reset instead of an
        // orderly end.
        linger l{1, 0};
        ::setsockopt(Data, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      }
      CloseFd(Data);
      return true;
    case Kind::DataReceive: {
      if (!OpenData()) return false;
      std::string got;
      bool reset = false;
      // Starts anew with each chunk, so it bounds the gap between chunks and not the whole upload.
      int ms = StepMs();
      for (;;) {
        short ev = S.Wait(Data, POLLIN, ms);
        if (S.Stop) return false;
        if (ev == 0) {
          // Recorded as a failure, but the script goes on and the bytes received so far are kept.
          Fail("time-out receiving data (the client neither sends nor closes)");
          break;
        }
        char chunk[65536];
        ssize_t n = ::recv(Data, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
#ifdef _WIN32
        if (n < 0 && WSAGetLastError() == WSAECONNRESET) reset = true;
#else
        if (n < 0 && errno == ECONNRESET) reset = true;
#endif
        if (n <= 0) break;
        got.append(chunk, static_cast<std::size_t>(n));
      }
      CloseFd(Data);
      // The bytes were gathered without the lock and are added in one go, so uploads on parallel
      // connections do not mix within AllData.
      std::lock_guard<std::mutex> lock(S.M);
      if (reset) ++S.ResetReceives;
      S.AllData += got;
      S.DataOf[Index] += got;
      return true;
    }
    case Kind::DataNoConnection: {
      if (DataListener < 0) {
        Fail("no passive listener to watch");
        return false;
      }
      // A pending connection makes the listener readable, so it is noticed without being accepted.
      // The passing case takes the full time, and the listener is closed either way.
      short ev = S.Wait(DataListener, POLLIN, step.Ms);
      bool came = (ev & POLLIN) != 0;
      CloseFd(DataListener);
      if (came) Fail("the client opened a data connection");
      return !came && !S.Stop;
    }
  }
  return false;
}

}  // namespace

// --- the public face -------------------------------------------------------

ScriptedServer::ScriptedServer() : ScriptedServer(Family::Ipv4) {}

// A failure here does not throw: it goes to the failure list, which makes Finish() return false.
// Port() is then 0 and no thread has been started.
ScriptedServer::ScriptedServer(Family family) : S(std::make_unique<State>()) {
  S->Host = family == Family::Ipv6 ? "::1" : "127.0.0.1";
  if (!MakeWakePair(S->StopWake)) {
    S->FailureList.push_back("cannot make the stop signal's sockets");
    return;
  }
  S->Listener = MakeListener(S->Host, S->ListenPort);
  if (S->Listener < 0) {
    S->FailureList.push_back("cannot listen on " + S->Host);
    return;
  }
  S->Acceptor = std::thread([this] { S->AcceptLoop(); });
}

// The order matters: set Stop and wake the waiters on the condition variable, wake the pollers
// through the socket, join, and close the shared sockets last.
ScriptedServer::~ScriptedServer() {
  {
    std::lock_guard<std::mutex> lock(S->M);
    S->Stop = true;
    S->Changed.notify_all();
  }
  if (S->StopWake[1] >= 0) {
    // One byte is enough for all threads. Nobody reads it, so StopWake[0] stays readable and every
    // poll from now on returns at once.
    const char wake = 1;
    while (::send(S->StopWake[1], &wake, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
  }
  // The acceptor is joined first because it appends to Players. The players are then joined
  // without M, which they need themselves to finish.
  if (S->Acceptor.joinable()) S->Acceptor.join();
  // No thread adds players any more.
  for (std::thread& t : S->Players) t.join();
  // Only now does no thread poll these descriptors. Closed earlier, their numbers could be reused
  // while a poll still names them.
  CloseFd(S->Listener);
  CloseFd(S->StopWake[0]);
  CloseFd(S->StopWake[1]);
}

const char* ScriptedServer::ListenHost() const { return S->Host.c_str(); }

std::uint16_t ScriptedServer::Port() const { return S->ListenPort; }

ScriptedServer& ScriptedServer::StepTimeout(int milliseconds) {
  std::lock_guard<std::mutex> lock(S->M);
  // Also applies to steps already queued, as long as they have not begun.
  S->StepMs = milliseconds;
  return *this;
}

namespace {

// Appends a step to the script being built and wakes its player.
template <typename StateT>
void Add(StateT& s, Step step) {
  std::lock_guard<std::mutex> lock(s.M);
  // Steps always go to the last script, so NextConnection() decides which connection they belong
  // to. The player may run the step as soon as the lock is released, while the test is still
  // writing the next one.
  s.Scripts.back().Steps.push_back(std::move(step));
  s.Changed.notify_all();
}

}  // namespace

ScriptedServer& ScriptedServer::NextConnection() {
  std::lock_guard<std::mutex> lock(S->M);
  // Sealing lets the player of the previous script finish; without it that player would wait for
  // steps that now go to the new script.
  S->Scripts.back().Sealed = true;
  S->Scripts.emplace_back();
  S->Changed.notify_all();
  return *this;
}

ScriptedServer& ScriptedServer::EveryConnection(std::size_t expected) {
  std::lock_guard<std::mutex> lock(S->M);
  // Players then take script 0 whatever their number, so the steps belong before any
  // NextConnection(). Finish() waits for the expected number of connections.
  S->Every = true;
  S->ExpectedConnections = expected;
  S->Changed.notify_all();
  return *this;
}

ScriptedServer& ScriptedServer::Expect(const std::string& exact) {
  Add(*S, {Kind::Expect, exact, {}, 0, 0});
  return *this;
}

ScriptedServer& ScriptedServer::ExpectPrefix(const std::string& prefix) {
  Add(*S, {Kind::ExpectPrefix, prefix, {}, 0, 0});
  return *this;
}

ScriptedServer& ScriptedServer::ExpectAny() {
  Add(*S, {Kind::ExpectAny, "", {}, 0, 0});
  return *this;
}

ScriptedServer& ScriptedServer::ExpectClose() {
  Add(*S, {Kind::ExpectClose, "", {}, 0, 0});
  return *this;
}

ScriptedServer& ScriptedServer::ExpectSilence(int milliseconds) {
  Add(*S, {Kind::ExpectSilence, "", {}, milliseconds, 0});
  return *this;
}

ScriptedServer& ScriptedServer::ExpectBytes() {
  Add(*S, {Kind::ExpectBytes, "", {}, 0, 0});
  return *this;
}

ScriptedServer& ScriptedServer::Reply(const std::string& line) {
  Add(*S, {Kind::Send, line + "\r\n", {}, 0, 0});
  return *this;
}

ScriptedServer& ScriptedServer::Raw(const std::string& bytes) {
  // No line end is added here, unlike in Reply(), so a test can send broken or partial lines.
  Add(*S, {Kind::Send, bytes, {}, 0, 0});
  return *this;
}

ScriptedServer& ScriptedServer::Pieces(const std::vector<std::string>& pieces, int pause_ms) {
  Add(*S, {Kind::Pieces, "", pieces, pause_ms, 0});
  return *this;
}

ScriptedServer& ScriptedServer::Flood(const std::string& unit, std::size_t total) {
  Add(*S, {Kind::Flood, unit, {}, 0, total});
  return *this;
}

ScriptedServer& ScriptedServer::Pause(int milliseconds) {
  Add(*S, {Kind::Pause, "", {}, milliseconds, 0});
  return *this;
}

ScriptedServer& ScriptedServer::StartTls(int trickle_ms) {
  Add(*S, {Kind::StartTls, "", {}, trickle_ms, 0});
  return *this;
}

ScriptedServer& ScriptedServer::DataStartTls(int trickle_ms) {
  Add(*S, {Kind::DataStartTls, "", {}, trickle_ms, 0});
  return *this;
}

ScriptedServer& ScriptedServer::ShowIdentity(std::shared_ptr<const TestIdentity> identity) {
  std::lock_guard<std::mutex> lock(S->M);
  // Read when a TLS step begins, so this has to be set before the client's connection reaches that
  // step.
  S->Identity = std::move(identity);
  return *this;
}

ScriptedServer& ScriptedServer::DataTickets(int tickets) {
  std::lock_guard<std::mutex> lock(S->M);
  S->DataTickets = tickets;
  return *this;
}

ScriptedServer& ScriptedServer::Tls12SessionIds() {
  std::lock_guard<std::mutex> lock(S->M);
  S->Tls12SessionIds = true;
  return *this;
}

std::vector<bool> ScriptedServer::TlsDataResumptions() const {
  std::lock_guard<std::mutex> lock(S->M);
  return S->DataResumptions;
}

std::vector<std::string> ScriptedServer::TlsServerNames() const {
  std::lock_guard<std::mutex> lock(S->M);
  return S->ServerNames;
}

ScriptedServer& ScriptedServer::Close() {
  Add(*S, {Kind::Close, "", {}, 0, 0});
  return *this;
}

ScriptedServer& ScriptedServer::Logon(const std::string& user, const std::string& password) {
  // The client has to send exactly these four commands in this order; an extra one in between
  // fails the next Expect.
  return Greet()
      .Expect("USER " + user)
      .Reply("331 Password required")
      .Expect("PASS " + password)
      .Reply("230 Logged on")
      .Expect("PWD")
      .Reply("257 \"/\" is the current directory")
      .Expect("CWD /")
      .Reply("250 Directory changed");
}

ScriptedServer& ScriptedServer::Greet(const std::string& line) { return Reply(line); }

ScriptedServer& ScriptedServer::ExpectPasv(const std::string& announce) {
  Add(*S, {Kind::Pasv, announce, {}, 0, 0});
  return *this;
}

ScriptedServer& ScriptedServer::ExpectEpsv(const std::string& reply) {
  Add(*S, {Kind::Epsv, reply, {}, 0, 0});
  return *this;
}

ScriptedServer& ScriptedServer::ExpectPort(const std::string& from) {
  Add(*S, {Kind::Port, from, {}, 0, 0});
  return *this;
}

ScriptedServer& ScriptedServer::DataOpen() {
  Add(*S, {Kind::DataOpen, "", {}, 0, 0});
  return *this;
}

ScriptedServer& ScriptedServer::DataSend(std::string bytes, std::size_t chunk, int pause_ms) {
  Add(*S, {Kind::DataSend, std::move(bytes), {}, pause_ms, chunk});
  return *this;
}

ScriptedServer& ScriptedServer::DataRepeat(const std::string& unit, std::size_t copies) {
  Add(*S, {Kind::DataRepeat, unit, {}, 0, copies});
  return *this;
}

ScriptedServer& ScriptedServer::DataHold(int milliseconds) {
  Add(*S, {Kind::DataHold, "", {}, milliseconds, 0});
  return *this;
}

ScriptedServer& ScriptedServer::DataClose() {
  Add(*S, {Kind::DataClose, "", {}, 0, 0});
  return *this;
}

ScriptedServer& ScriptedServer::DataReset() {
  Add(*S, {Kind::DataReset, "", {}, 0, 0});
  return *this;
}

ScriptedServer& ScriptedServer::DataReceive() {
  Add(*S, {Kind::DataReceive, "", {}, 0, 0});
  return *this;
}

ScriptedServer& ScriptedServer::DataExpectNoConnection(int milliseconds) {
  Add(*S, {Kind::DataNoConnection, "", {}, milliseconds, 0});
  return *this;
}

bool ScriptedServer::Finish(int timeout_ms) {
  std::unique_lock<std::mutex> lock(S->M);
  // Tells the players that no steps will follow, so each ends after its last one. Call this when
  // the script is complete.
  for (Script& s : S->Scripts) s.Sealed = true;
  S->Changed.notify_all();
  auto all_done = [&] {
    // Covers every accepted connection, including one that had no script: its player records that
    // and is marked done as well.
    for (bool d : S->Done)
      if (!d) return false;
    return true;
  };
  auto connections_needed = [&] {
    // Runs with M held, like the other lambdas here, since the wait calls its predicate under the
    // lock.
    if (S->Every) return S->ExpectedConnections;
    // Every script with steps needs its connection.
    std::size_t n = 0;
    for (std::size_t i = 0; i < S->Scripts.size(); ++i)
      if (!S->Scripts[i].Steps.empty()) n = i + 1;
    return n;
  };
  bool ended = S->Changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    return S->Accepted >= connections_needed() && all_done();
  });
  // Told apart so the report shows whether connections were missing or a player was still busy.
  if (!ended) {
    if (S->Accepted < connections_needed()) {
      S->FailureList.push_back("only " + std::to_string(S->Accepted) + " of " +
                               std::to_string(connections_needed()) + " control connections came");
    } else {
      S->FailureList.push_back("the script did not end in time");
    }
  }
  // Also false when everything ended in time but a step failed on the way or the constructor could
  // not set up its sockets.
  return S->FailureList.empty();
}

std::vector<std::string> ScriptedServer::Failures() const {
  std::lock_guard<std::mutex> lock(S->M);
  return S->FailureList;
}

std::string ScriptedServer::Report() const {
  std::ostringstream out;
  // Failures() locks and returns a copy, so this method must not take M itself. One failure goes
  // on each line, and the text is empty when there are none.
  for (const std::string& f : Failures()) out << f << '\n';
  return out.str();
}

std::vector<std::string> ScriptedServer::Commands() const {
  std::lock_guard<std::mutex> lock(S->M);
  return S->AllLines;
}

std::vector<std::string> ScriptedServer::Commands(std::size_t connection) const {
  std::lock_guard<std::mutex> lock(S->M);
  // A number that no connection has had yet gives an empty list, not an error.
  return connection < S->LinesOf.size() ? S->LinesOf[connection] : std::vector<std::string>{};
}

std::string ScriptedServer::ReceivedData() const {
  std::lock_guard<std::mutex> lock(S->M);
  return S->AllData;
}

std::size_t ScriptedServer::ResetReceives() const {
  std::lock_guard<std::mutex> lock(S->M);
  return S->ResetReceives;
}

std::string ScriptedServer::ReceivedData(std::size_t connection) const {
  std::lock_guard<std::mutex> lock(S->M);
  return connection < S->DataOf.size() ? S->DataOf[connection] : std::string();
}

std::size_t ScriptedServer::Connections() const {
  std::lock_guard<std::mutex> lock(S->M);
  return S->Accepted;
}

}  // namespace ftptest
