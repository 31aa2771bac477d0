// A TCP proxy inside the test process, between a client and a real FTP
// server on 127.0.0.1, that breaks connections on purpose.
//
//   ftptest::FaultProxy proxy(real.Port());
//   proxy.CutNextData(12345, ftptest::FaultProxy::Cut::Reset);
//   ... log on to 127.0.0.1:proxy.Port() and transfer ...
//
// It relays every control connection and, for each passive reply of the
// server (227 PASV, 229 EPSV), opens a listener of its own, announces that
// instead and relays the data connection made to it. A cut armed with
// CutNextData applies to the next data connection once `bytes` bytes have
// passed it (in whichever direction the data flows):
//   Reset        both sides are reset (RST)
//   Close        both sides are closed in order (FIN)
//   CloseToClient the client's side is closed in order while the server's
//                data is still read and dropped, so the server finishes and
//                sends its 226 believing all went through
// CutControlDuringNextData resets the control connections instead, once the
// next data connection has passed `bytes`. Every wait is bounded; the
// destructor closes everything and joins every thread. POSIX only.
// Reusable by any test that needs broken connections (a retry loop, say).
#ifndef FTPBRIDGE_TESTS_SUPPORT_FAULTPROXY_H_
#define FTPBRIDGE_TESTS_SUPPORT_FAULTPROXY_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ftptest {

class FaultProxy {
 public:
  enum class Cut { Reset, Close, CloseToClient };

  explicit FaultProxy(std::uint16_t server_port);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  // The proxy's control port on 127.0.0.1 (0 when it could not listen).
  std::uint16_t Port() const;
  void CutNextData(std::uint64_t bytes, Cut how);
  // The same cut for the first data connection from now on that passes
  // `bytes` (shorter ones, a listing say, go through whole).
  void CutFirstDataPassing(std::uint64_t bytes, Cut how);
  // The same cut for the next data connection that carries the client's
  // data (an upload), once `bytes` of it have passed; data connections that
  // carry only the server's data (a read-back before an upload) go through.
  void CutNextUpload(std::uint64_t bytes, Cut how);
  void CutControlDuringNextData(std::uint64_t bytes);
  // While held, data connections are accepted and connected but nothing is
  // relayed (a transfer stands still, e.g. while a test kills the server).
  void HoldData(bool hold);
  // Data connections relayed so far, and how many of them were cut.
  std::size_t DataConnections() const;
  // Control connections accepted so far.
  std::size_t ControlConnections() const;
  std::size_t CutsMade() const;

 private:
  struct State;
  std::unique_ptr<State> S;
};

}  // namespace ftptest

#endif  // FTPBRIDGE_TESTS_SUPPORT_FAULTPROXY_H_
