/*
 * Holds the platform-independent half of the digests: algorithm names and lengths, hex output, a
 * table-driven CRC-32 and the factory. Digest::Make builds the CRC-32 itself and passes other
 * algorithms to MakePlatformDigest, whose null result comes through unchanged. The lookup by name
 * compares with what DigestAlgorithmName returns, so each name is spelled in one place.
 */
#include <array>
#include <cstdint>

#include "port/digest.h"

namespace port {

namespace {

// Folds ASCII A to Z only, so the result does not depend on the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// DigestAlgorithmNamed searches this list; an algorithm left out of it cannot be found by name.
constexpr std::array<DigestAlgorithm, 5> kAlgorithms = {
    DigestAlgorithm::Sha512, DigestAlgorithm::Sha256, DigestAlgorithm::Sha1, DigestAlgorithm::Md5,
    DigestAlgorithm::Crc32};

// Entry n is the byte n after eight shifts, low bit first. For n = 128 seven shifts give 1, and
// the eighth gives 0xEDB88320.
std::array<std::uint32_t, 256> CrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

// The CRC-32 of zlib and of the servers' XCRC (reflected, polynomial
// 0xEDB88320).
class Crc32Digest : public Digest {
 public:
  void Update(const void* data, std::size_t length) override {
    // Built on the first call and shared by all objects; the language runs this once even when
    // threads race for it.
    static const std::array<std::uint32_t, 256> table = CrcTable();
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The register carries over between calls, so the input may be split in any way.
    for (std::size_t i = 0; i < length; ++i) Crc = table[(Crc ^ bytes[i]) & 0xFF] ^ (Crc >> 8);
  }
  std::string HexFinal() override {
    // With no input the register is still all ones, and the inversion gives 00000000.
    const std::uint32_t value = Crc ^ 0xFFFFFFFFu;
    // Most significant byte first, so the hex reads like the number: 0x0000ABCD gives 0000abcd.
    const unsigned char bytes[4] = {static_cast<unsigned char>(value >> 24),
                                    static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value)};
    return HexOf(bytes, sizeof bytes);
  }

 private:
  std::uint32_t Crc = 0xFFFFFFFFu;
};

}  // namespace

std::optional<DigestAlgorithm> DigestAlgorithmNamed(std::string_view name) {
  for (DigestAlgorithm a : kAlgorithms)
    if (SameLetters(name, DigestAlgorithmName(a))) return a;
  return std::nullopt;
}

const char* DigestAlgorithmName(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::Sha512:
      return "SHA-512";
    case DigestAlgorithm::Sha256:
      return "SHA-256";
    case DigestAlgorithm::Sha1:
      return "SHA-1";
    case DigestAlgorithm::Md5:
      return "MD5";
    case DigestAlgorithm::Crc32:
      return "CRC32";
  }
  return "";
}

std::size_t DigestHexLength(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::Sha512:
      return 128;
    case DigestAlgorithm::Sha256:
      return 64;
    case DigestAlgorithm::Sha1:
      return 40;
    case DigestAlgorithm::Md5:
      return 32;
    case DigestAlgorithm::Crc32:
      return 8;
  }
  return 0;
}

std::unique_ptr<Digest> Digest::Make(DigestAlgorithm algorithm) {
  if (algorithm == DigestAlgorithm::Crc32) return std::make_unique<Crc32Digest>();
  return MakePlatformDigest(algorithm);
}

std::string EmptyInputDigest(DigestAlgorithm algorithm) {
  std::unique_ptr<Digest> digest = Digest::Make(algorithm);
  // An algorithm the platform cannot provide gives an empty string.
  return digest ? digest->HexFinal() : std::string();
}

std::string HexOf(const unsigned char* bytes, std::size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    // High half first: 0xA5 gives a5.
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return hex;
}

}  // namespace port
