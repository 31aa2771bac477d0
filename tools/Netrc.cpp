/*
 * Finds the login and password for a host in the text of a .netrc file. Tokens cuts the text into
 * words, ReadEntries gathers them into entries in file order, and FindNetrcEntry searches that
 * list. The text is parsed before the search begins, so a "default" entry gives way to a matching
 * "machine" entry even when it stands first. Bad input brings no error: unknown words are passed
 * over, and a keyword without its value ends the reading.
 */
#include "Netrc.h"

#include <cctype>
#include <vector>

namespace cli {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool SameHost(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

class Tokens {
 public:
  explicit Tokens(std::string_view text) : Text(text) {}

  // A quoted token may be empty and still counts as a token; nullopt means only that the text has
  // run out.
  std::optional<std::string> Next() {
    for (;;) {
      while (Pos < Text.size() && IsBlank(Text[Pos])) ++Pos;
      if (Pos >= Text.size()) return std::nullopt;
      // A line whose first word starts with "#" is a comment, as curl and
      // lftp read it.
      if (Text[Pos] != '#' || !AtLineStart(Pos)) break;
      const std::size_t eol = Text.find('\n', Pos);
      Pos = eol == std::string_view::npos ? Text.size() : eol + 1;
    }
    std::string token;
    if (Text[Pos] == '"') {
      ++Pos;
      while (Pos < Text.size() && Text[Pos] != '"') {
        // The byte after a backslash is taken as it is, so "a\"b" in quotes gives a"b.
        if (Text[Pos] == '\\' && Pos + 1 < Text.size()) ++Pos;
        token.push_back(Text[Pos++]);
      }
      if (Pos < Text.size()) ++Pos;
      return token;
    }
    while (Pos < Text.size() && !IsBlank(Text[Pos])) token.push_back(Text[Pos++]);
    return token;
  }

  bool AtLineStart(std::size_t at) const {
    while (at > 0 && (Text[at - 1] == ' ' || Text[at - 1] == '\t')) --at;
    return at == 0 || Text[at - 1] == '\n' || Text[at - 1] == '\r';
  }

  // A macro body runs from the next line to the first empty line.
  void SkipMacroBody() {
    std::size_t eol = Text.find('\n', Pos);
    if (eol == std::string_view::npos) {
      Pos = Text.size();
      return;
    }
    // The search starts at the line end itself, so an empty line right after the macdef line ends
    // an empty body.
    std::size_t end = Text.find("\n\n", eol);
    Pos = end == std::string_view::npos ? Text.size() : end + 2;
  }

 private:
  std::string_view Text;
  std::size_t Pos = 0;
};

struct Entry {
  bool IsDefault = false;
  std::string Machine;
  NetrcEntry Fields;
};

std::vector<Entry> ReadEntries(std::string_view text) {
  std::vector<Entry> entries;
  Tokens tokens(text);
  while (auto token = tokens.Next()) {
    if (*token == "machine") {
      auto name = tokens.Next();
      if (!name) break;
      entries.push_back(Entry{false, *name, {}});
    } else if (*token == "default") {
      entries.push_back(Entry{true, "", {}});
    } else if (*token == "macdef") {
      tokens.Next();
      tokens.SkipMacroBody();
    } else if (*token == "login" || *token == "password" || *token == "account") {
      // The value is read even for "account", which is not kept, and before the check for an
      // entry; left unread, it could be taken for a keyword.
      auto value = tokens.Next();
      if (!value) break;
      if (entries.empty()) continue;
      if (*token == "login") entries.back().Fields.Login = *value;
      if (*token == "password") entries.back().Fields.Password = *value;
    }
  }
  return entries;
}

}  // namespace

std::optional<NetrcEntry> FindNetrcEntry(std::string_view text, std::string_view host,
                                         const std::optional<std::string>& login) {
  // An entry without a login fits any requested one, and its Login stays unset in the result.
  auto fits = [&](const Entry& e) {
    return !login || !e.Fields.Login || *e.Fields.Login == *login;
  };
  const std::vector<Entry> entries = ReadEntries(text);
  for (const Entry& e : entries) {
    if (!e.IsDefault && SameHost(e.Machine, host) && fits(e)) return e.Fields;
  }
  for (const Entry& e : entries) {
    if (e.IsDefault && fits(e)) return e.Fields;
  }
  return std::nullopt;
}

}  // namespace cli
