// Local digests: the known values of each algorithm, fed whole or in pieces,
// and the names hosts give them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "port/digest.h"

namespace {

using port::DigestAlgorithm;

struct KnownDigest {
  DigestAlgorithm Algorithm;
  // Lowercase hex, compared as text, so HexFinal must use lowercase too. Its length is also the
  // expected DigestHexLength, 8 for Crc32 and 128 for Sha512.
  const char* OfAbc;
  // The digest of zero bytes of input, which is still a full-length value: for Crc32 it is eight
  // zeros, not an empty string.
  const char* OfNothing;
};

const KnownDigest kKnown[] = {
    {DigestAlgorithm::Sha512,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3"
     "feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d287"
     "7eec2f63b931bd47417a81a538327af927da3e"},
    {DigestAlgorithm::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {DigestAlgorithm::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d",
     "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {DigestAlgorithm::Md5, "900150983cd24fb0d6963f7d28e17f72", "d41d8cd98f00b204e9800998ecf8427e"},
    {DigestAlgorithm::Crc32, "352441c2", "00000000"},
};

TEST(Digest, KnownValuesWholeAndInPieces) {
  for (const KnownDigest& known : kKnown) {
    SCOPED_TRACE(port::DigestAlgorithmName(known.Algorithm));
    std::unique_ptr<port::Digest> whole = port::Digest::Make(known.Algorithm);
    // Stops here on a null result, as the next line dereferences it.
    ASSERT_NE(whole, nullptr);
    whole->Update("abc", 3);
    EXPECT_EQ(whole->HexFinal(), known.OfAbc);

    // A fresh object, since the first one has already been finished by HexFinal.
    std::unique_ptr<port::Digest> pieces = port::Digest::Make(known.Algorithm);
    pieces->Update("a", 1);
    // An update of no bytes between two others must leave the running state as it was.
    pieces->Update("", 0);
    pieces->Update("bc", 2);
    EXPECT_EQ(pieces->HexFinal(), known.OfAbc);

    EXPECT_EQ(port::EmptyInputDigest(known.Algorithm), known.OfNothing);
    EXPECT_EQ(std::string(known.OfAbc).size(), port::DigestHexLength(known.Algorithm));
  }
}

// Letter case is ignored, but the rest must match in full: SHA256 lacks its hyphen, "MD5 " has a
// space too many and sha-1x goes on after a known name.
TEST(Digest, NamesInAnyLetterCase) {
  EXPECT_EQ(port::DigestAlgorithmNamed("sha-256"), DigestAlgorithm::Sha256);
  EXPECT_EQ(port::DigestAlgorithmNamed("Sha-512"), DigestAlgorithm::Sha512);
  EXPECT_EQ(port::DigestAlgorithmNamed("crc32"), DigestAlgorithm::Crc32);
  EXPECT_EQ(port::DigestAlgorithmNamed("md5"), DigestAlgorithm::Md5);
  for (const char* unknown : {"", "SHA256", "SHA-3", "MD5 ", "sha-1x"}) {
    EXPECT_FALSE(port::DigestAlgorithmNamed(unknown).has_value()) << unknown;
  }
}

}  // namespace
