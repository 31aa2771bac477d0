// A real server started from a thread of its own, which lives as long as the
// server: a server is told to stop when the thread that started it ends, so
// one that outlives a test's thread, or one of several started at once,
// needs a thread of its own.
#ifndef FTPBRIDGE_TESTS_SUPPORT_SERVERONITSTHREAD_H_
#define FTPBRIDGE_TESTS_SUPPORT_SERVERONITSTHREAD_H_

#include <future>
#include <string>
#include <thread>

#include "support/RealServer.h"

namespace ftptest {

class ServerOnItsThread {
 public:
  explicit ServerOnItsThread(std::string name, std::string certificate = "good",
                             std::string address = "127.0.0.1")
      : thread_([this, name = std::move(name), certificate = std::move(certificate),
                 address = std::move(address)] {
          RealServer server(name, certificate, address);
          started_.set_value(&server);
          stop_.get_future().wait();
        }),
        server_(started_.get_future()) {}
  ~ServerOnItsThread() {
    Release();
    thread_.join();
  }
  ServerOnItsThread(const ServerOnItsThread&) = delete;
  ServerOnItsThread& operator=(const ServerOnItsThread&) = delete;

  // Lets the server stop, without waiting for it.
  void Release() {
    if (!released_) stop_.set_value();
    released_ = true;
  }
  // Waits until the server greeted (or failed to start).
  RealServer& Get() const { return *server_.get(); }

 private:
  std::promise<RealServer*> started_;
  std::promise<void> stop_;
  bool released_ = false;
  std::thread thread_;
  std::shared_future<RealServer*> server_;
};

}  // namespace ftptest

#endif  // FTPBRIDGE_TESTS_SUPPORT_SERVERONITSTHREAD_H_
