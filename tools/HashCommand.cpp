/*
 * Asks the server for the digest of each named file over a single session and prints one line per
 * file. All arguments are checked before the connection is opened, so a bad last URL costs no
 * logon and leaves no partial output. After that a failing file is only reported: its reason is
 * looked up with a second question to the server, and its status is merged into the exit status of
 * the run.
 */
#include "HashCommand.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "CommandSupport.h"
#include "Commands.h"
#include "Failure.h"
#include "Names.h"
#include "ftpbridge.h"

namespace cli {

namespace {

// Drops every dash and raises the case, so "sha-256" and "SHA256" both become "SHA256". The cast
// matters: toupper is undefined for a negative char.
std::string Canonical(std::string name) {
  std::string out;
  for (char c : name) {
    if (c != '-') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// The server's digest of path, "" when the server gives none.
std::string ServerHash(Connection& remote, const std::string& path, const std::string& algorithm) {
  char buffer[256];
  const std::int32_t length =
      getFileHash(remote.Handle(), path.c_str(), algorithm.c_str(), buffer, sizeof buffer);
  // A length of 256 or more is taken as no digest, which keeps the copy below inside the buffer.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return "";
  return std::string(buffer, static_cast<std::size_t>(length));
}

// Why path got no digest, with its exit status. A file that is not there
// is told as missing, whatever the server said to the digest.
Failure WhyNoHash(Connection& remote, const std::string& path, const std::string& algorithm) {
  // Taken before getFileInfo, because a failure of that call would replace the digest's reason as
  // the session's last error.
  const std::string because = remote.Because();
  const std::string shown = EscapeForTerminal(path);
  FileListEntryEx row{};
  if (getFileInfo(remote.Handle(), path.c_str(), &row)) {
    if (row.Type == FTPBRIDGE_ENTRY_FOLDER) {
      return Failure(kRefused, shown + " is a folder, not a file");
    }
    return Failure(kRefused, "no " + algorithm + " digest of " + shown + because);
  }
  // This is the kind of getFileInfo's own failure. When the network broke, nothing is known about
  // the file, so it must not be reported as missing.
  if (IsNetworkKind(getLastErrorKind(remote.Handle()))) {
    return Failure(kRefused, "no " + algorithm + " digest of " + shown + because);
  }
  return Failure(kNoSuchRemote, "no such remote file: " + shown);
}

}  // namespace

std::optional<std::string> HashAlgorithmName(const std::string& given) {
  for (const char* name : kHashAlgorithms) {
    // Both sides are reduced, but the table's spelling is returned, since that is the name handed
    // to the library.
    if (Canonical(name) == Canonical(given)) return std::string(name);
  }
  return std::nullopt;
}

std::string HashLine(const std::string& hex, const std::string& path) {
  if (path.find_first_of("\\\n\r") == std::string::npos) return hex + "  " + path;
  std::string escaped;
  for (char c : path) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else {
      escaped += c;
    }
  }
  // The path a\b gives \HEX  a\\b: the leading backslash tells a reader of the line to undo the
  // escapes.
  return "\\" + hex + "  " + escaped;
}

// Needs at least one URL, since the session is set up from the first one.
int RunHash(const std::vector<std::string>& url_texts, const std::string& algorithm_given,
            const CommonOptions& options) {
  const auto algorithm = HashAlgorithmName(algorithm_given);
  if (!algorithm) {
    throw Failure(kUsage, "unknown --algorithm " + EscapeForTerminal(algorithm_given) +
                              " (SHA-512, SHA-256, SHA-1, MD5 or CRC32)");
  }
  std::vector<FtpUrl> urls;
  for (const std::string& text : url_texts) {
    urls.push_back(ParseUrlArgument(text));
    // Both references are taken anew in each round, because push_back may move the vector's
    // elements.
    const FtpUrl& first = urls.front();
    const FtpUrl& url = urls.back();
    if (url.Host != first.Host || url.Port != first.Port || url.User != first.User ||
        url.Tls != first.Tls) {
      throw Failure(kUsage, "all URLs of one command must name the same server and user");
    }
    if (url.Path.back() == '/') {
      throw Failure(kUsage, "the URL names a folder, not a file: " + url.Path);
    }
  }
  Connection remote(PrepareConnection(urls.front(), options));
  ExitStatus worst = kSuccess;
  for (const FtpUrl& url : urls) {
    const std::string path = remote.PathOf(url);
    const std::string hex = ServerHash(remote, path, *algorithm);
    if (!hex.empty()) {
      std::printf("%s\n", HashLine(hex, path).c_str());
      continue;
    }
    // Returned rather than thrown, so the loop goes on to the next file.
    const Failure failure = WhyNoHash(remote, path, *algorithm);
    // Lines already printed come before the reason.
    std::fflush(stdout);
    Say(failure.what());
    // Compares the status numbers. WhyNoHash gives only 1 or 5, so one missing file makes the run
    // end with 5 whatever else was refused.
    worst = std::max(worst, failure.Status);
  }
  return worst;
}

}  // namespace cli
