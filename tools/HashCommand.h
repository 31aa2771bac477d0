// ftpbridge hash: the server's digest of remote files, printed as sha256sum
// prints its own.
#ifndef FTPBRIDGE_TOOLS_HASHCOMMAND_H_
#define FTPBRIDGE_TOOLS_HASHCOMMAND_H_

#include <optional>
#include <string>

namespace cli {

inline constexpr const char* kHashAlgorithms[] = {"SHA-512", "SHA-256", "SHA-1", "MD5", "CRC32"};

// The library's name of an algorithm given in any letter case, with or
// without its dash ("sha256", "Sha-256"); nullopt for an unknown one.
std::optional<std::string> HashAlgorithmName(const std::string& given);

// One line of output: "HEX  PATH". A path holding a backslash or a line
// break is written escaped (\\, \n, \r) after a leading backslash, as
// sha256sum writes such names.
std::string HashLine(const std::string& hex, const std::string& path);

inline constexpr const char* kHashFooter =
    R"(Prints one line per file: the server's digest in lower-case hex, two
blanks and the remote path, as sha256sum prints its own (a path holding a
backslash is escaped as sha256sum does). The server computes the digest:
proftpd with mod_digest offers HASH and the X-commands (XSHA256 ...);
vsftpd, pure-ftpd and pyftpdlib offer none. A file that fails prints nothing on standard
output and its reason on standard error; the other files are still done.
Exit status: 5 when a file does not exist, 1 when the server offers no such
digest or refuses (the worst of the run).

)";

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_HASHCOMMAND_H_
