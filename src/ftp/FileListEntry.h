#ifndef FTPBRIDGE_FTP_FILELISTENTRY_H_
#define FTPBRIDGE_FTP_FILELISTENTRY_H_

#include <cstddef>
#include <cstdint>

namespace nsFTP {

// One row of the session's listing table, in the byte layout the host sees.
struct FileListEntry {
  char Name[128];
  std::int32_t Size;
  std::int32_t LinkCount;
};
static_assert(sizeof(FileListEntry) == 136);
static_assert(offsetof(FileListEntry, Size) == 128);
static_assert(offsetof(FileListEntry, LinkCount) == 132);

inline constexpr int kFileListRows = 1024;

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_FILELISTENTRY_H_
