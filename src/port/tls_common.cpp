// The parts of the TLS interface that every back-end shares: the failure
// texts, the host check, the pin check and the readers of hex, base64 and
// PEM, so that both back-ends accept exactly the same certificates.
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "port/digest.h"
#include "port/tls.h"

namespace port {

namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// char above 0x7F has where char is signed.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Empty labels are kept, so "a..b" gives "a", "" and "b", and an empty name gives one empty label.
// The result therefore has at least one entry, and DnsNameMatches can read entry 0 without a size
// check.
std::vector<std::string> Labels(const std::string& name) {
  std::vector<std::string> labels;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = name.find('.', start);
    labels.push_back(name.substr(start, dot - start));
    if (dot == std::string::npos) return labels;
    start = dot + 1;
  }
}

// Second-level labels under which a country's registry hands out names
// ("co.uk", "com.au", "ac.jp"): a wildcard one label above them would span
// many owners.
bool IsRegistryLabel(const std::string& label) {
  // Compared exactly, so the label must already be in lower case; DnsNameMatches lowers the
  // pattern before it is split.
  static const char* const kLabels[] = {"ac",  "co", "com", "edu", "gov", "gv",  "ltd", "me",
                                        "mil", "ne", "net", "or",  "org", "plc", "sch"};
  for (const char* known : kLabels) {
    if (label == known) return true;
  }
  return false;
}

// The labels after the wildcard form a public suffix: one label ("*.com",
// "*.tld") or a registry label under a country code ("*.co.uk").
bool IsPublicSuffix(const std::vector<std::string>& labels, std::size_t first) {
  // first must not exceed labels.size(), or the unsigned subtraction wraps.
  const std::size_t count = labels.size() - first;
  if (count < 2) return true;
  // For "*.co.uk" and first = 1 the labels left are "co" and "uk": two of them, the last with two
  // letters, the first in the list, so it is a suffix. "*.example.uk" fails the list and
  // "*.shop.co.uk" the count, so both stay usable as wildcards.
  return count == 2 && labels.back().size() == 2 && IsRegistryLabel(labels[first]);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Each dot stores the byte before it; the fourth has no dot after it and is stored past the loop.
// On false, out may already be partly written.
bool ParseIpv4(const std::string& text, unsigned char out[4]) {
  int part = 0;
  unsigned value = 0;
  int digits = 0;
  for (char c : text) {
    if (c == '.') {
      if (digits == 0 || part == 3) return false;
      out[part++] = static_cast<unsigned char>(value);
      value = 0;
      digits = 0;
    } else if (c >= '0' && c <= '9' && digits < 3) {
      // No leading zeros: "010" would be octal to some readers.
      if (digits == 1 && value == 0) return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 255) return false;
      ++digits;
    } else {
      return false;
    }
  }
  // Refuses "1.2.3" (part is 2) and "1.2.3." (no digits after the last dot).
  if (part != 3 || digits == 0) return false;
  out[3] = static_cast<unsigned char>(value);
  return true;
}

// Groups of up to four hex digits separated by ':', one "::" for a run of
// zero groups, and a dotted IPv4 address as the last 32 bits.
bool ParseIpv6(const std::string& text, unsigned char out[16]) {
  // head takes the groups before "::" and tail those after it; groups points at the one being
  // filled. Their sizes give the length of the zero run at the end.
  std::vector<std::uint16_t> head, tail;
  std::vector<std::uint16_t>* groups = &head;
  bool gap = false;
  std::size_t i = 0;
  // A leading "::" is consumed here because the loop expects a group at i and refuses an empty
  // one.
  if (text.compare(0, 2, "::") == 0) {
    gap = true;
    groups = &tail;
    i = 2;
    if (i == text.size()) {
      std::memset(out, 0, 16);
      return true;
    }
  } else if (!text.empty() && text[0] == ':') {
    return false;
  }
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size() && text[end] != ':') ++end;
    const std::string group = text.substr(i, end - i);
    // Reached by a third colon in a row, as in "1:::2".
    if (group.empty()) return false;
    if (group.find('.') != std::string::npos) {
      unsigned char v4[4];
      if (end != text.size() || !ParseIpv4(group, v4)) return false;
      groups->push_back(static_cast<std::uint16_t>(v4[0] << 8 | v4[1]));
      groups->push_back(static_cast<std::uint16_t>(v4[2] << 8 | v4[3]));
      i = end;
      break;
    }
    // With four digits at most, value fits the 16 bits it is stored in.
    if (group.size() > 4) return false;
    unsigned value = 0;
    for (char c : group) {
      const int d = HexDigit(c);
      if (d < 0) return false;
      value = value * 16 + static_cast<unsigned>(d);
    }
    groups->push_back(static_cast<std::uint16_t>(value));
    if (end == text.size()) {
      i = end;
      break;
    }
    if (text.compare(end, 2, "::") == 0) {
      // A second "::" would leave the length of each zero run undecided.
      if (gap) return false;
      gap = true;
      groups = &tail;
      i = end + 2;
      if (i == text.size()) break;
    } else {
      i = end + 1;
      if (i == text.size()) return false;  // a trailing single ':'
    }
  }
  const std::size_t count = head.size() + tail.size();
  // With a gap, at most 7 written groups are allowed, so "::" stands for at least one zero group.
  // The limit also keeps the resize below from cutting groups off head.
  if (gap ? count > 7 : count != 8) return false;
  std::vector<std::uint16_t> all = head;
  // The zero run is filled in here: "fe80::1" has one group in head and one in tail, so head grows
  // to 7 and the tail group becomes the eighth.
  all.resize(8 - tail.size(), 0);
  all.insert(all.end(), tail.begin(), tail.end());
  for (int g = 0; g < 8; ++g) {
    out[2 * g] = static_cast<unsigned char>(all[g] >> 8);
    out[2 * g + 1] = static_cast<unsigned char>(all[g] & 0xff);
  }
  return true;
}

}  // namespace

