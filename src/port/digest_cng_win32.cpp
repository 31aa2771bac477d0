/*
 * Computes SHA and MD5 digests through Windows CNG. MakePlatformDigest opens an algorithm
 * provider, asks it for the digest length and creates a hash on it, then hands all three to a
 * CngDigest, which feeds bytes to the hash, finishes it as hex and releases both handles. CRC-32
 * has no provider name here, so asking for it gives null.
 */
#include <windows.h>
// bcrypt.h needs windows.h first.
#include <bcrypt.h>

#include <vector>

#include "port/digest.h"

namespace port {

namespace {

LPCWSTR ProviderOf(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::Sha512:
      return BCRYPT_SHA512_ALGORITHM;
    case DigestAlgorithm::Sha256:
      return BCRYPT_SHA256_ALGORITHM;
    case DigestAlgorithm::Sha1:
      return BCRYPT_SHA1_ALGORITHM;
    case DigestAlgorithm::Md5:
      return BCRYPT_MD5_ALGORITHM;
    case DigestAlgorithm::Crc32:
      break;
  }
  return nullptr;
}

class CngDigest : public Digest {
 public:
  CngDigest(BCRYPT_ALG_HANDLE provider, BCRYPT_HASH_HANDLE hash, DWORD length)
      : Provider(provider), Hash(hash), Length(length) {}
  ~CngDigest() override {
    // The hash goes before the provider it was created on.
    BCryptDestroyHash(Hash);
    BCryptCloseAlgorithmProvider(Provider, 0);
  }
  // Each object owns its two handles; a copy would release them a second time.
  CngDigest(const CngDigest&) = delete;
  CngDigest& operator=(const CngDigest&) = delete;

  void Update(const void* data, std::size_t length) override {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // BCryptHashData takes a ULONG count: large inputs go in pieces.
    while (length > 0) {
      // A piece is at most 1 GiB, which fits the 32-bit count: 0x90000000 bytes go as two full
      // pieces and one of 0x10000000.
      const ULONG piece = length > 0x40000000u ? 0x40000000u : static_cast<ULONG>(length);
      BCryptHashData(Hash, const_cast<PUCHAR>(bytes), piece, 0);
      bytes += piece;
      length -= piece;
    }
  }
  std::string HexFinal() override {
    std::vector<unsigned char> value(Length);
    // A failed finish gives an empty string, not a partial digest.
    if (BCryptFinishHash(Hash, value.data(), Length, 0) != 0) return std::string();
    return HexOf(value.data(), value.size());
  }

 private:
  BCRYPT_ALG_HANDLE Provider;
  BCRYPT_HASH_HANDLE Hash;
  DWORD Length;
};

}  // namespace

std::unique_ptr<Digest> MakePlatformDigest(DigestAlgorithm algorithm) {
  const LPCWSTR name = ProviderOf(algorithm);
  if (name == nullptr) return nullptr;
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (BCryptOpenAlgorithmProvider(&provider, name, nullptr, 0) != 0) return nullptr;
  DWORD length = 0;
  ULONG got = 0;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCryptGetProperty(provider, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length),
                        sizeof length, &got, 0) != 0 ||
      BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0) != 0) {
    // No CngDigest exists yet to close the provider, and no hash was created.
    BCryptCloseAlgorithmProvider(provider, 0);
    return nullptr;
  }
  return std::make_unique<CngDigest>(provider, hash, length);
}

}  // namespace port
