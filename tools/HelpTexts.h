// The texts that --help and the manual page share: what the URL, the logon,
// TLS and transfers are, the exit statuses and the environment.
#ifndef FTPBRIDGE_TOOLS_HELPTEXTS_H_
#define FTPBRIDGE_TOOLS_HELPTEXTS_H_

#include <string>
#include <vector>

namespace cli::help {

// A term and what it means: an exit status, a variable, a file.
struct Entry {
  const char* Term;
  const char* Text;
};

extern const char* const kUrl;
extern const char* const kLogon;
extern const char* const kTls;
extern const char* const kTransfers;
// What --timeout bounds.
std::string TimeoutHelp();

const std::vector<Entry>& ExitStatuses();
const std::vector<Entry>& Environment();
const std::vector<Entry>& Files();
// Command lines, each with a line saying what it does.
const std::vector<Entry>& Examples();

// text broken into lines of at most width columns at blanks (a word longer
// than width keeps a line of its own); paragraphs ("\n\n") stay apart.
std::string Wrapped(const std::string& text, std::size_t width = 79);

// "Exit status: 0 success; 1 ...; 130 interrupted." as one paragraph.
std::string ExitStatusParagraph();

}  // namespace cli::help

#endif  // FTPBRIDGE_TOOLS_HELPTEXTS_H_
