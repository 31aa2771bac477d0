// The rows a listing export hands to the host, filled through a sink as the
// listing arrives: at most the rows the host has room for are kept, the rest
// only counted.
#ifndef FTPBRIDGE_LIBRARY_LISTINGTABLE_H_
#define FTPBRIDGE_LIBRARY_LISTINGTABLE_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ftp/ListingSink.h"
#include "ftpbridge.h"

namespace ftpbridge {

// A row's fields from an entry, and its name alone.
void FillRow(FileListEntry& row, const nsFTP::CFTPFileStatus& status);
void NameRow(FileListEntry& row, const std::string& name);
void FillRow(FileListEntryEx& row, const nsFTP::CFTPFileStatus& status);
void NameRow(FileListEntryEx& row, const std::string& name);

// Rows are kept here until the listing has succeeded, so that a failed
// listing leaves the host's buffer as it was.
template <typename Row>
class RowTable : public nsFTP::IListingSink {
 public:
  explicit RowTable(std::int32_t capacity) : Capacity(static_cast<std::size_t>(capacity)) {}

  bool Accept(const nsFTP::CFTPFileStatus& status) override {
    ++Count;
    if (Rows.size() >= Capacity) return false;
    Rows.emplace_back();
    FillRow(Rows.back(), status);
    return true;
  }
  void Rename(std::size_t index, const std::string& name) override { NameRow(Rows[index], name); }

  // The entries the listing had, kept or not (at most INT32_MAX).
  std::int32_t Entries() const {
    return static_cast<std::int32_t>(std::min<std::int64_t>(Count, INT32_MAX));
  }
  const std::vector<Row>& Kept() const { return Rows; }

 private:
  std::size_t Capacity;
  std::int64_t Count = 0;
  std::vector<Row> Rows;
};

}  // namespace ftpbridge

#endif  // FTPBRIDGE_LIBRARY_LISTINGTABLE_H_
