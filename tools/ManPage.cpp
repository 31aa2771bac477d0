/*
 * Builds the roff source of the manual page by joining fixed sections with the help texts of the
 * CLI11 app. Program text goes through Verbatim, and each subcommand's help sits between .nf and
 * .fi so that its line breaks and columns survive.
 */
#include "ManPage.h"

#include <CLI/CLI.hpp>

#include "ftpbridge.h"

namespace cli {

namespace {

// Text shown as it stands: backslashes escaped, no line read as a request.
std::string Verbatim(const std::string& text) {
  std::string out;
  bool line_start = true;
  for (char c : text) {
    // A dot or quote opens a request only at the start of a line; the zero-width \& moves it off
    // that spot, so ".netrc" becomes "\&.netrc".
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else {
      out.push_back(c);
    }
    line_start = c == '\n';
  }
  // The caller appends a request next, and that must begin on a new line.
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
  return out;
}

}  // namespace

std::string ManPage(const CLI::App& app) {
  std::string page;
  page += ".TH FTPBRIDGE 1 \"\" \"ftpbridge " + std::string(getLibraryVersion()) +
          "\" \"User Commands\"\n";
  page += ".SH NAME\nftpbridge \\- a command-line FTP client\n";
  page += ".SH SYNOPSIS\n.B ftpbridge\n.I COMMAND\n[\n.I OPTIONS\n]\n.I URL ...\n";
  page += ".SH DESCRIPTION\n" + Verbatim(app.get_description());
  page += ".SH COMMANDS\n";
  for (const CLI::App* sub : app.get_subcommands({})) {
    page += ".SS " + sub->get_name() + "\n.nf\n";
    page += Verbatim(sub->help("ftpbridge"));
    page += ".fi\n";
  }
  page += ".SH SEE ALSO\n.BR curl (1),\n.BR lftp (1),\n.BR netrc (5)\n";
  return page;
}

}  // namespace cli
