// The listing exports: LIST into the original rows, and full listings and
// the facts of one path into FileListEntryEx rows.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "library/Diagnosed.h"
#include "library/Frame.h"
#include "library/ListingTable.h"

using ftpbridge::Guarded;
using ftpbridge::RowTable;
using ftpbridge::SessionOf;

// The rows cross the C interface as raw memory, so their sizes and offsets are pinned: a changed
// field or padding stops the build instead of shifting what a host reads. In FileListEntry, Size
// at 128 and LinkCount at 132 take four bytes each, which gives the 136.
static_assert(sizeof(FileListEntry) == 136);
static_assert(offsetof(FileListEntry, Size) == 128);
static_assert(offsetof(FileListEntry, LinkCount) == 132);
static_assert(sizeof(FileListEntryEx) == 1064);
static_assert(offsetof(FileListEntryEx, Size) == 1024);
static_assert(offsetof(FileListEntryEx, Modified) == 1032);
static_assert(offsetof(FileListEntryEx, Type) == 1040);
static_assert(offsetof(FileListEntryEx, Flags) == 1044);
static_assert(offsetof(FileListEntryEx, Permissions) == 1048);

namespace {

// Rows of a successful LIST; the host's rows keep the bytes after each
// name's NUL. The result is the number of entries, or -1 when the listing
// failed.
std::int32_t ListInto(nsFTP::CFTPClient& client, const char* path, FileListEntry* rows,
                      std::int32_t capacity) {
  // Without rows the capacity is 0: entries are then counted but none is kept, and the loop below
  // never touches the null pointer.
  RowTable<FileListEntry> table(rows == nullptr ? 0 : capacity);
  if (!client.ListDirectory(ftpbridge::Text(path), table, true)) return -1;
  for (std::size_t i = 0; i < table.Kept().size(); ++i) {
    const FileListEntry& row = table.Kept()[i];
    // Copies the name and its NUL, not the whole array: for "abc" four bytes of the host's row
    // change.
    std::memcpy(rows[i].Name, row.Name, std::strlen(row.Name) + 1);
    rows[i].Size = row.Size;
    rows[i].LinkCount = row.LinkCount;
  }
  // This can exceed the capacity: 500 entries read into 100 rows fill 100 and give 500.
  return table.Entries();
}

}  // namespace

extern "C" {

FTPBRIDGE_API int32_t getFtpFileList(ftpbridge_handle session, const char* path,
                                     FileListEntry* rows) {
  const auto s = SessionOf(session);
  if (!s) return -1;
  // A failed listing (-1 inside) and an empty folder both give 0: the
  // failure shows in getLastError.
  std::int32_t entries = -1;
  return ftpbridge::Diagnosed(
      s, "getFtpFileList",
      [&] {
        entries = ListInto(*s, path, rows, FTPBRIDGE_LIST_ROWS);
        // The number written: none without rows.
        return entries < 0 || rows == nullptr ? 0 : std::min(entries, FTPBRIDGE_LIST_ROWS);
      },
      [&](std::int32_t) { return entries >= 0; });
}

FTPBRIDGE_API int32_t getFtpFileListN(ftpbridge_handle session, const char* path,
                                      FileListEntry* rows, int32_t capacity) {
  const auto s = SessionOf(session);
  // A negative capacity must be refused here: RowTable converts it to std::size_t, where -1 would
  // become a huge limit and the copy would run past the host's rows.
  if (!s || capacity < 0) return -1;
  // Lives outside the work so that the success test can read it: the returned 0 alone does not
  // tell a failed listing from an empty folder.
  std::int32_t entries = -1;
  return ftpbridge::Diagnosed(
      s, "getFtpFileListN",
      [&] {
        entries = ListInto(*s, path, rows, capacity);
        // The full count, not the number written, so a host can ask with null rows first and then
        // make room for that many.
        return entries < 0 ? 0 : entries;
      },
      [&](std::int32_t) { return entries >= 0; });
}

FTPBRIDGE_API int32_t getFtpFileListEx(ftpbridge_handle session, const char* path,
                                       FileListEntryEx* rows, int32_t capacity) {
  const auto s = SessionOf(session);
  if (!s || capacity < 0) return -1;
  return ftpbridge::Diagnosed(
      s, "getFtpFileListEx",
      [&]() -> std::int32_t {
        RowTable<FileListEntryEx> table(rows == nullptr ? 0 : capacity);
        bool exact = false;
        // Leaving before the copy keeps the host's rows as they were. The -1 reaches the host
        // here, so the success test needs nothing but the result.
        if (!s->ListWithFacts(ftpbridge::Text(path), table, true, exact)) return -1;
        if (!table.Kept().empty()) {
          // Whole rows are copied, zeroed tails included, unlike in ListInto. Rows are kept only
          // when the host gave a buffer, so the check above also keeps a null pointer away from
          // memcpy.
          std::memcpy(rows, table.Kept().data(), table.Kept().size() * sizeof(FileListEntryEx));
        }
        return table.Entries();
      },
      [](std::int32_t result) { return result >= 0; });
}

FTPBRIDGE_API FTPBRIDGE_BOOL getFileInfo(ftpbridge_handle session, const char* path,
                                         FileListEntryEx* row) {
  const auto s = SessionOf(session);
  if (!s || row == nullptr) return false;
  return ftpbridge::Diagnosed(
      s, "getFileInfo",
      [&]() -> FTPBRIDGE_BOOL {
        nsFTP::CFTPFileStatus status;
        // Any answer but Accepted leaves the host's row unwritten.
        if (s->GetFileInfo(ftpbridge::Text(path), status) != nsFTP::Accepted) return false;
        ftpbridge::FillRow(*row, status);
        return true;
      },
      [](FTPBRIDGE_BOOL ok) { return ok != 0; });
}

}  // extern "C"
