// The shared real servers start in the background before the first test of
// the process, when any test against real servers is going to run: their
// starts overlap the scripted tests instead of waiting in the first real
// server test.
#include <gtest/gtest.h>

#include <string>

#include "support/RealServer.h"

namespace {

class EarlyRealServers : public ::testing::Environment {
 public:
  void SetUp() override {
    const ::testing::UnitTest& all = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < all.total_test_suite_count(); ++i) {
      const ::testing::TestSuite& suite = *all.GetTestSuite(i);
      if (suite.test_to_run_count() > 0 &&
          std::string(suite.name()).find("RealServer") != std::string::npos) {
        ftptest::RealServer::StartShared(ftptest::RealServer::Names());
        return;
      }
    }
  }
};

::testing::Environment* const kEarlyRealServers =
    ::testing::AddGlobalTestEnvironment(new EarlyRealServers);

}  // namespace
