// The two transfer endpoints: a local file, and a text in memory read back
// line by line.
#include <algorithm>
#include <cstdio>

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
  Stream = port::OpenFile(name.c_str(), mode);
  return Stream != nullptr;
}

bool CFile::Close() {
  if (Stream == nullptr) return true;
  std::FILE* stream = Stream;
  Stream = nullptr;
  if (std::fclose(stream) != 0) Error = true;
  return !Error;
}

bool CFile::SeekToEnd() {
  if (Stream == nullptr) return false;
  if (port::SeekFile(Stream, 0, SEEK_END) != 0) Error = true;
  return !Error;
}

bool CFile::SeekTo(std::int64_t offset) {
  if (Stream == nullptr) return false;
  if (port::SeekFile(Stream, offset, SEEK_SET) != 0) Error = true;
  return !Error;
}

std::int64_t CFile::Position() const {
  return Stream == nullptr ? -1 : port::TellFile(Stream);
}

// After a failed write nothing more is written: later blocks landing behind
// a gap would only hide the damage.
void CFile::AcceptBlock(const std::vector<char>& buffer, std::int32_t count) {
  if (Stream == nullptr || Error) return;
  const std::size_t length = BlockLength(buffer, count);
  if (std::fwrite(buffer.data(), 1, length, Stream) != length) Error = true;
}

// A read error ends the data like the end of the file does, but is kept.
void CFile::SupplyBlock(std::vector<char>& buffer, std::size_t& count) {
  count = 0;
  if (Stream == nullptr || Error) return;
  count = std::fread(buffer.data(), 1, buffer.size(), Stream);
  if (count < buffer.size() && std::ferror(Stream)) Error = true;
}

void COutputStream::AcceptBlock(const std::vector<char>& buffer,
                                std::int32_t count) {
  Text.append(buffer.data(), BlockLength(buffer, count));
}

void COutputStream::SupplyBlock(std::vector<char>& /*buffer*/,
                                std::size_t& count) {
  count = 0;
}

bool COutputStream::GetNextLine(std::string& line) {
  if (LineEnd.empty() || ReadPosition > Text.size()) return false;
  const std::size_t end = Text.find(LineEnd, ReadPosition);
  if (end == std::string::npos) return false;
  line.assign(Text, ReadPosition, end - ReadPosition);
  ReadPosition = end + LineEnd.size();
  return true;
}

}  // namespace nsFTP
