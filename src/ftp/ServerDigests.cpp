// A remote file's digest (HASH or an X-command) and setting a remote file's
// modification time (MFMT or SITE UTIME).
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ftp/DigestCommands.h"
#include "ftp/FTPClient.h"
#include "port/Decimal.h"

namespace nsFTP {

namespace {

// OfferedDigests returns algorithms in this order, so a caller that takes the first entry gets the
// strongest one on offer.
constexpr port::DigestAlgorithm kStrongestFirst[] = {
    port::DigestAlgorithm::Sha512, port::DigestAlgorithm::Sha256, port::DigestAlgorithm::Sha1,
    port::DigestAlgorithm::Md5, port::DigestAlgorithm::Crc32};

// The enumerator's value is the bit's position, the same layout as CServerFeatures::DigestCommands
// and MissingDigestCommands, so it must stay below the bit width of unsigned.
unsigned Bit(port::DigestAlgorithm algorithm) { return 1u << static_cast<unsigned>(algorithm); }

// Splits at blanks only; a run of blanks gives no empty words. The words are views into text, so
// the reply they come from must outlive them.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// The last line of a reply, without its code and the character after it.
std::string_view LastLineMessage(const std::string& text) {
  // A reply's text has no final line end, so the last '\n' stands right before the last line:
  // "250-Wait\r\n250 abc" gives "abc". A line shorter than four characters gives an empty view.
  std::string_view line = text;
  const std::size_t end = line.rfind('\n');
  if (end != std::string_view::npos) line.remove_prefix(end + 1);
  return line.size() < 4 ? std::string_view() : line.substr(4);
}

// A digest of the algorithm's length in hex digits, lower-cased; empty when
// it is not one.
std::string DigestOf(std::string_view word, port::DigestAlgorithm algorithm) {
  // The length test comes first, so ordinary words in a reply drop out even when all their letters
  // happen to be hex digits.
  if (word.size() != port::DigestHexLength(algorithm)) return std::string();
  std::string hex;
  for (char c : word) {
    if (c >= '0' && c <= '9') {
      hex.push_back(c);
    } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
      // Bit 0x20 is what separates the cases in ASCII: 'A' (0x41) becomes 'a' (0x61), and 'a'
      // stays as it is.
      hex.push_back(static_cast<char>(c | 0x20));
    } else {
      return std::string();
    }
  }
  return hex;
}

// Compares algorithm names whatever their case, so "sha-256" matches "SHA-256". Digits and '-'
// already have bit 0x20 set and are compared unchanged.
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

// "START-END" as two decimal numbers.
bool ReadRange(std::string_view text, std::uint64_t& start, std::uint64_t& end) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return false;
  const std::optional<std::uint64_t> first = port::ReadDecimal(text.substr(0, dash));
  const std::optional<std::uint64_t> last = port::ReadDecimal(text.substr(dash + 1));
  if (!first || !last) return false;
  // Both outputs are written only once both numbers have been read; on failure the caller's values
  // stay as they were. "0-1023" gives 0 and 1023.
  start = *first;
  end = *last;
  return true;
}

// The algorithm FEAT marks as HASH's current one ("SHA-1*").
std::optional<port::DigestAlgorithm> MarkedAlgorithm(std::string_view list) {
  std::size_t begin = 0;
  while (begin < list.size()) {
    std::size_t end = list.find(';', begin);
    if (end == std::string_view::npos) end = list.size();
    std::string_view name = list.substr(begin, end - begin);
    // Steps past the ';'. After a last name without one, begin becomes size + 1, which ends the
    // loop just as a trailing ';' does.
    begin = end + 1;
    if (!name.empty() && name.back() == '*') {
      name.remove_suffix(1);
      return port::DigestAlgorithmNamed(name);
    }
  }
  return std::nullopt;
}

// The '*' of the current algorithm is cut off before the name is looked up, so "SHA-1*" counts as
// listed just like "SHA-1".
bool ListsAlgorithm(std::string_view list, port::DigestAlgorithm algorithm) {
  std::size_t begin = 0;
  while (begin < list.size()) {
    std::size_t end = list.find(';', begin);
    if (end == std::string_view::npos) end = list.size();
    std::string_view name = list.substr(begin, end - begin);
    begin = end + 1;
    if (!name.empty() && name.back() == '*') name.remove_suffix(1);
    if (port::DigestAlgorithmNamed(name) == algorithm) return true;
  }
  return false;
}

// 500 and 502: the server does not know the command; 504: not this way.
bool Unknown(const CServerReply& reply) {
  // Takes exactly the three digits. The all-zero code of an invalid reply matches none of the
  // three, so such a reply never marks a command as missing.
  const std::string_view code(reply.Code, 3);
  return code == "500" || code == "502" || code == "504";
}

