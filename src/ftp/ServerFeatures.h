#ifndef FTPBRIDGE_FTP_SERVERFEATURES_H_
#define FTPBRIDGE_FTP_SERVERFEATURES_H_

#include <string>
#include <string_view>

namespace nsFTP {

// What a server's FEAT reply offers (RFC 2389, RFC 3659). A server that
// refuses FEAT offers nothing.
struct CServerFeatures {
  // MLST (and with it MLSD, RFC 3659 §7.8).
  bool Mlst = false;
  bool Size = false;
  bool Mdtm = false;
  bool RestStream = false;
  // HASH, with its algorithm list as sent ("CRC32;MD5;SHA-1*;SHA-256;"), the
  // one selected now marked with '*'.
  bool Hash = false;
  std::string HashAlgorithms;
  // The digest X-commands listed (XCRC, XMD5, XSHA1, XSHA256, XSHA512), one
  // bit per port::DigestAlgorithm.
  unsigned DigestCommands = 0;
  bool Mfmt = false;

  // The features of a FEAT reply's text (its lines joined by CR LF).
  static CServerFeatures FromReply(std::string_view text);
};

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_SERVERFEATURES_H_
