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

  void Reset() { *this = CFTPFileStatus(); }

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
};

using TFileStatusList = std::vector<nsSP::RCIPtr<CFTPFileStatus>>;

}  // namespace nsFTP

#endif  // FTPBRIDGE_LISTING_FTPFILESTATUS_H_
