/*
 * Computes SHA and MD5 digests through OpenSSL's EVP interface. MakePlatformDigest allocates a
 * context, starts it with the chosen method and gives it to an EvpDigest, which owns it until
 * destruction. CRC-32 has no method here and gives null.
 */
#include <openssl/evp.h>

#include "port/digest.h"

namespace port {

namespace {

const EVP_MD* MethodOf(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::Sha512:
      return EVP_sha512();
    case DigestAlgorithm::Sha256:
      return EVP_sha256();
    case DigestAlgorithm::Sha1:
      return EVP_sha1();
    case DigestAlgorithm::Md5:
      return EVP_md5();
    case DigestAlgorithm::Crc32:
      break;
  }
  return nullptr;
}

class EvpDigest : public Digest {
 public:
  explicit EvpDigest(EVP_MD_CTX* context) : Context(context) {}
  ~EvpDigest() override { EVP_MD_CTX_free(Context); }
  // The context has one owner; a copy would free it a second time.
  EvpDigest(const EvpDigest&) = delete;
  EvpDigest& operator=(const EvpDigest&) = delete;

  void Update(const void* data, std::size_t length) override {
    EVP_DigestUpdate(Context, data, length);
  }
  std::string HexFinal() override {
    // Room for the longest digest EVP has; length then tells how many bytes were written, 20 for
    // SHA-1.
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(Context, value, &length) != 1) return std::string();
    return HexOf(value, length);
  }

 private:
  EVP_MD_CTX* Context;
};

}  // namespace

std::unique_ptr<Digest> MakePlatformDigest(DigestAlgorithm algorithm) {
  const EVP_MD* method = MethodOf(algorithm);
  if (method == nullptr) return nullptr;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr) return nullptr;
  if (EVP_DigestInit_ex(context, method, nullptr) != 1) {
    // No EvpDigest owns the context yet.
    EVP_MD_CTX_free(context);
    return nullptr;
  }
  return std::make_unique<EvpDigest>(context);
}

}  // namespace port
