// The transfer endpoints: a local file, the local file of a download, and a
// text in memory read back line by line.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "ftp/TransferNotification.h"
#include "port/port.h"

namespace nsFTP {

namespace {

// The valid part of a block: never more than the buffer holds.
std::size_t BlockLength(const std::vector<char>& buffer, std::int32_t count) {
  if (count <= 0) return 0;
  return std::min(static_cast<std::size_t>(count), buffer.size());
}

}  // namespace

CFile::~CFile() { Close(); }

bool CFile::Open(const std::string& name, const char* mode) {
  Close();
  Error = false;
  ReadLeft = INT64_MAX;
  const std::string m = mode == nullptr ? "" : mode;
  port::FileAccess access = port::FileAccess::Read;
  if (m.find('a') != std::string::npos) {
    access = port::FileAccess::Append;
  } else if (m.find('w') != std::string::npos) {
    access = port::FileAccess::Truncate;
  }
  Handle = port::FileOpen(name.c_str(), access);
  return Handle != port::kNoFile;
}

bool CFile::Close() {
  if (Handle == port::kNoFile) return true;
  const port::FileHandle handle = Handle;
  Handle = port::kNoFile;
  if (port::FileClose(handle) != 0) Error = true;
  return !Error;
}

port::FileKind CFile::Kind() const {
  return Handle == port::kNoFile ? port::FileKind::Other : port::FileKindOf(Handle);
}

bool CFile::SeekToEnd() {
  if (Handle == port::kNoFile) return false;
  if (port::FileSeek(Handle, 0, SEEK_END) < 0) Error = true;
  return !Error;
}

bool CFile::SeekTo(std::int64_t offset) {
  if (Handle == port::kNoFile) return false;
  if (offset < 0 || port::FileSeek(Handle, offset, SEEK_SET) < 0) Error = true;
  return !Error;
}

std::int64_t CFile::Position() const {
  return Handle == port::kNoFile ? -1 : port::FileSeek(Handle, 0, SEEK_CUR);
}

// After a failed write nothing more is written: later blocks landing behind
// a gap would only hide the damage.
void CFile::AcceptBulk(const char* data, std::size_t count) {
  if (Handle == port::kNoFile || Error || count == 0) return;
  if (port::FileWrite(Handle, data, count) != count) Error = true;
}

void CFile::AcceptBlock(const std::vector<char>& buffer, std::int32_t count) {
  AcceptBulk(buffer.data(), BlockLength(buffer, count));
}

// Reads until capacity is full or the data ends: a short read of the
// platform (a signal, a device) is not the end. A read error ends the data
// like the end of the file does, but is kept.
std::size_t CFile::SupplyBulk(char* data, std::size_t capacity) {
  if (Handle == port::kNoFile || Error) return 0;
  if (static_cast<std::uint64_t>(ReadLeft) < capacity) {
    capacity = static_cast<std::size_t>(ReadLeft);
  }
  std::size_t filled = 0;
  while (filled < capacity) {
    const std::int64_t got = port::FileRead(Handle, data + filled, capacity - filled);
    if (got < 0) {
      Error = true;
      break;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ReadLeft -= static_cast<std::int64_t>(filled);
  return filled;
}

void CFile::SupplyBlock(std::vector<char>& buffer, std::size_t& count) {
  count = SupplyBulk(buffer.data(), buffer.size());
}

CDownloadTarget::CDownloadTarget(std::string name, bool keep, std::int64_t local_size,
                                 std::int64_t check_from, std::string expected)
    : Name(std::move(name)),
      Keep(keep),
      LocalSize(keep ? local_size : 0),
      AppendsAtEnd(!keep || check_from + static_cast<std::int64_t>(expected.size()) == local_size),
      Expected(std::move(expected)) {}

bool CDownloadTarget::BeginData() {
  if (Opened) return true;
  if (!File.Open(Name, Keep ? "ab" : "wb")) {
    OpenFailure = true;
    OpenErrorCode = port::LastSystemError();
    return false;
  }
  Opened = true;
  // Continued at the size it had when it was looked at, or not at all (a
  // file that could not be read then, or that changed since).
  if (Keep && (!File.SeekToEnd() || File.Position() != LocalSize)) {
    Moved = true;
    return false;
  }
  return true;
}

bool CDownloadTarget::TakesMore() const { return !Different && !Beyond && !File.Failed(); }

void CDownloadTarget::AcceptBulk(const char* data, std::size_t count) {
  if (!TakesMore()) return;
  std::size_t used = 0;
  if (Compared < Expected.size()) {
    used = std::min(count, Expected.size() - Compared);
    if (std::memcmp(data, Expected.data() + Compared, used) != 0) {
      Different = true;
      return;
    }
    Compared += used;
  }
  if (used == count) return;
  if (!AppendsAtEnd) {
    Beyond = true;
    return;
  }
  File.AcceptBulk(data + used, count - used);
  if (!File.Failed()) Written += static_cast<std::int64_t>(count - used);
}

void CDownloadTarget::AcceptBlock(const std::vector<char>& buffer, std::int32_t count) {
  AcceptBulk(buffer.data(), BlockLength(buffer, count));
}

std::int64_t CDownloadTarget::FileBytes() const { return LocalSize + Written; }

bool CDownloadTarget::Finish() {
  const bool closed = File.Close();
  return closed && !File.Failed();
}

void COutputStream::AcceptBlock(const std::vector<char>& buffer, std::int32_t count) {
  Text.append(buffer.data(), BlockLength(buffer, count));
}

void COutputStream::SupplyBlock(std::vector<char>& /*buffer*/, std::size_t& count) { count = 0; }

bool COutputStream::GetNextLine(std::string& line) {
  if (LineEnd.empty() || ReadPosition > Text.size()) return false;
  const std::size_t end = Text.find(LineEnd, ReadPosition);
  if (end == std::string::npos) return false;
  line.assign(Text, ReadPosition, end - ReadPosition);
  ReadPosition = end + LineEnd.size();
  return true;
}

}  // namespace nsFTP
