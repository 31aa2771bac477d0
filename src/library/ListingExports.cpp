// The listing table handed to the host.
#include <cstddef>

#include "library/Frame.h"

using ftpbridge::Guarded;
using ftpbridge::SessionOf;

// The host's rows and the session's are the same bytes.
static_assert(sizeof(::FileListEntry) == sizeof(nsFTP::FileListEntry));
static_assert(offsetof(::FileListEntry, Name) == offsetof(nsFTP::FileListEntry, Name));
static_assert(sizeof(::FileListEntry::Name) == sizeof(nsFTP::FileListEntry::Name));
static_assert(offsetof(::FileListEntry, Size) == offsetof(nsFTP::FileListEntry, Size));
static_assert(offsetof(::FileListEntry, LinkCount) ==
              offsetof(nsFTP::FileListEntry, LinkCount));

namespace {

std::int32_t ListInto(ftpbridge_handle session, const char* path,
                      FileListEntry* rows, std::int32_t capacity) {
  nsFTP::CFTPClient* client = SessionOf(session);
  client->FillFileList(ftpbridge::Text(path));
  return client->CopyFileList(reinterpret_cast<nsFTP::FileListEntry*>(rows), capacity);
}

}  // namespace

extern "C" {

FTPBRIDGE_API int32_t getFtpFileList(ftpbridge_handle session, const char* path,
                                     FileListEntry* rows) {
  if (session == nullptr) return -1;
  return Guarded("getFtpFileList",
                 [&] { return ListInto(session, path, rows, nsFTP::kFileListRows); });
}

FTPBRIDGE_API int32_t getFtpFileListN(ftpbridge_handle session, const char* path,
                                      FileListEntry* rows, int32_t capacity) {
  if (session == nullptr || capacity < 0) return -1;
  return Guarded("getFtpFileListN",
                 [&] { return ListInto(session, path, rows, capacity); });
}

}  // extern "C"
