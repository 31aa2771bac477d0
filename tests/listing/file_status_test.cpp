// Sharing of listing records through RCIPtr.
#include <gtest/gtest.h>

#include "listing/FTPFileStatus.h"
#include "listing/RCIPtr.h"

namespace {

// Checks that a record held through RCIPtr dies with its last pointer, and that Reset puts a
// listing record back to its defaults. Tracked makes destruction visible: its destructor adds one
// to an int owned by the test, so that int must be declared before the pointers and outlive them.
struct Tracked {
  explicit Tracked(int* destroyed) : Destroyed(destroyed) {}
  ~Tracked() { ++*Destroyed; }
  int* Destroyed;
};

TEST(FileStatus, SharedRecordLivesUntilTheLastPointer) {
  int destroyed = 0;
  // This pointer and copy2 live on the heap so the test can end them at chosen moments, taking the
  // count from 3 to 1.
  auto* first = new nsSP::RCIPtr<Tracked>(new Tracked(&destroyed));
  nsSP::RCIPtr<Tracked> copy1(*first);
  auto* copy2 = new nsSP::RCIPtr<Tracked>(*first);
  EXPECT_EQ(copy1.UseCount(), 3);
  delete first;
  delete copy2;
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(copy1.UseCount(), 1);
  { nsSP::RCIPtr<Tracked> last(std::move(copy1)); }
  EXPECT_EQ(destroyed, 1);
}

TEST(FileStatus, ClearingAListDestroysItsRecordsAndGrowingSharesThem) {
  int destroyed = 0;
  std::vector<nsSP::RCIPtr<Tracked>> list;
  Tracked* firstRecord = new Tracked(&destroyed);
  list.emplace_back(firstRecord);
  // Forty more elements make the vector reallocate, and the front record must keep its address and
  // a count of 1.
  for (int i = 0; i < 40; ++i) list.emplace_back(new Tracked(&destroyed));
  EXPECT_EQ(list.front().get(), firstRecord);
  EXPECT_EQ(list.front().UseCount(), 1);
  EXPECT_EQ(destroyed, 0);
  list.clear();
  EXPECT_EQ(destroyed, 41);
}

TEST(FileStatus, ResetRestoresEveryField) {
  nsFTP::CFTPFileStatus s;
  s.Name = s.Path = s.Attributes = s.Owner = s.Group = s.LinkCountText = s.Id = "x";
  s.TryCwd = s.TryRetr = s.ExtraFlag = true;
  s.SizeKind = s.TimeKind = s.IdKind = 1;
  s.Size = s.LinkCount = s.Time = s.ExtraNumber = 5;
  s.Reset();
  EXPECT_TRUE(s.Name.empty() && s.Path.empty() && s.Attributes.empty() && s.Owner.empty() &&
              s.Group.empty() && s.LinkCountText.empty() && s.Id.empty());
  EXPECT_FALSE(s.TryCwd || s.TryRetr || s.ExtraFlag);
  // An unset size is -1, because 0 is a valid size.
  EXPECT_EQ(s.Size, -1);
  EXPECT_EQ(s.SizeKind + s.TimeKind + s.IdKind + s.LinkCount + s.ExtraNumber, 0);
  EXPECT_EQ(s.Time, 0);
}

}  // namespace
