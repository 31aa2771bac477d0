/*
 * Holds the wording of the help as plain constants and tables, with a small formatter to lay it
 * out. The long texts are single unbroken paragraphs, and the tables are pairs of term and text
 * that a caller can set in its own layout. Wrapped turns running text into lines, and
 * ExitStatusParagraph joins the status table into a sentence and passes it through Wrapped. Apart
 * from two numbers taken from the library's header, nothing here is derived from the code it
 * describes, so a change of behaviour has to be repeated here by hand.
 */
#include "HelpTexts.h"

#include <sstream>

#include "ftpbridge.h"

namespace cli::help {

// The pieces of a text are joined with nothing between them, so each one ends in its own blank;
// without it two words would run together.
const char* const kUrl =
    "ftp://[user[:password]@]host[:port]/path, with %XX escapes for special bytes; "
    "ftpes:// for explicit TLS, ftps:// for implicit TLS (port 990); an IPv6 address goes "
    "in brackets (ftp://[::1]:2121/); the path is taken from the folder the server logs the "
    "user into, %2F starts it at the root (ftp://host/%2Fetc/x)";

// The order told here is the one ResolveLogon follows; change the two together.
const char* const kLogon =
    "Logon: the user is the URL's, else the login of the host's ~/.netrc entry (or its "
    "\"default\" entry; lines starting with # are comments), else anonymous. The password is "
    "the URL's, else $FTP_PASSWORD, else the netrc entry's, else asked for on the terminal "
    "(without echo; standard input may carry data). Passwords are never printed. $NETRC names "
    "another netrc file.";

// The URL schemes named here are also listed in kUrl, and a refused certificate is status 7 in
// ExitStatuses.
const char* const kTls =
    "TLS: ftpes:// URLs or --tls ask for explicit TLS (AUTH TLS, required: no fall-back to "
    "plain FTP), ftps:// for implicit TLS. The certificate is checked against the system's "
    "trust store (plus --cacert) and the URL's host name, or only against --pin; --insecure "
    "checks nothing (with a warning).";

// By the N + 1 rule, the default of 4 parallel transfers means at most 5 connections to a server.
// The default and the waits between retries are typed into the text, so they do not follow a
// change in the code.
const char* const kTransfers =
    "Transfers run in passive mode, in binary. All files of a run on one server go over "
    "one logon: up to --parallel N of them (default 4) move at once, each over a worker "
    "connection that stays logged on for the next file, so a run opens at most N + 1 "
    "connections to a server; --parallel 1 moves them one after the other. URLs of several "
    "servers are fetched server by server. Standard input and output move one file at a "
    "time. A file that fails is told and the others go on; the exit status is that of the "
    "worst failure. An existing file is overwritten; with -c an existing shorter file is continued "
    "from its end "
    "instead (a file of the same size is left as it is). A download that fails leaves an "
    "existing local file as it was. Ctrl-C stops every transfer and keeps what has arrived; the "
    "same command with --continue resumes it. With --retry N a transfer cut by the network (a "
    "time-out, a closed connection) is resumed up to N times, waiting 1, 2, 4 ... seconds; a "
    "refusal by the server is never retried. get -r and globs fetch only entries with plain "
    "names: an entry named as a path (\"../x\", \"/x\", \"a\\b\"), \"..\", with a drive "
    "(\"C:\") or control characters is skipped with a note, and the command ends with status "
    "1 after the rest. put -r sends a link to a file as the file and follows no link to a "
    "folder (with a note). A download gives the local file the remote file's time where the "
    "server tells it in UTC (MLST or MDTM); an upload sets the remote file's time from the "
    "local one where the server can (MFMT, as proftpd and pyftpdlib, or SITE UTIME, as pure-ftpd); "
    "a time "
    "that cannot be set fails nothing; --no-times keeps no times. With --verify the library "
    "checks each file as it moves: it computes the file's digest on the way and compares it "
    "with the server's (HASH or XSHA256 ..., the strongest offered; where the server offers "
    "none, as vsftpd, pure-ftpd and pyftpdlib, the sizes alone); a file that differs is a "
    "failed transfer (exit status 1, the reason names the verification).";

// A function rather than a constant, because the two limits on a reply come from ftpbridge.h and
// follow it. The range, the default and the "six time-outs" are typed in; with the default of 10
// seconds, a stalled data connection fails after 60.
std::string TimeoutHelp() {
  return "Bound in seconds on every network wait, 1 to 3600 (default 10): each connect, each "
         "wait for data to arrive or to be sent; a whole reply must come within " +
         std::to_string(FTPBRIDGE_REPLY_DEADLINE_TIMEOUTS) + " of them (at most " +
         std::to_string(FTPBRIDGE_REPLY_DEADLINE_MAX_SECONDS) +
         " s); a data connection that neither sends nor closes fails after six time-outs";
}

// Built at the first call and kept until the program ends, so callers may hold the reference. The
// terms repeat the numbers of ExitStatus in Failure.h, and a new status needs a row here. These
// texts carry no final full stop, because ExitStatusParagraph adds the punctuation.
const std::vector<Entry>& ExitStatuses() {
  static const std::vector<Entry> statuses{
      {"0", "success"},
      {"1",
       "the server refused or a transfer failed (with --verify also a file that differs from "
       "the server's; for hash a digest the server does not give); also when get skipped "
       "remote entries whose names are not plain names"},
      {"2", "bad usage, option or URL"},
      {"3", "cannot connect (or no answer)"},
      {"4", "logon refused"},
      {"5", "no such remote file or folder"},
      {"6", "the local file cannot be used"},
      {"7",
       "the server's TLS certificate was refused (untrusted, expired, another name, pin "
       "mismatch)"},
      {"130", "interrupted"},
  };
  return statuses;
}

// The four variables that Credentials.cpp reads; HOME counts only while NETRC is not set. These
// texts are whole sentences with their own full stop, unlike those of ExitStatuses.
const std::vector<Entry>& Environment() {
  static const std::vector<Entry> variables{
      {"FTP_PASSWORD", "The password when the URL gives none (not for anonymous logons)."},
      {"FTP_FIREWALL_PASSWORD",
       "The firewall password of the --firewall-type schemes that "
       "send one; else it is asked for on the terminal."},
      {"NETRC", "The netrc file to read instead of ~/.netrc."},
      {"HOME", "The folder that holds .netrc."},
  };
  return variables;
}

// An Entry holds bare pointers, so its strings must outlive the table, as literals do.
const std::vector<Entry>& Files() {
  static const std::vector<Entry> files{
      {"~/.netrc",
       "Logons by host: machine HOST login USER password PASSWORD, or default "
       "login USER password PASSWORD."},
  };
  return files;
}

// The quotes round the pattern with * are part of the example: they keep the local shell from
// expanding it before ftpbridge sees it.
const std::vector<Entry>& Examples() {
  static const std::vector<Entry> examples{
      {"ftpbridge ls -l ftp://ftp.example.org/pub/", "List a folder in the long form."},
      {"ftpbridge get -c ftp://user@example.org/big.iso",
       "Download a file here, continuing a partial one; the password is asked for."},
      {"ftpbridge get -r 'ftpes://user@example.org/site/*.html' out/",
       "Download the matching files over explicit TLS into the folder out."},
      {"tar c src | ftpbridge put - ftp://user@example.org/src.tar",
       "Upload standard input; the password is asked for on the terminal."},
      {"ftpbridge put -r --retry 3 photos ftp://user@example.org/backup/",
       "Upload a folder into backup, resuming transfers cut by the network."},
      {"ftpbridge mkdir -p ftp://user@example.org/a/b/c", "Make a folder and those above it."},
      {"ftpbridge hash --algorithm md5 ftp://user@example.org/big.iso",
       "Print the server's MD5 of a file, as md5sum prints that of a local one."},
  };
  return examples;
}

// Fills each line greedily. With a width of 5, "aa bb cc" becomes "aa bb" and "cc": the second
// word ends exactly at column 5, while the third would need 8. Widths are counted in bytes, which
// equal columns for plain ASCII text.
std::string Wrapped(const std::string& text, std::size_t width) {
  std::string out;
  std::size_t column = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // Tested before single blanks, which would otherwise swallow both line breaks and merge the
    // paragraphs.
    if (text.compare(i, 2, "\n\n") == 0) {
      out += "\n\n";
      column = 0;
      i += 2;
      continue;
    }
    // Runs of blanks and single line breaks are dropped here; the one blank between two words is
    // put back when the next word is written, so no line ends in a blank.
    if (text[i] == ' ' || text[i] == '\n') {
      ++i;
      continue;
    }
    // The character at i is not a blank here, so the word has at least one byte and the loop moves
    // on. The last word has no blank after it, and npos as the length takes the rest.
    const std::size_t end = text.find_first_of(" \n", i);
    const std::string word = text.substr(i, end == std::string::npos ? end : end - i);
    i += word.size();
    // The 1 is the blank before the word. At column 0 no break is made, so a word longer than the
    // width does not leave an empty line above it.
    if (column > 0 && column + 1 + word.size() > width) {
      out += '\n';
      column = 0;
    } else if (column > 0) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
  }
  return out;
}

// Starts "Exit status: 0 success; 1 the server refused ..." and ends "130 interrupted.": each row
// but the last is closed by a semicolon. The text is wrapped only once complete, because line
// breaks depend on all the words before them.
std::string ExitStatusParagraph() {
  std::ostringstream text;
  text << "Exit status:";
  const auto& statuses = ExitStatuses();
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    text << ' ' << statuses[i].Term << ' ' << statuses[i].Text
         << (i + 1 < statuses.size() ? ";" : ".");
  }
  return Wrapped(text.str());
}

}  // namespace cli::help
