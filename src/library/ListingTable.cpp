/*
 * Turns a parsed listing entry into the fixed-size rows that hosts read. RowTable calls FillRow
 * for each entry it keeps and NameRow when an entry already kept gets another name, which replaces
 * the name and leaves size and time alone. The smaller row saturates sizes at 32 bits, while the
 * extended row carries 64-bit values and flags for a cut name and for how exact the time is.
 */
#include "library/ListingTable.h"

#include <climits>
#include <limits>

namespace ftpbridge {

namespace {

// Copies at most size - 1 bytes and a NUL; true when the text was cut.
template <std::size_t N>
bool CopyName(char (&target)[N], const std::string& name) {
  // With N = 10, a text of 9 bytes fits whole; one of 10 loses its last byte and gives true.
  const std::size_t length = std::min(name.size(), N - 1);
  std::memcpy(target, name.data(), length);
  target[length] = '\0';
  return length < name.size();
}

std::int32_t RowSize(std::int64_t size) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  // Saturates instead of dropping high bits: 5000000000 gives 2147483647, not 705032704.
  return static_cast<std::int32_t>(std::clamp(size, kMin, kMax));
}

std::int32_t TimeFlags(const nsFTP::CFTPFileStatus& status) {
  switch (status.TimeKind) {
    case nsFTP::CFTPFileStatus::TimeExact: return FTPBRIDGE_ENTRY_TIME_EXACT_UTC;
    case nsFTP::CFTPFileStatus::TimeToMinute: return FTPBRIDGE_ENTRY_TIME_SERVER_LOCAL;
    case nsFTP::CFTPFileStatus::TimeToDay: return FTPBRIDGE_ENTRY_TIME_DAY_ONLY;
    // No time flag makes FillRow store INT64_MIN as the time.
    default: return 0;
  }
}

}  // namespace

void FillRow(FileListEntry& row, const nsFTP::CFTPFileStatus& status) {
  CopyName(row.Name, status.Name);
  row.Size = RowSize(status.Size);
  row.LinkCount = status.LinkCount;
  // Comes after the size is stored, as it overrides it: a folder gives -1 whatever number its line
  // showed.
  if (status.Attributes.find('d') != std::string::npos) row.Size = -1;
}

void NameRow(FileListEntry& row, const std::string& name) { CopyName(row.Name, name); }

void FillRow(FileListEntryEx& row, const nsFTP::CFTPFileStatus& status) {
  // Must come before the fields are set. It clears padding and the bytes after each text's NUL,
  // which getFtpFileListEx copies to the host with the row.
  std::memset(&row, 0, sizeof row);
  row.Flags = CopyName(row.Name, status.Name) ? FTPBRIDGE_ENTRY_NAME_CUT : 0;
  const bool sized = status.SizeKind == nsFTP::CFTPFileStatus::SizeInOctets && status.Size >= 0;
  // A device's line holds its major and minor numbers where a size would be.
  const bool device =
      !status.Attributes.empty() && (status.Attributes[0] == 'c' || status.Attributes[0] == 'b');
  row.Size = sized && !device ? status.Size : -1;
  row.Flags |= TimeFlags(status);
  // An unknown time cannot be 0, since that is a real moment.
  row.Modified = (row.Flags & FTPBRIDGE_ENTRY_TIME_MASK) != 0 ? status.Time : INT64_MIN;
  row.Type = status.Kind;
  if (!status.Permissions.empty()) {
    CopyName(row.Permissions, status.Permissions);
  } else if (status.Attributes.size() >= 10) {
    // A UNIX-style line's mode column after its type letter.
    CopyName(row.Permissions, status.Attributes.substr(1, 9));
  }
}

void NameRow(FileListEntryEx& row, const std::string& name) {
  // Cleared first, so that a new name that fits drops the mark left by a longer one.
  row.Flags &= ~FTPBRIDGE_ENTRY_NAME_CUT;
  if (CopyName(row.Name, name)) row.Flags |= FTPBRIDGE_ENTRY_NAME_CUT;
}

}  // namespace ftpbridge