const char* TlsFailureText(TlsFailure failure) {
  switch (failure) {
    case TlsFailure::None: return "";
    case TlsFailure::Untrusted: return "TLS: server certificate not trusted";
    case TlsFailure::Expired: return "TLS: server certificate expired or not yet valid";
    case TlsFailure::WrongName: return "TLS: server certificate is for another name";
    case TlsFailure::PinMismatch: return "TLS: server key does not match the pin";
    case TlsFailure::Handshake: return "TLS: handshake failed";
    case TlsFailure::Setup: return "TLS: cannot set up (CA file or pin)";
    case TlsFailure::Io: return "TLS: connection broken";
  }
  return "TLS: failure";
}

bool IsCertificateFailure(TlsFailure failure) {
  return failure == TlsFailure::Untrusted || failure == TlsFailure::Expired ||
         failure == TlsFailure::WrongName || failure == TlsFailure::PinMismatch;
}

// DecodeHex serves only as a check on the digits; its bytes are dropped. The empty result for a
// malformed pin matches no key in PinMatches.
std::string NormalisedPin(const std::string& pin) {
  std::string bytes;
  if (pin.size() != 64 || !DecodeHex(pin, bytes)) return std::string();
  return Lower(pin);
}

std::string HostWithoutBrackets(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

bool ParseAddress(const std::string& text, std::string& bytes) {
  std::string host = HostWithoutBrackets(text);
  unsigned char v4[4];
  if (ParseIpv4(host, v4)) {
    bytes.assign(reinterpret_cast<const char*>(v4), 4);
    return true;
  }
  const std::size_t zone = host.find('%');
  if (zone != std::string::npos) host.erase(zone);
  unsigned char v6[16];
  if (host.find(':') != std::string::npos && ParseIpv6(host, v6)) {
    bytes.assign(reinterpret_cast<const char*>(v6), 16);
    return true;
  }
  return false;
}

bool IsAddressLiteral(const std::string& host) {
  std::string bytes;
  // Anything with a colon is never a DNS name, well-formed or not.
  return ParseAddress(host, bytes) || host.find(':') != std::string::npos;
}

std::string SniName(const std::string& host) {
  if (IsAddressLiteral(host)) return std::string();
  std::string name = Lower(host);
  // SNI carries the name without the root's trailing dot.
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

bool DnsNameMatches(const std::string& host, const std::string& pattern) {
  std::string h = Lower(host), p = Lower(pattern);
  if (!h.empty() && h.back() == '.') h.pop_back();
  if (!p.empty() && p.back() == '.') p.pop_back();
  // An absent common name arrives here as an empty pattern and so matches no host.
  if (h.empty() || p.empty()) return false;
  // A certificate name can hold a NUL byte, at which a reader of C strings would stop and see a
  // shorter name.
  if (p.find('\0') != std::string::npos) return false;
  if (p.find('*') == std::string::npos) return h == p;
  const std::vector<std::string> host_labels = Labels(h);
  const std::vector<std::string> pattern_labels = Labels(p);
  // "*" alone as the left-most label, no other star, no partial label
  // ("f*.example"), the same number of labels, no public suffix below it.
  if (pattern_labels[0] != "*") return false;
  for (std::size_t i = 1; i < pattern_labels.size(); ++i) {
    if (pattern_labels[i].empty() || pattern_labels[i].find('*') != std::string::npos) return false;
  }
  if (IsPublicSuffix(pattern_labels, 1)) return false;
  // Equal counts make the star cover exactly one label: "*.example.com" takes "a.example.com", but
  // neither "example.com" nor "a.b.example.com".
  if (host_labels.size() != pattern_labels.size() || host_labels[0].empty()) return false;
  // An internationalised label is never matched by a wildcard.
  if (host_labels[0].compare(0, 4, "xn--") == 0) return false;
  for (std::size_t i = 1; i < host_labels.size(); ++i) {
    if (host_labels[i] != pattern_labels[i]) return false;
  }
  return true;
}

bool HostMatches(const std::string& host, const CertificateNames& names) {
  std::string address;
  // Addresses are compared as bytes, so "::1" and "0:0:0:0:0:0:0:1" are the same host. The DNS
  // entries and the common name are not consulted for them.
  if (ParseAddress(host, address)) {
    for (const std::string& ip : names.Ips) {
      if (ip == address) return true;
    }
    return false;
  }
  // A malformed address with a colon ends here instead of being tried as a DNS name.
  if (IsAddressLiteral(host)) return false;
  // A single DNS entry, even one that does not match, rules out the common name.
  if (names.Dns.empty()) return DnsNameMatches(host, names.CommonName);
  for (const std::string& pattern : names.Dns) {
    if (DnsNameMatches(host, pattern)) return true;
  }
  return false;
}

std::string KeyPinOf(const unsigned char* spki_der, std::size_t length) {
  // An empty result means no pin could be computed; PinMatches then reports a mismatch, since the
  // sizes differ.
  if (spki_der == nullptr || length == 0) return std::string();
  std::unique_ptr<Digest> hash = Digest::Make(DigestAlgorithm::Sha256);
  if (!hash) return std::string();
  hash->Update(spki_der, length);
  return hash->HexFinal();
}

// Only key_pin is lowered, so pin must come from NormalisedPin. An empty pin is refused first;
// otherwise two empty strings would count as a match.
bool PinMatches(const std::string& pin, const std::string& key_pin) {
  return !pin.empty() && pin.size() == key_pin.size() && Lower(key_pin) == pin;
}

bool DecodeHex(const std::string& text, std::string& bytes) {
  if (text.size() % 2 != 0) return false;
  // Decoded into a local string and swapped in at the end, so bytes keeps its old content on
  // failure.
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<char>(high << 4 | low));
  }
  bytes.swap(out);
  return true;
}

