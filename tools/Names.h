// Names as the client shows them and as it turns them into local files:
// terminal width, escapes for what a terminal must not receive, safe local
// names, and passwords kept out of messages.
#ifndef FTPBRIDGE_TOOLS_NAMES_H_
#define FTPBRIDGE_TOOLS_NAMES_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// The library's rule for local names on Windows: valid UTF-8 (shortest
// forms, no surrogates, at most U+10FFFF) holding a byte above 0x7F is taken
// as UTF-8; anything else is in the ANSI code page.
bool IsUtf8BeyondAscii(std::string_view text);

// Columns text takes on a terminal: UTF-8 decoded, each character as wide as
// the platform says; a byte that is not UTF-8 counts as one.
std::size_t DisplayWidth(std::string_view text);

// text with nothing a terminal would act on, as GNU ls -b shows it: \n, \t
// and the like as C escapes, other control characters (C0, DEL, C1, ESC)
// and bytes that are not UTF-8 as \ooo octal, a backslash as \\.
std::string EscapeForTerminal(std::string_view text);

// The local file name for a remote path: its last element after splitting at
// "/" (and at "\" too with windows_rules). nullopt when that cannot name a
// file in the current folder: empty, ".", "..", and with windows_rules a
// drive ("C:..."), any ':' at all (streams), or a device name (CON, NUL,
// COM1, LPT1, ... with or without an extension).
std::optional<std::string> LocalNameFor(std::string_view remote_path, bool windows_rules);

// Why a name a server listed in a folder cannot be taken as one entry of
// that folder: empty, ".", "..", holding "/" or "\\", a drive prefix ("C:"),
// or control characters (C0, DEL, C1 in UTF-8). nullopt for a plain name.
std::optional<std::string> WhyNotPlainName(std::string_view name);

// Shell-style match of a whole name: "*" any run of bytes, "?" one byte,
// "[abc]", "[a-z]" and "[!abc]" one byte of (or not of) a set. A leading "."
// of name is matched only by a "." in pattern, as shells do. Takes time in
// proportion to the name's length times the pattern's, never more.
bool GlobMatch(std::string_view pattern, std::string_view name);

// message with the password of every "scheme://user:password@" in it shown
// as "****".
std::string MaskPasswords(std::string message);

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_NAMES_H_
