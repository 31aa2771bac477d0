#ifndef FTPBRIDGE_FTP_FILELISTENTRY_H_
#define FTPBRIDGE_FTP_FILELISTENTRY_H_

#include <cstddef>

#include "ftpbridge.h"

namespace nsFTP {

// One row of the session's listing table: the host's row type itself, so
// the table is copied to the host as it stands.
using FileListEntry = ::FileListEntry;
static_assert(sizeof(FileListEntry) == 136);
static_assert(offsetof(FileListEntry, Size) == 128);
static_assert(offsetof(FileListEntry, LinkCount) == 132);

inline constexpr int kFileListRows = FTPBRIDGE_LIST_ROWS;

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_FILELISTENTRY_H_
