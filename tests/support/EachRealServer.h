// Runs a test body against every real FTP server in turn (the process's
// shared server of each name); a server that cannot run here is skipped with
// a line saying why, also recorded as the case's property "skipped NAME".
//
//   ftptest::ForEachRealServer([](ftptest::RealServer& real) { ... });
//
// A fatal failure, the server's start or the body's, ends the whole run as
// it would end a loop written in the test itself.
#ifndef FTPBRIDGE_TESTS_SUPPORT_EACHREALSERVER_H_
#define FTPBRIDGE_TESTS_SUPPORT_EACHREALSERVER_H_

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "support/RealServer.h"

namespace ftptest {

template <typename Body>
void ForEachRealServer(Body body) {
  // All of them start at once; each is waited for in its turn.
  RealServer::StartShared(RealServer::Names());
  for (const std::string& name : RealServer::Names()) {
    SCOPED_TRACE(name);
    if (auto why = RealServer::Unavailable(name); !why.empty()) {
      std::cout << "skipping " << name << ": " << why << "\n";
      ::testing::Test::RecordProperty("skipped " + name, why);
      continue;
    }
    RealServer& real = RealServer::Shared(name);
    ASSERT_TRUE(real.Running()) << real.Error();
    body(real);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace ftptest

#endif  // FTPBRIDGE_TESTS_SUPPORT_EACHREALSERVER_H_
