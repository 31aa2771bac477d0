// The listing table handed to the host.
#include "library/Frame.h"

using ftpbridge::Guarded;
using ftpbridge::SessionOf;

namespace {

std::int32_t ListInto(nsFTP::CFTPClient& client, const char* path,
                      FileListEntry* rows, std::int32_t capacity) {
  client.FillFileList(ftpbridge::Text(path));
  return client.CopyFileList(rows, capacity);
}

}  // namespace

extern "C" {

FTPBRIDGE_API int32_t getFtpFileList(ftpbridge_handle session, const char* path,
                                     FileListEntry* rows) {
  const auto s = SessionOf(session);
  if (!s) return -1;
  return Guarded("getFtpFileList",
                 [&] { return ListInto(*s, path, rows, FTPBRIDGE_LIST_ROWS); });
}

FTPBRIDGE_API int32_t getFtpFileListN(ftpbridge_handle session, const char* path,
                                      FileListEntry* rows, int32_t capacity) {
  const auto s = SessionOf(session);
  if (!s || capacity < 0) return -1;
  return Guarded("getFtpFileListN", [&] { return ListInto(*s, path, rows, capacity); });
}

}  // extern "C"
