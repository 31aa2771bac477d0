// Whole-file reading and writing, and the byte sequences the tests move, for
// every suite.
#ifndef FTPBRIDGE_TESTS_SUPPORT_FILES_H_
#define FTPBRIDGE_TESTS_SUPPORT_FILES_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace ftptest {

// A local name given as UTF-8 bytes, as the library takes it, as a file
// system path (Windows would take a plain string in its ANSI code page).
inline std::filesystem::path Utf8Path(std::string_view name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// The whole content of a file; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// At most count bytes of a file from offset on; fewer where it ends first,
// empty when it cannot be read.
inline std::string ReadFileRange(const std::filesystem::path& path, std::uint64_t offset,
                                 std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// A file's size in bytes; -1 when it does not exist or cannot be asked.
inline std::int64_t FileSize(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? -1 : static_cast<std::int64_t>(size);
}

// Makes bytes the whole content of a file (created or emptied); false when
// it cannot be written.
inline bool WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  return out.good();
}

// size bytes that differ from position to position and from block to block
// (from shifts the sequence), so a lost, doubled or misplaced block shows.
inline std::string PatternBytes(std::size_t size, std::size_t from = 0) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    const std::size_t k = from + i;
    s[i] = static_cast<char>((k * 7 + k / 251) & 0xFF);
  }
  return s;
}

// size pseudo-random bytes, the same for the same seed.
inline std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

}  // namespace ftptest

#endif  // FTPBRIDGE_TESTS_SUPPORT_FILES_H_
