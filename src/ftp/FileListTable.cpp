// The session's table of the last listing, in the rows the host reads.
#include <algorithm>
#include <cstring>
#include <limits>

#include "ftp/FTPClient.h"

namespace nsFTP {

namespace {

std::int32_t RowSize(std::int64_t size) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(std::clamp(size, kMin, kMax));
}

}  // namespace

// A failed listing counts as an empty one: no row is written.
void CFTPClient::FillFileList(const std::string& path) {
  TFileStatusList list;
  ListDirectory(path, list, true);
  std::int32_t filled = 0;
  for (const auto& status : list) {
    if (filled == kFileListRows) break;
    FileListEntry& row = FileList[filled];
    const std::size_t length = std::min(status->Name.size(), sizeof row.Name - 1);
    std::memcpy(row.Name, status->Name.data(), length);
    row.Name[length] = '\0';
    row.Size = RowSize(status->Size);
    row.LinkCount = status->LinkCount;
    if (status->Attributes.find('d') != std::string::npos) row.Size = -1;
    ++filled;
  }
  FileListRows = filled;
}

// Only the name up to its NUL and the two numbers are written: the bytes
// after the NUL in the host's row stay as they were.
std::int32_t CFTPClient::CopyFileList(FileListEntry* rows,
                                      std::int32_t capacity) const {
  if (rows == nullptr || capacity <= 0) return 0;
  const std::int32_t count = std::min({FileListRows, kFileListRows, capacity});
  for (std::int32_t i = 0; i < count; ++i) {
    const FileListEntry& row = FileList[i];
    const void* nul = std::memchr(row.Name, '\0', sizeof row.Name);
    const std::size_t length =
        nul == nullptr ? sizeof row.Name - 1 : static_cast<const char*>(nul) - row.Name;
    std::memcpy(rows[i].Name, row.Name, length + 1);
    rows[i].Size = row.Size;
    rows[i].LinkCount = row.LinkCount;
  }
  return count;
}

}  // namespace nsFTP