bool DecodeBase64(const std::string& text, std::string& bytes) {
  std::string out;
  std::uint32_t bits = 0;
  int have = 0;
  int padding = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    int value = -1;
    if (c >= 'A' && c <= 'Z')
      value = c - 'A';
    else if (c >= 'a' && c <= 'z')
      value = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      value = c - '0' + 52;
    else if (c == '+')
      value = 62;
    else if (c == '/')
      value = 63;
    else if (c == '=') {
      ++padding;
      continue;
    }
    // Once a "=" has been seen, only more "=" or white space may follow.
    if (value < 0 || padding > 0) return false;
    // Only the lowest have bits are still pending; older ones are shifted out of the top or masked
    // off below. "TW" is 19 and 22: bits becomes 19 * 64 + 22 = 1238 with 12 pending, and 1238 >>
    // 4 gives the byte 77, leaving 4.
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    have += 6;
    if (have >= 8) {
      have -= 8;
      out.push_back(static_cast<char>((bits >> have) & 0xff));
    }
  }
  // Left-over bits: 0, 2 (one "==") or 4 (one "="); 6 cannot end a text.
  if (have == 6 || padding > 2) return false;
  bytes.swap(out);
  return true;
}

std::vector<std::string> PemCertificates(const std::string& pem) {
  static const std::string begin = "-----BEGIN CERTIFICATE-----";
  static const std::string end = "-----END CERTIFICATE-----";
  std::vector<std::string> certificates;
  for (std::size_t at = pem.find(begin); at != std::string::npos; at = pem.find(begin, at)) {
    const std::size_t body = at + begin.size();
    const std::size_t stop = pem.find(end, body);
    // A block without its end marker ends the search; the certificates found before it are still
    // returned.
    if (stop == std::string::npos) break;
    std::string der;
    // A block that does not decode, or is empty, is skipped without a report, and the search goes
    // on behind its end marker. A caller that needs every block must compare counts itself.
    if (DecodeBase64(pem.substr(body, stop - body), der) && !der.empty()) {
      certificates.push_back(std::move(der));
    }
    at = stop + end.size();
  }
  return certificates;
}

}  // namespace port
