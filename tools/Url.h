// ftp:// URLs as the command-line client takes them, and the remote path
// arithmetic its commands need.
#ifndef FTPBRIDGE_TOOLS_URL_H_
#define FTPBRIDGE_TOOLS_URL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// ftp://[user[:password]@]host[:port]/path, every part percent-decoded;
// ftpes:// asks for explicit TLS, ftps:// for implicit TLS (port 990 unless
// given).
struct FtpUrl {
  // 0 none, 1 explicit, 2 implicit (the library's SetTlsMode values).
  std::int32_t Tls = 0;
  std::optional<std::string> User;
  std::optional<std::string> Password;
  std::string Host;
  std::uint16_t Port = 21;
  // Always starts with "/": the URL's path as written after the host,
  // decoded ("ftp://h" and "ftp://h/" both give "/"). A trailing "/" is kept.
  // RemotePath tells where on the server it leads.
  std::string Path = "/";
};

// Decodes %XX escapes; nullopt for a malformed escape. "+" stays "+".
std::optional<std::string> PercentDecode(std::string_view text);

// Parses text; on failure gives nullopt and a one-line reason in *error.
std::optional<FtpUrl> ParseFtpUrl(std::string_view text, std::string* error);

// Where a URL's path leads on the server, as curl reads it: from the folder
// the server logged the user into (home; "/" when unknown), unless the path
// begins with an escaped slash ("ftp://h/%2Fetc/x" is "/etc/x").
std::string RemotePath(const FtpUrl& url, const std::string& home);

// True when text holds CR, LF or NUL: such a text would end a command line
// early, so it never goes to the server.
bool HoldsLineBreak(std::string_view text);

// An IPv6 address as written between a URL's brackets: eight groups of hex
// digits, or fewer with one "::", the last two optionally as dotted IPv4.
bool IsIpv6Address(std::string_view text);

// host, in brackets when it is an IPv6 address ("[::1]").
std::string BracketedHost(std::string_view host);
// "host:port", "[::1]:2121" for an IPv6 address: how messages name a server.
std::string HostAndPort(std::string_view host, std::uint16_t port);

// "host" or "host:port" when the port is not 21.
std::string ServerText(const FtpUrl& url);

// The last part of a path ("/a/b.txt" -> "b.txt"; "/a/" -> "").
std::string BaseName(std::string_view path);
// The folder a path lies in ("/a/b.txt" -> "/a", "/b.txt" -> "/", "/" -> "/").
std::string ParentOf(std::string_view path);
// folder + "/" + name without doubling the slash.
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_URL_H_