// "YYYYMMDDHHMMSS" of UTC seconds; empty outside years 1970 to 9999.
std::string TimeValue(std::int64_t utc_seconds) {
  using namespace std::chrono;
  constexpr std::int64_t kYear10000 = 253402300800;
  if (utc_seconds < 0 || utc_seconds >= kYear10000) return std::string();
  const sys_seconds at{seconds(utc_seconds)};
  // Splits the time into a calendar day and the rest within that day: 86399 gives day 1970-01-01
  // and 23:59:59, so "19700101235959".
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{at - day};
  char text[32];  // 15 are used; GCC -O3 cannot bound the fields
  std::snprintf(text, sizeof text, "%04d%02u%02u%02d%02d%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

}  // namespace

// An algorithm counts when either HASH or its X-command is listed, and appears once even when both
// are.
std::vector<port::DigestAlgorithm> CFTPClient::OfferedDigests() {
  const CServerFeatures& features = Features();
  std::vector<port::DigestAlgorithm> offered;
  for (port::DigestAlgorithm a : kStrongestFirst) {
    if ((features.Hash && ListsAlgorithm(features.HashAlgorithms, a)) ||
        (features.DigestCommands & Bit(a)) != 0) {
      offered.push_back(a);
    }
  }
  return offered;
}

// HASH is preferred when FEAT lists it with this algorithm, and its failure is final: the
// X-command is not tried after it. Otherwise the X-command is sent even if FEAT did not list it;
// the reply then tells whether the server knows it.
CommandResult CFTPClient::GetFileHash(const std::string& path, port::DigestAlgorithm algorithm,
                                      std::string& hex) {
  hex.clear();
  if (!IsConnected()) return Failed;
  const CServerFeatures& features = Features();
  // Asked again because the connection may be gone by the time Features() returns.
  if (!IsConnected()) return Failed;
  if (features.Hash && ListsAlgorithm(features.HashAlgorithms, algorithm)) {
    return HashCommand(path, algorithm, hex);
  }
  return DigestCommand(path, algorithm, hex);
}

// HASH answers "213 ALGORITHM START-END DIGEST PATH" for the algorithm that
// OPTS HASH selected; the range must be the whole file.
CommandResult CFTPClient::HashCommand(const std::string& path, port::DigestAlgorithm algorithm,
                                      std::string& hex) {
  const char* name = port::DigestAlgorithmName(algorithm);
  // FEAT's mark is used only while nothing is known yet; after a successful OPTS HASH the
  // remembered choice counts. With "SHA-1*" marked, a first request for SHA-256 sends OPTS, and a
  // second one goes straight to HASH.
  if (!HashSelected) HashSelected = MarkedAlgorithm(Features().HashAlgorithms);
  CServerReply reply;
  // An empty HashSelected differs from every algorithm, so without a mark OPTS is sent.
  if (HashSelected != algorithm) {
    if (!SendCommand(std::string("OPTS HASH ") + name) || !ReadReply(reply)) return Failed;
    if (reply.Class() != '2') {
      Diag.NoteFailure(std::string("the server refused to select ") + name);
      return Refused;
    }
    // Set only after the server agreed; a refusal leaves the earlier selection standing, as it
    // does on the server.
    HashSelected = algorithm;
  }
  // HASH takes the name as it is, blanks and all.
  if (!SendCommand("HASH " + path) || !ReadReply(reply)) return Failed;
  const CommandResult result = MapReplyClass(reply.Class(), '2');
  if (result != Accepted) return result;
  const std::vector<std::string_view> words = Words(LastLineMessage(reply.Text));
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  // The word count is tested before any word is read. Only the first three words matter, so a path
  // with blanks, which splits into more words, does no harm.
  if (words.size() < 3 || !SameLetters(words[0], name) || !ReadRange(words[1], start, end) ||
      (hex = DigestOf(words[2], algorithm)).empty()) {
    hex.clear();
    Diag.NoteFailure(std::string("the server's HASH reply is not a ") + name + " digest");
    return Failed;
  }
  // Servers write the end of the whole file as its size or as its last
  // offset; anything that does not start at 0 or stops short is a part.
  bool whole = start == 0;
  if (whole && Features().Size) {
    std::int64_t size = -1;
    if (GetFileSize(path, size) == Accepted && size >= 0) {
      const auto length = static_cast<std::uint64_t>(size);
      // For 1024 bytes both "0-1024" and "0-1023" pass. For an empty file only end 0 does; the
      // length > 0 test keeps 0 - 1 from wrapping to the largest number. When no size can be had,
      // the start alone decides.
      whole = end == length || (length > 0 && end == length - 1);
    }
  }
  if (!whole) {
    hex.clear();
    Diag.NoteFailure("the server's HASH reply covers only part of the file");
    return Failed;
  }
  return Accepted;
}

// An X-command answers "250 DIGEST". It needs a name with blanks quoted and
// refuses a file of 0 bytes, whose digest is that of no input.
CommandResult CFTPClient::DigestCommand(const std::string& path, port::DigestAlgorithm algorithm,
                                        std::string& hex) {
  const char* name = port::DigestAlgorithmName(algorithm);
  const std::string not_offered = std::string("the server offers no ") + name + " digest";
  // A command the server once called unknown is not sent again; the bit is set below, after such a
  // reply.
  if ((MissingDigestCommands & Bit(algorithm)) != 0) {
    Diag.NoteFailure(not_offered);
    return Refused;
  }
  const bool quoted = path.find(' ') != std::string::npos;
  // Quotes are added only around a name with blanks, and a quote inside such a name would end it
  // early. A name with quotes but no blanks goes out as it is.
  if (quoted && path.find('"') != std::string::npos) {
    Diag.NoteFailure("a name with both blanks and quotes cannot be given to " +
                     std::string(DigestCommandName(algorithm)));
    return Refused;
  }
  const std::string argument = quoted ? '"' + path + '"' : path;
  CServerReply reply;
  if (!SendCommand(std::string(DigestCommandName(algorithm)) + " " + argument) ||
      !ReadReply(reply)) {
    return Failed;
  }
  if (Unknown(reply)) {
    MissingDigestCommands |= Bit(algorithm);
    Diag.NoteFailure(not_offered);
    return Refused;
  }
  if (reply.Class() != '2') {
    std::int64_t size = -1;
    // Only a permanent refusal (5xx) leads to the size check. If the file is not empty, the result
    // still comes from the X-command's own reply, not from the size query.
    if (reply.Class() == '5' && GetFileSize(path, size) == Accepted && size == 0) {
      hex = port::EmptyInputDigest(algorithm);
      return hex.empty() ? Failed : Accepted;
    }
    return MapReplyClass(reply.Class(), '2');
  }
  // Takes the first word that has the form of this digest, so text before or after it is passed
  // over.
  for (std::string_view word : Words(LastLineMessage(reply.Text))) {
    hex = DigestOf(word, algorithm);
    if (!hex.empty()) return Accepted;
  }
  Diag.NoteFailure(std::string("the server's ") + DigestCommandName(algorithm) +
                   " reply holds no " + name + " digest");
  return Failed;
}

// With an algorithm the digests decide, and a digest that cannot be had fails the check instead of
// falling back to the size. Without one, the sizes must be equal. ReplaceFailure puts the verdict
// in place of the reason noted by the inner call.
bool CFTPClient::VerifyTransfer(const std::string& remote_file,
                                std::optional<port::DigestAlgorithm> algorithm,
                                const std::string& local_hex, std::int64_t local_size) {
  if (algorithm) {
    std::string remote_hex;
    if (GetFileHash(remote_file, *algorithm, remote_hex) != Accepted) {
      Diag.ReplaceFailure(std::string("verification failed: the server gave no ") +
                          port::DigestAlgorithmName(*algorithm) + " digest of " + remote_file);
      return false;
    }
    // An exact text comparison: the server's digest is lower-cased by DigestOf, so local_hex must
    // be in lower case too.
    if (remote_hex != local_hex) {
      Diag.ReplaceFailure(std::string("verification failed: the ") +
                          port::DigestAlgorithmName(*algorithm) + " digests of " + remote_file +
                          " differ (server " + remote_hex + ", local " + local_hex + ")");
      return false;
    }
    return true;
  }
  std::int64_t size = -1;
  if (GetFileSize(remote_file, size) != Accepted || size < 0) {
    Diag.ReplaceFailure("verification failed: the server gave neither a digest nor the size of " +
                        remote_file);
    return false;
  }
  if (size != local_size) {
    Diag.ReplaceFailure("verification failed: " + remote_file + " has " + std::to_string(size) +
                        " bytes on the server, " + std::to_string(local_size) + " here");
    return false;
  }
  return true;
}

// The time is checked first, so a bad value is reported even without a connection and nothing is
// sent for it.
CommandResult CFTPClient::SetModificationTime(const std::string& path, std::int64_t utc_seconds) {
  const std::string value = TimeValue(utc_seconds);
  if (value.empty()) {
    Diag.NoteFailure("the time is outside the years 1970 to 9999");
    return Failed;
  }
  if (!IsConnected()) return Failed;
  const bool mfmt = Features().Mfmt;
  if (!IsConnected()) return Failed;
  CServerReply reply;
  if (mfmt) {
    if (!SendCommand("MFMT " + value + " " + path) || !ReadReply(reply)) return Failed;
    return MapReplyClass(reply.Class(), '2');
  }
  if (!SendCommand("SITE UTIME " + value + " " + path) || !ReadReply(reply)) return Failed;
  // For SITE UTIME a 501 also counts as not supported, beside the codes of Unknown. After MFMT,
  // which FEAT listed, the reply class alone decides.
  if (Unknown(reply) || (reply.Class() == '5' && std::string_view(reply.Code, 3) == "501")) {
    Diag.NoteFailure("the server offers no way to set a file's time (MFMT, SITE UTIME)");
    return Refused;
  }
  return MapReplyClass(reply.Class(), '2');
}

}  // namespace nsFTP
