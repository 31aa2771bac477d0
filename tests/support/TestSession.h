// Sessions for tests: a real blocking socket and a short time-out, so a test
// that waits for a time-out stays quick.
#ifndef FTPBRIDGE_TESTS_SUPPORT_TESTSESSION_H_
#define FTPBRIDGE_TESTS_SUPPORT_TESTSESSION_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "ftp/FTPClient.h"
#include "socket/BlockingSocket.h"

namespace ftptest {

// Inline on purpose: the support library is linked after the library, so it
// must not call into it itself.
inline std::unique_ptr<nsFTP::CFTPClient> MakeTestSession(
    std::chrono::milliseconds timeout = std::chrono::seconds(2), std::uint32_t buffer = 2048) {
  return std::make_unique<nsFTP::CFTPClient>(std::make_unique<nsSocket::CBlockingSocket>(), timeout,
                                             buffer);
}

// A test session logged on directly (anonymous) to a scripted server.
template <typename Server>
std::unique_ptr<nsFTP::CFTPClient> LoggedOnTo(Server& server) {
  auto session = MakeTestSession();
  nsFTP::CLogonSettings settings;
  settings.Host = Server::Host();
  settings.Port = server.Port();
  EXPECT_TRUE(session->Login(settings));
  return session;
}

}  // namespace ftptest

#endif  // FTPBRIDGE_TESTS_SUPPORT_TESTSESSION_H_
