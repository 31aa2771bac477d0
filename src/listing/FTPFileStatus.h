#ifndef FTPBRIDGE_LISTING_FTPFILESTATUS_H_
#define FTPBRIDGE_LISTING_FTPFILESTATUS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "listing/RCIPtr.h"

namespace nsFTP {

// What one line of a directory listing says about one entry.
class CFTPFileStatus {
 public:
  enum SizeKinds : std::int32_t { SizeUnknown = 0, SizeInOctets = 1 };
  enum TimeKinds : std::int32_t {
    TimeUnknown = 0,
    TimeExact = 1,
    TimeToMinute = 2,
    TimeToDay = 3,
  };
  enum IdKinds : std::int32_t { IdNone = 0, IdUnique = 1 };
  enum EntryKinds : std::int32_t { KindFile = 0, KindFolder = 1, KindLink = 2, KindOther = 3 };

  // Every field to its initial value; the texts keep their storage, so a
  // record reused line after line allocates nothing once it has grown.
  void Reset() {
    Name.clear();
    Path.clear();
    TryCwd = TryRetr = false;
    SizeKind = SizeUnknown;
    Size = -1;
    LinkCount = 0;
    TimeKind = TimeUnknown;
    Time = 0;
    Attributes.clear();
    Owner.clear();
    Group.clear();
    LinkCountText.clear();
    IdKind = IdNone;
    Id.clear();
    ExtraFlag = false;
    ExtraNumber = 0;
    Kind = KindOther;
    Permissions.clear();
    OtherName.clear();
  }

  std::string Name;
  std::string Path;
  bool TryCwd = false;
  bool TryRetr = false;
  std::int32_t SizeKind = SizeUnknown;
  std::int64_t Size = -1;
  std::int32_t LinkCount = 0;
  std::int32_t TimeKind = TimeUnknown;
  std::int64_t Time = 0;
  std::string Attributes;
  std::string Owner;
  std::string Group;
  std::string LinkCountText;
  std::int32_t IdKind = IdNone;
  std::string Id;
  bool ExtraFlag = false;
  std::int32_t ExtraNumber = 0;
  std::int32_t Kind = KindOther;
  // rwxr-xr-x or a machine listing's perm fact; empty when not given.
  std::string Permissions;
  // A UNIX-style line that reads both ways: Name is the reading with two
  // number columns after the date, OtherName the reading without them.
  std::string OtherName;
};

using TFileStatusList = std::vector<nsSP::RCIPtr<CFTPFileStatus>>;

}  // namespace nsFTP

#endif  // FTPBRIDGE_LISTING_FTPFILESTATUS_H_
