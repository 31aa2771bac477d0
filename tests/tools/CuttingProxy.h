// A small FTP proxy on 127.0.0.1 for the tool's tests: control connections
// are passed to a real server, passive replies (227 and 229) are rewritten to
// data listeners of the proxy, and the first data connection that carries
// more than CutAfter bytes from the server is cut (RST both ways) there.
#ifndef FTPBRIDGE_TESTS_TOOLS_CUTTINGPROXY_H_
#define FTPBRIDGE_TESTS_TOOLS_CUTTINGPROXY_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tooltest {

class CuttingProxy {
 public:
  CuttingProxy(std::uint16_t server_port, std::int64_t cut_after);
  ~CuttingProxy();
  CuttingProxy(const CuttingProxy&) = delete;
  CuttingProxy& operator=(const CuttingProxy&) = delete;

  std::uint16_t Port() const { return ListenPort; }
  int Cuts() const { return CutCount.load(); }

 private:
  void AcceptControl();
  void RelayControl(int client, int server);
  // Opens a data listener for the server's data port; gives its port.
  std::uint16_t OfferData(std::uint16_t server_data_port);
  void RelayData(int client, int server);
  void Spawn(std::thread thread);

  std::uint16_t ServerPort;
  std::int64_t CutAfter;
  int Listener = -1;
  std::uint16_t ListenPort = 0;
  std::atomic<bool> Stopping{false};
  std::atomic<bool> CutDone{false};
  std::atomic<int> CutCount{0};
  std::mutex Mutex;
  std::vector<std::thread> Threads;
  std::vector<int> Sockets;  // closed (shut down) when the proxy goes
};

}  // namespace tooltest

#endif  // FTPBRIDGE_TESTS_TOOLS_CUTTINGPROXY_H_
