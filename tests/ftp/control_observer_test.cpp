// The two-way link between a session's observer set and its observers.
#include <gtest/gtest.h>

#include <memory>

#include "support/RecordingObserver.h"
#include "support/ScriptedServer.h"
#include "support/TestSession.h"

namespace {

using ftptest::RecordingObserver;

// Attach returns true only when it makes a new link, whichever side it is called on. A doubled
// link would show as two entries in a partner set or as "boom" arriving twice.
TEST(Observers, AttachingTwiceLeavesOneLinkAndOneEvent) {
  auto session = ftptest::MakeTestSession(std::chrono::seconds(1));
  RecordingObserver observer;
  EXPECT_TRUE(session->Observers().Attach(&observer));
  EXPECT_FALSE(session->Observers().Attach(&observer));
  EXPECT_FALSE(observer.Attach(&session->Observers()));
  EXPECT_EQ(session->Observers().PartnerSet().size(), 1u);
  EXPECT_EQ(observer.PartnerSet().size(), 1u);

  session->ReportError("boom", "FTPClient", 7);
  ASSERT_EQ(observer.Errors().size(), 1u);
  EXPECT_EQ(observer.Errors()[0].Message, "boom");
  EXPECT_EQ(observer.Errors()[0].Line, 7);
}

TEST(Observers, AttachFromTheObserverSideLinksBoth) {
  auto session = ftptest::MakeTestSession(std::chrono::seconds(1));
  RecordingObserver observer;
  EXPECT_TRUE(observer.Attach(&session->Observers()));
  EXPECT_TRUE(session->Observers().IsAttached(&observer));
  session->ReportError("x", "FTPClient", 1);
  EXPECT_EQ(observer.Errors().size(), 1u);
}

TEST(Observers, DetachUnlinksBothSidesOnce) {
  auto session = ftptest::MakeTestSession(std::chrono::seconds(1));
  RecordingObserver attached, stranger;
  session->Observers().Attach(&attached);

  // Detaching something that was never attached returns false and leaves the existing link alone.
  EXPECT_FALSE(session->Observers().Detach(&stranger));
  EXPECT_EQ(session->Observers().PartnerSet().size(), 1u);
  EXPECT_TRUE(stranger.PartnerSet().empty());

  // Detaching from the observer's side clears both sets, so the same request from the other side
  // then finds nothing to remove and gives false.
  EXPECT_TRUE(attached.Detach(&session->Observers()));
  EXPECT_TRUE(session->Observers().PartnerSet().empty());
  EXPECT_TRUE(attached.PartnerSet().empty());
  EXPECT_FALSE(session->Observers().Detach(&attached));

  session->ReportError("x", "FTPClient", 1);
  EXPECT_TRUE(attached.Events().empty());
}

// Both are attached to one set, and a single ReportError must reach each of them exactly once.
TEST(Observers, EveryAttachedObserverHearsABroadcast) {
  auto session = ftptest::MakeTestSession(std::chrono::seconds(1));
  RecordingObserver a, b;
  session->Observers().Attach(&a);
  session->Observers().Attach(&b);
  session->ReportError("x", "FTPClient", 1);
  EXPECT_EQ(a.Errors().size(), 1u);
  EXPECT_EQ(b.Errors().size(), 1u);
}

// Whichever side dies first, the other is left holding no pointer to it
// (AddressSanitizer catches a broadcast to a destroyed observer).
TEST(Observers, DestroyedObserverLeavesTheSet) {
  auto session = ftptest::MakeTestSession(std::chrono::seconds(1));
  {
    RecordingObserver observer;
    session->Observers().Attach(&observer);
  }
  // The observer's destructor has to take it out of the session's set; the broadcast that follows
  // would otherwise go through a dangling pointer.
  EXPECT_TRUE(session->Observers().PartnerSet().empty());
  session->ReportError("x", "FTPClient", 1);
}

TEST(Observers, DestroyedSessionLeavesTheObserver) {
  // Declared outside the inner scope so that it outlives the session, the reverse of the test
  // above.
  RecordingObserver observer;
  {
    auto session = ftptest::MakeTestSession(std::chrono::seconds(1));
    session->Observers().Attach(&observer);
  }
  EXPECT_TRUE(observer.PartnerSet().empty());
}

}  // namespace
