#include "Url.h"

#include <cctype>

namespace cli {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only text is lowered, so scheme must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view scheme) {
  if (text.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != scheme[i]) return false;
  }
  return true;
}

// The length of the URL's scheme and "://", 0 when it is none of ours.
std::size_t SchemeLength(std::string_view text, std::int32_t& tls) {
  struct Scheme {
    std::string_view Text;
    std::int32_t Tls;
  };
  static constexpr Scheme kSchemes[] = {{"ftp://", 0}, {"ftpes://", 1}, {"ftps://", 2}};
  // The order does not matter, as none of these texts is the beginning of another. tls is left
  // alone when nothing matches.
  for (const Scheme& scheme : kSchemes) {
    if (StartsWithNoCase(text, scheme.Text)) {
      tls = scheme.Tls;
      return scheme.Text.size();
    }
  }
  return 0;
}

// Returns false so that a caller can set the reason and leave in one statement; a null error drops
// the reason.
bool Fail(std::string* error, std::string reason) {
  if (error != nullptr) *error = std::move(reason);
  return false;
}

bool ParsePort(std::string_view text, std::uint16_t& port) {
  // Five digits give at most 99999, so value cannot overflow before the range check. Leading zeros
  // pass: "00021" is 21. port is written only on success.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

bool IsDottedQuad(std::string_view text) {
  int parts = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty() || part.size() > 3 ||
        part.find_first_not_of("0123456789") != std::string_view::npos) {
      return false;
    }
    if (std::stoi(std::string(part)) > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

// The groups of colon-separated hex digits in text (the whole text, or one
// side of its "::"), a dotted IPv4 tail counting two; -1 when malformed.
int Ipv6Groups(std::string_view text, bool ipv4_tail) {
  if (text.empty()) return 0;
  int groups = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = text.find(':', start);
    const std::string_view group =
        text.substr(start, colon == std::string_view::npos ? colon : colon - start);
    if (colon == std::string_view::npos && ipv4_tail && group.find('.') != std::string_view::npos) {
      return IsDottedQuad(group) ? groups + 2 : -1;
    }
    if (group.empty() || group.size() > 4 ||
        group.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
      return -1;
    }
    ++groups;
    if (colon == std::string_view::npos) return groups;
    start = colon + 1;
  }
}

// The check has to follow the decoding: "%0D%0A" looks harmless until it has become CR and LF.
bool DecodePart(std::string_view raw, const char* what, std::string& out, std::string* error) {
  auto decoded = PercentDecode(raw);
  if (!decoded) return Fail(error, std::string("bad %-escape in the ") + what);
  if (HoldsLineBreak(*decoded)) {
    return Fail(error, std::string("the ") + what + " holds a line break or NUL");
  }
  out = std::move(*decoded);
  return true;
}

}  // namespace

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: in "a%4" the "%" is at 1, and 1 + 2 reaches the size
    // 3, so the escape is malformed.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = HexValue(text[i + 1]);
    int lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, the slash.
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

std::optional<FtpUrl> ParseFtpUrl(std::string_view text, std::string* error) {
  std::int32_t tls = 0;
  const std::size_t scheme = SchemeLength(text, tls);
  if (scheme == 0) {
    Fail(error, "not an ftp:// URL (nor ftpes:// or ftps://)");
    return std::nullopt;
  }
  std::string_view rest = text.substr(scheme);
  std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);

  FtpUrl url;
  url.Tls = tls;
  if (tls == 2) url.Port = 990;
  // The last "@" ends the user part: an unescaped "@" in a password is
  // common enough to accept.
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    std::size_t colon = userinfo.find(':');
    std::string user;
    if (!DecodePart(userinfo.substr(0, colon), "user name", user, error)) return std::nullopt;
    if (user.empty()) {
      Fail(error, "empty user name");
      return std::nullopt;
    }
    url.User = std::move(user);
    if (colon != std::string_view::npos) {
      std::string password;
      if (!DecodePart(userinfo.substr(colon + 1), "password", password, error)) {
        return std::nullopt;
      }
      url.Password = std::move(password);
    }
  }

  std::size_t colon = authority.find(':');
  std::string_view host = authority.substr(0, colon);
  if (!authority.empty() && authority.front() == '[') {
    // An IPv6 literal: "[" hex digits, colons (and a dotted IPv4 tail) "]".
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      Fail(error, "bad IPv6 address: no closing ]");
      return std::nullopt;
    }
    host = authority.substr(1, close - 1);
    if (!IsIpv6Address(host)) {
      Fail(error, "bad IPv6 address");
      return std::nullopt;
    }
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') {
      Fail(error, "bad IPv6 address: text after ]");
      return std::nullopt;
    }
    colon = after.empty() ? std::string_view::npos : close + 1;
  }
  if (host.empty()) {
    Fail(error, "no host name");
    return std::nullopt;
  }
  for (char c : host) {
    if (c == '%' || std::isspace(static_cast<unsigned char>(c)) || c == '\0') {
      Fail(error, "bad character in the host name");
      return std::nullopt;
    }
  }
  url.Host = std::string(host);
  if (colon != std::string_view::npos && !ParsePort(authority.substr(colon + 1), url.Port)) {
    Fail(error, "bad port (1 to 65535)");
    return std::nullopt;
  }

  if (path.empty()) path = "/";
  if (!DecodePart(path, "path", url.Path, error)) return std::nullopt;
  return url;
}

bool IsIpv6Address(std::string_view text) {
  const std::size_t gap = text.find("::");
  if (gap == std::string_view::npos) return Ipv6Groups(text, true) == 8;
  if (text.find("::", gap + 1) != std::string_view::npos) return false;
  const int head = Ipv6Groups(text.substr(0, gap), false);
  const int tail = Ipv6Groups(text.substr(gap + 2), true);
  return head >= 0 && tail >= 0 && head + tail <= 7;
}

std::string HostAndPort(std::string_view host, std::uint16_t port) {
  return BracketedHost(host) + ":" + std::to_string(port);
}

std::string BracketedHost(std::string_view host) {
  if (host.find(':') == std::string_view::npos) return std::string(host);
  return "[" + std::string(host) + "]";
}

bool HoldsLineBreak(std::string_view text) {
  // The length is given because the NUL would otherwise end the literal and drop out of the set.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string RemotePath(const FtpUrl& url, const std::string& home) {
  // An escaped slash shows up as a double one after decoding: "/%2Fetc/x" is stored as "//etc/x"
  // and gives "/etc/x". With home "/home/u", a plain "/a/b" gives "/home/u/a/b".
  if (url.Path.size() >= 2 && url.Path[1] == '/') return url.Path.substr(1);
  const std::string base = home.empty() ? "/" : home;
  if (url.Path == "/") return base;
  return JoinPath(base, std::string_view(url.Path).substr(1));
}

std::string ServerText(const FtpUrl& url) {
  const std::string host = BracketedHost(url.Host);
  if (url.Port == (url.Tls == 2 ? 990 : 21)) return host;
  return host + ":" + std::to_string(url.Port);
}

std::string BaseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Unlike BaseName, this ignores slashes at the end: "/a/b/" gives "/a". A bare name gives ".".
std::string ParentOf(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  // An empty folder counts as the root: "" and "x" give "/x".
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

}  // namespace cli
