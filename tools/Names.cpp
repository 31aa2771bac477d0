#include "Names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "Platform.h"

namespace cli {

namespace {

// One UTF-8 sequence at text[i]: its code point and length; length 0 for a
// byte that does not begin a well-formed, shortest-form sequence.
struct Decoded {
  char32_t Code = 0;
  std::size_t Length = 0;
};

// Needs i < text.size(). The lead byte fixes the length and gives the top bits, and each
// continuation byte adds six more: E2 82 AC starts as 0x02, becomes 0x82, then 0x20AC.
Decoded DecodeAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  char32_t code;
  // C0 and C1 could only begin overlong two-byte forms, and F5 and above would pass 0x10FFFF, so
  // none of them counts as a lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return {};
  }
  if (i + length > text.size()) return {};
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // A three- or four-byte sequence can still carry a value that fits a shorter form, such as E0 80
  // 80, or a UTF-16 surrogate; both are refused.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

void AppendOctal(std::string& out, std::string_view bytes) {
  for (unsigned char c : bytes) {
    // Room for the backslash, three digits and the terminator, as a byte is at most 377 in octal.
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\%03o", c);
    out += escape;
  }
}

bool IsDeviceName(std::string name) {
  // "NUL.txt" and "con " name the device too.
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (name == device) return true;
  }
  return name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) &&
         name[3] >= '0' && name[3] <= '9';
}

}  // namespace

bool IsUtf8BeyondAscii(std::string_view text) {
  bool beyond = false;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = DecodeAt(text, i);
    if (d.Length == 0) return false;
    if (d.Length > 1) beyond = true;
    i += d.Length;
  }
  return beyond;
}

std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = DecodeAt(text, i);
    if (d.Length == 0) {
      ++width;
      ++i;
      continue;
    }
    const int columns = platform::CharacterWidth(d.Code);
    // An unprintable character counts as one column; adding its -1 directly would make the
    // unsigned width wrap.
    width += columns < 0 ? 1 : static_cast<std::size_t>(columns);
    i += d.Length;
  }
  return width;
}

std::string EscapeForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = DecodeAt(text, i);
    if (d.Length == 0) {
      AppendOctal(out, text.substr(i, 1));
      ++i;
      continue;
    }
    const std::string_view bytes = text.substr(i, d.Length);
    // i moves on before the switch because the cases leave through continue, straight into the
    // next round of the loop.
    i += d.Length;
    switch (d.Code) {
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    const bool control =
        d.Code < 0x20 || (d.Code >= 0x7F && d.Code < 0xA0) || d.Code == 0x2028 || d.Code == 0x2029;
    if (control) {
      // Each byte of the sequence gets its own escape: U+009B, stored as C2 9B, comes out as
      // \302\233.
      AppendOctal(out, bytes);
    } else {
      out += bytes;
    }
  }
  return out;
}

std::optional<std::string> LocalNameFor(std::string_view remote_path, bool windows_rules) {
  // Without a separator the whole path is the name; with one at the end, as in "a/b/", the name is
  // empty and refused.
  const std::size_t cut = remote_path.find_last_of(windows_rules ? "/\\" : "/");
  const std::string name(cut == std::string_view::npos ? remote_path : remote_path.substr(cut + 1));
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  if (windows_rules) {
    if (name.find(':') != std::string::npos || IsDeviceName(name)) return std::nullopt;
    // Windows drops trailing dots and blanks: "..." would be the folder above.
    if (name.find_first_not_of(". ") == std::string::npos) return std::nullopt;
  }
  return name;
}

namespace {

// The set at pattern[i] ("[...]") against c; next is set past the set. A
// "[" without its "]" is an ordinary byte.
bool SetMatches(std::string_view pattern, std::size_t i, char c, std::size_t& next, bool& is_set) {
  std::size_t k = i + 1;
  const bool negated = k < pattern.size() && (pattern[k] == '!' || pattern[k] == '^');
  if (negated) ++k;
  const std::size_t first = k;
  bool hit = false;
  // A "]" in first place belongs to the set, so "[]a]" holds "]" and "a".
  for (; k < pattern.size() && (pattern[k] != ']' || k == first); ++k) {
    // A "-" makes a range only with an end before the "]": "[a-c]" is taken in one step, while in
    // "[a-]" both "a" and "-" stand for themselves.
    if (k + 2 < pattern.size() && pattern[k + 1] == '-' && pattern[k + 2] != ']') {
      if (static_cast<unsigned char>(c) >= static_cast<unsigned char>(pattern[k]) &&
          static_cast<unsigned char>(c) <= static_cast<unsigned char>(pattern[k + 2])) {
        hit = true;
      }
      k += 2;
    } else if (pattern[k] == c) {
      hit = true;
    }
  }
  is_set = k < pattern.size();
  next = k + 1;
  return hit != negated;
}

}  // namespace

// One pass over name: on a mismatch only the last "*" seen takes one byte
// more, which is enough because a later "*" can absorb whatever an earlier
// one could.
bool GlobMatch(std::string_view pattern, std::string_view name) {
  if (!name.empty() && name.front() == '.' && (pattern.empty() || pattern.front() != '.')) {
    return false;
  }
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t p = 0, n = 0;
  std::size_t star_p = kNone, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size()) {
      const char want = pattern[p];
      if (want == '*') {
        while (p < pattern.size() && pattern[p] == '*') ++p;
        star_p = p;
        star_n = n;
        continue;
      }
      std::size_t next = p + 1;
      bool matched = want == '?' || want == name[n];
      if (want == '[') {
        bool is_set = false;
        std::size_t after_set = 0;
        const bool hit = SetMatches(pattern, p, name[n], after_set, is_set);
        if (is_set) {
          matched = hit;
          next = after_set;
        }
      }
      if (matched) {
        p = next;
        ++n;
        continue;
      }
    }
    if (star_p == kNone) return false;
    p = star_p;
    n = ++star_n;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::optional<std::string> WhyNotPlainName(std::string_view name) {
  if (name.empty()) return "an empty name";
  if (name == "." || name == "..") return "the folder itself or its parent";
  if (name.find_first_of("/\\") != std::string_view::npos) return "a path, not a name";
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    return "a drive prefix";
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // C0, DEL, and C1 written in UTF-8 (U+0080 to U+009F).
    const bool c1 = c == 0xC2 && i + 1 < name.size() &&
                    static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(name[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F || c1) return "control characters";
  }
  return std::nullopt;
}

std::string MaskPasswords(std::string message) {
  for (std::size_t scheme = message.find("://"); scheme != std::string::npos;
       scheme = message.find("://", scheme + 3)) {
    const std::size_t start = scheme + 3;
    const std::size_t end = message.find_first_of("/ \t\n'\"", start);
    const std::size_t authority_end = end == std::string::npos ? message.size() : end;
    const std::size_t at = message.rfind('@', authority_end);
    if (at == std::string::npos || at < start) continue;
    const std::size_t colon = message.find(':', start);
    // A colon behind the "@" belongs to the port, as in "ann@host:21", and there is no password to
    // hide.
    if (colon == std::string::npos || colon > at) continue;
    message.replace(colon + 1, at - colon - 1, "****");
  }
  return message;
}

}  // namespace cli
