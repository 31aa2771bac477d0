// Message digests of local bytes, from the TLS back-end's library on each
// platform (OpenSSL's EVP on POSIX, CNG on Windows); CRC-32 is our own.
#ifndef FTPBRIDGE_PORT_DIGEST_H_
#define FTPBRIDGE_PORT_DIGEST_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace port {

enum class DigestAlgorithm { Sha512, Sha256, Sha1, Md5, Crc32 };

// "SHA-512", "SHA-256", "SHA-1", "MD5", "CRC32" in any letter case.
std::optional<DigestAlgorithm> DigestAlgorithmNamed(std::string_view name);
// The canonical name ("SHA-256").
const char* DigestAlgorithmName(DigestAlgorithm algorithm);
// Hex digits of a digest: 2 per byte (8 for CRC-32).
std::size_t DigestHexLength(DigestAlgorithm algorithm);

class Digest {
 public:
  virtual ~Digest() = default;
  virtual void Update(const void* data, std::size_t length) = 0;
  // The digest in lower-case hex; the object is spent afterwards.
  virtual std::string HexFinal() = 0;

  // Null when the platform's library cannot provide the algorithm.
  static std::unique_ptr<Digest> Make(DigestAlgorithm algorithm);
};

// The digest of no bytes at all.
std::string EmptyInputDigest(DigestAlgorithm algorithm);

// Lower-case hex of bytes.
std::string HexOf(const unsigned char* bytes, std::size_t length);

// The platform's digest (SHA and MD5); CRC-32 is made by Digest::Make.
std::unique_ptr<Digest> MakePlatformDigest(DigestAlgorithm algorithm);

}  // namespace port

#endif  // FTPBRIDGE_PORT_DIGEST_H_
