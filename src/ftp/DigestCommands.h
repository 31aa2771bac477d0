// The digest X-commands some servers speak (XCRC, XMD5, XSHA1, XSHA256,
// XSHA512) and the algorithm each one computes.
#ifndef FTPBRIDGE_FTP_DIGESTCOMMANDS_H_
#define FTPBRIDGE_FTP_DIGESTCOMMANDS_H_

#include <optional>
#include <string_view>

#include "port/digest.h"

namespace nsFTP {

inline const char* DigestCommandName(port::DigestAlgorithm algorithm) {
  switch (algorithm) {
    case port::DigestAlgorithm::Sha512:
      return "XSHA512";
    case port::DigestAlgorithm::Sha256:
      return "XSHA256";
    case port::DigestAlgorithm::Sha1:
      return "XSHA1";
    case port::DigestAlgorithm::Md5:
      return "XMD5";
    case port::DigestAlgorithm::Crc32:
      return "XCRC";
  }
  return "";
}

// name in upper case, as FEAT lists it; "XSHA" is the older name of XSHA1.
inline std::optional<port::DigestAlgorithm> DigestCommandAlgorithm(std::string_view name) {
  if (name == "XSHA") return port::DigestAlgorithm::Sha1;
  for (port::DigestAlgorithm a :
       {port::DigestAlgorithm::Sha512, port::DigestAlgorithm::Sha256, port::DigestAlgorithm::Sha1,
        port::DigestAlgorithm::Md5, port::DigestAlgorithm::Crc32}) {
    if (name == DigestCommandName(a)) return a;
  }
  return std::nullopt;
}

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_DIGESTCOMMANDS_H_
