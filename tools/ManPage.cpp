#include "ManPage.h"

#include <CLI/CLI.hpp>

#include "HelpTexts.h"
#include "ftpbridge.h"

namespace cli {

namespace {

constexpr std::size_t kWidth = 79;

// Text as roff shows it: backslashes and hyphens escaped (so that options
// stay ASCII hyphens to copy), no word at a line start read as a request.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string Guarded(const std::string& lines) {
  std::string out;
  bool line_start = true;
  for (char c : lines) {
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    out.push_back(c);
    line_start = c == '\n';
  }
  return out;
}

// A paragraph filled by roff; its own line breaks are kept (.br).
std::string Filled(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    // Room for the "\\&" that guards a line starting with a dot or a quote.
    out += Guarded(help::Wrapped(Escaped(line), kWidth - 2)) + "\n";
    if (end == std::string::npos) break;
    out += ".br\n";
    start = end + 1;
  }
  return out;
}

// "N" of "N:INT in [0 - 100]": the value's name without its checks (a ":"
// in brackets, as in "HOST[:PORT]", is the name's own).
std::string ValueName(const CLI::Option& option) {
  const std::string type = option.get_type_name();
  int depth = 0;
  for (std::size_t i = 0; i < type.size(); ++i) {
    if (type[i] == '[') ++depth;
    if (type[i] == ']') --depth;
    if (type[i] == ':' && depth == 0) return type.substr(0, i);
  }
  return type;
}

std::string OptionItem(const CLI::Option& option) {
  std::string names = option.get_name(false, true);
  std::string heading;
  for (std::size_t start = 0;;) {
    const std::size_t comma = names.find(',', start);
    if (!heading.empty()) heading += ", ";
    heading += "\\fB" +
               Escaped(names.substr(start, comma == std::string::npos ? comma : comma - start)) +
               "\\fR";
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  const std::string value = ValueName(option);
  if (option.get_expected_min() > 0 && !value.empty()) heading += " \\fI" + Escaped(value) + "\\fR";
  return ".TP\n" + heading + "\n" + Filled(option.get_description());
}

std::string Synopsis(const CLI::App& sub) {
  std::string line = ".B ftpbridge " + sub.get_name() + "\n[\\fIOPTIONS\\fR]";
  for (const CLI::Option* option : sub.get_options()) {
    if (!option->get_positional()) continue;
    // Arguments without a type name of their own show their name.
    const std::string value = ValueName(*option);
    line += " \\fI" + Escaped(value == "TEXT" ? option->get_name(true) : value) + "\\fR";
  }
  return line + "\n.br\n";
}

std::string EntryList(const std::vector<help::Entry>& entries, bool bold) {
  std::string out;
  for (const help::Entry& e : entries) {
    out +=
        ".TP\n" + std::string(bold ? "\\fB" : "\\fI") + Escaped(e.Term) + "\\fR\n" + Filled(e.Text);
  }
  return out;
}

}  // namespace

std::string ManPage(const CLI::App& app) {
  std::string page;
  page += ".TH FTPBRIDGE 1 \"\" \"ftpbridge " + std::string(getLibraryVersion()) +
          "\" \"User Commands\"\n";
  page += ".SH NAME\nftpbridge \\- a command-line FTP client built on libftpbridge\n";

  page += ".SH SYNOPSIS\n";
  for (const CLI::App* sub : app.get_subcommands({})) page += Synopsis(*sub);
  page += ".B ftpbridge \\-\\-help\n.br\n.B ftpbridge \\-\\-version\n";

  page += ".SH DESCRIPTION\n";
  page += Filled(app.get_description());
  page += ".PP\n" + Filled("URLs: " + std::string(help::kUrl) + ".");
  page += ".PP\n" + Filled(help::kLogon);
  page += ".PP\n" + Filled(help::kTls);

  page += ".SH COMMANDS\n";
  for (const CLI::App* sub : app.get_subcommands({})) {
    page += ".SS " + sub->get_name() + "\n";
    page += Filled(sub->get_description());
    for (const CLI::Option* option : sub->get_options()) {
      if (option->get_positional()) {
        page += ".TP\n\\fI" + Escaped(option->get_name(true)) + "\\fR\n" +
                Filled(option->get_description());
      }
    }
    for (const CLI::Option* option : sub->get_options()) {
      if (!option->get_positional()) page += OptionItem(*option);
    }
    if (sub->get_name() == "get" || sub->get_name() == "put") {
      page += ".PP\n" + Filled(help::kTransfers);
    }
  }

  page += ".SH OPTIONS\n";
  for (const CLI::Option* option : app.get_options()) page += OptionItem(*option);

  page += ".SH EXIT STATUS\n" + EntryList(help::ExitStatuses(), true);
  page += ".SH ENVIRONMENT\n" + EntryList(help::Environment(), true);
  page += ".SH FILES\n" + EntryList(help::Files(), false);
  page += ".SH EXAMPLES\n";
  for (const help::Entry& e : help::Examples()) {
    page += ".PP\n" + Filled(e.Text) + ".RS\n.nf\n" + Guarded(Escaped(e.Term)) + "\n.fi\n.RE\n";
  }
  page += ".SH SEE ALSO\n.BR curl (1),\n.BR lftp (1),\n.BR netrc (5)\n";
  return page;
}

}  // namespace cli
