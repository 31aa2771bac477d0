// A small FTP server inside the test process. It listens on 127.0.0.1 on an
// ephemeral port and plays a script per control connection on threads of its
// own, recording every command line the client sent.
//
//   ftptest::ScriptedServer server;
//   server.Logon()                      // 220, USER/331, PASS/230, PWD/257, CWD //250
//       .Expect("NOOP").Reply("200 OK")
//       .ExpectPasv()                   // PASV -> 227 for a fresh listener
//       .Expect("RETR a.txt").Reply("150 Opening")
//       .DataSend("hello")              // accepts the data connection first
//       .DataClose()
//       .Reply("226 Done");
//   ... drive a session to 127.0.0.1:server.Port() ...
//   EXPECT_TRUE(server.Finish()) << server.Report();
//   EXPECT_EQ(server.Commands(), (std::vector<std::string>{"USER anonymous", ...}));
//
// Steps are added to the script of the connection being built; NextConnection
// starts the script of the next control connection (scripts are played in the
// order the connections are accepted). EveryConnection makes every accepted
// connection play the one script, each on its own thread, concurrently.
//
// Every wait is bounded (StepTimeout, 10 s by default). A failed step (wrong
// line, time-out, client gone) is recorded, ends that connection's script and
// closes its sockets. After the end of a script the connection stays open;
// lines that still come are recorded and each counts as a failure. Sending
// data or flooding a client that went away is not a failure (tests provoke
// it). The destructor stops every thread and closes every
// descriptor the server opened. All recorded data is guarded: the accessors
// may be called at any time from any thread.
#ifndef FTPBRIDGE_TESTS_SUPPORT_SCRIPTEDSERVER_H_
#define FTPBRIDGE_TESTS_SUPPORT_SCRIPTEDSERVER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ftptest {

class TestIdentity;

class ScriptedServer {
 public:
  // Starts listening at once; the script may be added before or after the
  // client connects (a connection waits for its script to have steps).
  ScriptedServer();
  enum class Family { Ipv4, Ipv6 };
  // A server on ::1 (Family::Ipv6) or on 127.0.0.1.
  explicit ScriptedServer(Family family);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  // The control port on 127.0.0.1.
  std::uint16_t Port() const;
  // "127.0.0.1".
  static const char* Host() { return "127.0.0.1"; }
  // "127.0.0.1" or "::1": where this server listens.
  const char* ListenHost() const;

  // Bound for every single wait of a step (a line, a connection, data).
  ScriptedServer& StepTimeout(int milliseconds);

  // --- connections --------------------------------------------------------
  // Ends the script of the current connection; following steps belong to the
  // next control connection.
  ScriptedServer& NextConnection();
  // Every accepted connection plays the first script (concurrently). Finish
  // then waits until `expected` connections came and all their scripts ended
  // (with expected 0 it only waits for those that came).
  ScriptedServer& EveryConnection(std::size_t expected = 0);

  // --- lines from the client (each received line is recorded, without CR LF)
  ScriptedServer& Expect(const std::string& exact);
  ScriptedServer& ExpectPrefix(const std::string& prefix);
  ScriptedServer& ExpectAny();
  // Expects the client to close the control connection (nothing more may come).
  ScriptedServer& ExpectClose();
  // Expects nothing to arrive for milliseconds (a line arriving is a failure).
  ScriptedServer& ExpectSilence(int milliseconds);
  // Expects some bytes, which are not lines (a TLS hello), and drops them.
  ScriptedServer& ExpectBytes();

  // --- replies on the control connection ------------------------------------
  // One line; CR LF is appended.
  ScriptedServer& Reply(const std::string& line);
  // Bytes as they stand (no CR LF added).
  ScriptedServer& Raw(const std::string& bytes);
  // Each piece sent on its own, with a pause between pieces.
  ScriptedServer& Pieces(const std::vector<std::string>& pieces, int pause_ms);
  // Sends `total` bytes made of `unit` repeated (the last copy cut short),
  // without waiting for the client to read them all (failed sends just stop).
  ScriptedServer& Flood(const std::string& unit, std::size_t total);
  ScriptedServer& Pause(int milliseconds);
  // Closes the control connection (and any data connection); ends the script.
  ScriptedServer& Close();

  // --- the usual logon --------------------------------------------------------
  // 220 greeting, USER user / 331, PASS password / 230, CWD / / 250: what a
  // direct logon with the default settings sends (password may be empty,
  // then "PASS" with nothing after it is expected as "PASS ").
  ScriptedServer& Logon(const std::string& user = "anonymous", const std::string& password = "");
  // Just the 220 greeting.
  ScriptedServer& Greet(const std::string& line = "220 Scripted FTP ready");

