// Every real server knows EPSV on IPv4: a passive listing asks EPSV and
// never needs PASV.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/EachRealServer.h"
#include "support/RecordingObserver.h"
#include "support/TestSession.h"

namespace {

TEST(EpsvRealServers, PassiveListingOverIpv4AsksEpsvOnly) {
  ftptest::ForEachRealServer([](ftptest::RealServer& real) {
    auto session = ftptest::MakeTestSession();
    ftptest::RecordingObserver observer;
    // Attached before the logon, so the record of commands covers the whole session.
    session->Observers().Attach(&observer);
    ASSERT_TRUE(session->Login({real.Host(), real.Port(), real.User(), real.Password(), ""}));
    nsFTP::TFileStatusList listing;
    // One listing would not be enough: a refused EPSV is remembered by the session, and the second
    // listing would then go straight to PASV. Two EPSV commands show that the first was accepted.
    EXPECT_TRUE(session->ListDirectory("/", listing, true));
    EXPECT_TRUE(session->ListDirectory("/", listing, true));
    const std::vector<std::string> commands = observer.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "EPSV"), 2);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "PASV"), 0);
    EXPECT_FALSE(session->ExtendedPassiveRefused());
    session->CloseControlConnection();
  });
}

}  // namespace