  // --- data connections -----------------------------------------------------
  // Expects a passive request and opens a data listener where the server
  // listens: "EPSV" is answered 229 Entering Extended Passive Mode
  // (|||port|), "PASV" (as sent after EPSV was refused) 227 Entering Passive
  // Mode (h1,h2,h3,h4,p1,p2). announcing `announce` (dotted, e.g.
  // "127.0.0.2") with the listener's port.
  ScriptedServer& ExpectPasv(const std::string& announce = "127.0.0.1");
  // Expects "EPSV", opens a data listener and replies `reply` with "{port}"
  // replaced by the listener's port (empty: the usual 229 reply).
  ScriptedServer& ExpectEpsv(const std::string& reply = "");
  // Expects "PORT h1,...,p2" or "EPRT |af|address|port|", replies 200 and
  // remembers the address to connect to. The data connection is made from
  // `from` (bound to it before connecting; "127.0.0.2" plays a foreign peer;
  // empty: where the server listens).
  ScriptedServer& ExpectPort(const std::string& from = "");
  // Makes the data connection now (accepts the passive one, or connects to
  // the remembered PORT address). Any data step does this itself when no data
  // connection is open.
  ScriptedServer& DataOpen();
  // Sends bytes on the data connection, in chunks of chunk bytes (0: all at
  // once) with pause_ms between chunks.
  ScriptedServer& DataSend(std::string bytes, std::size_t chunk = 0, int pause_ms = 0);
  // Sends unit copies times on the data connection, without ever holding
  // more than about 64 KiB of it (for listings of millions of lines).
  ScriptedServer& DataRepeat(const std::string& unit, std::size_t copies);
  // Keeps the data connection open, sending nothing, for milliseconds.
  ScriptedServer& DataHold(int milliseconds);
  // Orderly close of the data connection.
  ScriptedServer& DataClose();
  // Abortive close (RST) of the data connection.
  ScriptedServer& DataReset();
  // Receives until the client closes the data connection, then closes it; the
  // bytes go to ReceivedData.
  ScriptedServer& DataReceive();
  // Expects the client not to connect to the passive listener within
  // milliseconds (a connection that comes is a failure); closes the listener.
  ScriptedServer& DataExpectNoConnection(int milliseconds);

  // --- TLS (POSIX builds; see TlsRelay.h) -------------------------------------
  // Runs a server-side TLS handshake on the control connection (after a 234
  // reply, or first of all for implicit TLS) showing TestCertificate (or
  // the identity set with ShowIdentity); the lines and replies after it go
  // through TLS. With trickle_ms the server's handshake bytes go out one at
  // a time, that many milliseconds apart.
  ScriptedServer& StartTls(int trickle_ms = 0);
  // The same on the data connection (made first when none is open).
  ScriptedServer& DataStartTls(int trickle_ms = 0);
  // Every later handshake of this server shows identity (a certificate
  // signed by TestAuthority) instead of TestCertificate.
  ScriptedServer& ShowIdentity(std::shared_ptr<const TestIdentity> identity);
  // TLS 1.3 tickets each later data connection's handshake sends (by
  // default OpenSSL's two); the control connection's keep the default.
  ScriptedServer& DataTickets(int tickets);
  // Every later handshake speaks TLS 1.2 at most and resumes by session ID.
  ScriptedServer& Tls12SessionIds();
  // For each data connection's handshake, in order: the client resumed a
  // session.
  std::vector<bool> TlsDataResumptions() const;
  // The server name (SNI) each control connection's handshake carried, in
  // the order of the handshakes ("" when none was sent).
  std::vector<std::string> TlsServerNames() const;

  // --- results ----------------------------------------------------------------
  // Waits (bounded by timeout_ms) until every script has ended; true when all
  // ended without a failure. Does not close anything.
  bool Finish(int timeout_ms = 10000);
  // The failures so far, each a readable sentence.
  std::vector<std::string> Failures() const;
  // The failures joined one per line, for test messages.
  std::string Report() const;
  // Every command line received, on all connections, in the order received.
  std::vector<std::string> Commands() const;
  // The lines received on the connection-th accepted control connection.
  std::vector<std::string> Commands(std::size_t connection) const;
  // All bytes received on data connections (all connections, in the order the
  // data connections ended).
  std::string ReceivedData() const;
  // The bytes received on data connections of the connection-th control
  // connection.
  std::string ReceivedData(std::size_t connection) const;
  // Receiving data steps that the client ended with a reset, not an orderly
  // close.
  std::size_t ResetReceives() const;
  // Control connections accepted so far.
  std::size_t Connections() const;

 private:
  struct State;
  std::unique_ptr<State> S;
};

}  // namespace ftptest

#endif  // FTPBRIDGE_TESTS_SUPPORT_SCRIPTEDSERVER_H_
