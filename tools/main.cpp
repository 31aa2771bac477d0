// ftpbridge: a command-line FTP client on the exported functions of
// libftpbridge.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Commands.h"
#include "Failure.h"
#include "HashCommand.h"
#include "HelpTexts.h"
#include "ManPage.h"
#include "MirrorCommand.h"
#include "Names.h"
#include "ftpbridge.h"
#include "ftpbridge_logon.h"

namespace {

// The top-level help stays short; each command's help has the detail.
constexpr const char* kShortFooter =
    R"(Run 'ftpbridge COMMAND --help' for a command's options and details.
Logon: the URL's user and password, else $FTP_PASSWORD, ~/.netrc or a prompt.
Exit status: 0 success; 1 refused or failed; 2 bad usage; 3 cannot connect;
4 logon refused; 5 no such remote file or folder; 6 local file; 7 TLS
certificate refused; 130 interrupted.)";

std::string Footer() {
  using namespace cli::help;
  return Wrapped(kLogon) + "\n\n" + Wrapped(kTls) + "\n\n" + ExitStatusParagraph();
}

std::string SchemeHelp() {
  std::string text = "Logon scheme through a firewall or proxy, " +
                     std::to_string(FTPBRIDGE_LOGON_DIRECT) + " (direct) to " +
                     std::to_string(FTPBRIDGE_LOGON_SCHEMES - 1) + ":";
#define FTPBRIDGE_SCHEME_LINE(number, summary, fwuser, fwpass) \
  text += "\n" + std::to_string(number) + " " + summary;
  FTPBRIDGE_LOGON_SCHEME_TABLE(FTPBRIDGE_SCHEME_LINE)
#undef FTPBRIDGE_SCHEME_LINE
  return text;
}

struct Arguments {
  cli::CommonOptions Common;
  std::string Url;
  std::vector<std::string> Items;
  std::string NewName;
  bool Json = false;
  bool LongList = false;
  bool Parents = false;
  std::string Algorithm = "SHA-256";
  cli::MirrorOptions Mirror;
};

void AddConnectionOptions(CLI::App* command, Arguments& args) {
  if (command->get_footer().empty()) command->footer(Footer());
  command->add_option("--firewall-type", args.Common.FirewallType, SchemeHelp())
      ->check(CLI::Range(FTPBRIDGE_LOGON_DIRECT, FTPBRIDGE_LOGON_SCHEMES - 1))
      ->type_name("N")
      ->default_val(0);
  command
      ->add_option("--firewall", args.Common.FirewallAddress,
                   "HOST[:PORT] of the firewall or proxy (port 21 by default); "
                   "its password comes from $FTP_FIREWALL_PASSWORD or a prompt")
      ->type_name("HOST[:PORT]");
  command->add_option("--firewall-user", args.Common.FirewallUser, "User name at the firewall")
      ->type_name("USER");
  command->add_flag("--tls", args.Common.Tls,
                    "Require explicit TLS (AUTH TLS) on an ftp:// URL, like curl --ssl-reqd");
  command
      ->add_option("--cacert", args.Common.CaCert,
                   "Also trust the CA certificates of this PEM file")
      ->type_name("FILE");
  command
      ->add_option("--pin", args.Common.Pin,
                   "Trust only a server whose public key has this SHA-256 (64 hex digits)")
      ->type_name("SHA256");
  command->add_flag("--insecure", args.Common.Insecure,
                    "Do not check the server's certificate (a warning is shown)");
  command->add_option("--timeout", args.Common.TimeoutSeconds, cli::help::TimeoutHelp())
      ->check(CLI::Range(1, 3600))
      ->type_name("SECONDS");
  command->add_flag("-v,--verbose", args.Common.Verbose,
                    "Show every command and reply on standard error (passwords as ****)");
}

void AddBufferOption(CLI::App* command, Arguments& args) {
  // The suffix is converted before the range is checked, so the limits apply to bytes. With false,
  // K means 1024: "64K" becomes 65536, and the upper limit is 16 * 1048576 = 16777216. default_str
  // changes just the help text; without the option BufferSize keeps its initial value.
  command
      ->add_option("--buffer-size", args.Common.BufferSize,
                   "Bytes per transfer block, 512 to 16 MiB (suffixes K, M: 64K, 1M)")
      ->transform(CLI::AsSizeValue(false))
      ->check(CLI::Range(std::uint64_t{512}, std::uint64_t{16} << 20))
      ->type_name("BYTES")
      ->default_str("256K");
}

// --verify and --no-times: get, put and mirror.
void AddCheckOptions(CLI::App* command, Arguments& args) {
  command->add_flag("--verify", args.Common.Verify,
                    "Compare each file with the server's digest of it (the strongest of "
                    "SHA-512, SHA-256, SHA-1, MD5, CRC32 it offers; else the sizes); a "
                    "mismatch is a failed transfer");
  command->add_flag("--no-times", args.Common.NoTimes,
                    "Keep no file times: downloads are not given the remote time, uploads do "
                    "not set it on the server");
}

void AddTransferOptions(CLI::App* command, Arguments& args) {
  command->footer(cli::help::Wrapped(cli::help::kTransfers) + "\n\n" + Footer());
  command->add_flag("-q,--quiet", args.Common.Quiet,
                    "No progress and no notes on standard error (failures are still told)");
  command->add_flag("-c,--continue", args.Common.Continue,
                    "Continue an existing shorter file from its end instead of overwriting it");
  command->add_flag("-r,--recursive", args.Common.Recursive,
                    "Copy folders with everything in them, making folders as needed");
  command
      ->add_option("--retry", args.Common.Retries,
                   "Resume a transfer cut by the network up to N times")
      ->check(CLI::Range(0, 100))
      ->type_name("N");
  command
      ->add_option("--parallel", args.Common.Parallel,
                   "Files moving at once over the one logon, 1 to 64 (1: one after the other)")
      ->check(CLI::Range(1, 64))
      ->type_name("N")
      ->default_val(4);
  AddCheckOptions(command, args);
  AddBufferOption(command, args);
}

CLI::App* AddUrl(CLI::App* command, Arguments& args, const std::string& help = cli::help::kUrl) {
  command->add_option("URL", args.Url, help)->required();
  return command;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"ftpbridge: a command-line FTP client built on libftpbridge.", "ftpbridge"};
  app.footer(kShortFooter);
  app.require_subcommand(1);
  // An argument that starts with "/" is a path, never an option (CLI11 takes
  // "/name" for an option on Windows unless told otherwise).
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", std::string("ftpbridge ") + getLibraryVersion());

  Arguments args;
  std::function<int()> run;

  CLI::App* ls = app.add_subcommand("ls",
                                    "List a remote folder (or one file): name and size, "
                                    "<DIR> for folders");
  AddUrl(ls, args);
  ls->add_flag("-l", args.LongList,
               "Long form: type, permissions, exact size, UTC date (the server's "
               "own time where it gives no UTC) and name");
  ls->add_flag("--json", args.Json,
               "One JSON object per line: name, type (file, dir, link, other), exact "
               "size (null for folders), modified (ISO 8601, Z when UTC), permissions");
  AddBufferOption(ls, args);
  AddConnectionOptions(ls, args);
  ls->callback([&] {
    run = [&] {
      return cli::RunList(args.Url,
                          args.Json       ? cli::ListFormat::Json
                          : args.LongList ? cli::ListFormat::Long
                                          : cli::ListFormat::Short,
                          args.Common);
    };
  });

  CLI::App* get = app.add_subcommand(
      "get", "Download remote files (URL..., globs, -r folders) here, to LOCAL or to -");
  get->add_option("URL", args.Items,
                  std::string("The remote files, then optionally LOCAL: the local file or "
                              "folder (default: the remote names, here; - for standard "
                              "output). The last path element may hold * ? [...] (quote it). ") +
                      cli::help::kUrl)
      ->required()
      ->type_name("URL... [LOCAL]");
  AddTransferOptions(get, args);
  AddConnectionOptions(get, args);
  get->callback([&] { run = [&] { return cli::RunGet(args.Items, args.Common); }; });

  CLI::App* put = app.add_subcommand(
      "put", "Upload local files (LOCAL..., -r folders, - for standard input) to a URL");
  put->add_option("LOCAL", args.Items,
                  std::string("The local files (- for standard input), then the URL: the "
                              "remote file, or a folder ending in / (the local names are "
                              "kept). ") +
                      cli::help::kUrl)
      ->required()
      ->type_name("LOCAL... URL");
  AddTransferOptions(put, args);
  AddConnectionOptions(put, args);
  put->callback([&] { run = [&] { return cli::RunPut(args.Items, args.Common); }; });

  CLI::App* mkdir = app.add_subcommand("mkdir", "Create a remote folder");
  AddUrl(mkdir, args);
  mkdir->add_flag("-p,--parents", args.Parents,
                  "Create missing folders on the way too; an existing folder is no error");
  AddConnectionOptions(mkdir, args);
  mkdir->callback(
      [&] { run = [&] { return cli::RunMakeFolder(args.Url, args.Parents, args.Common); }; });

  CLI::App* rmdir = app.add_subcommand("rmdir", "Remove an empty remote folder");
  AddUrl(rmdir, args);
  AddConnectionOptions(rmdir, args);
  rmdir->callback([&] { run = [&] { return cli::RunRemoveFolder(args.Url, args.Common); }; });

  CLI::App* rm = app.add_subcommand("rm", "Delete a remote file");
  AddUrl(rm, args);
  AddConnectionOptions(rm, args);
  rm->callback([&] { run = [&] { return cli::RunRemoveFile(args.Url, args.Common); }; });

  CLI::App* mv = app.add_subcommand("mv", "Rename a remote file or folder");
  AddUrl(mv, args);
  mv->add_option("NEWNAME", args.NewName,
                 "The new name: in the same folder, or a path from the server's root when "
                 "it starts with /")
      ->required();
  AddConnectionOptions(mv, args);
  mv->callback([&] { run = [&] { return cli::RunRename(args.Url, args.NewName, args.Common); }; });

  CLI::App* mirror = app.add_subcommand(
      "mirror", "Make LOCALDIR a copy of a remote folder, or (-R) a remote folder a copy of one");
  mirror->add_option("SOURCE", args.Mirror.Source, cli::kMirrorSourceHelp)->required();
  mirror->add_option("TARGET", args.Mirror.Target, "The target folder: LOCALDIR, or with -R URL")
      ->required();
  mirror->add_flag("-R,--reverse", args.Mirror.Upload, "Upload: LOCALDIR is the source");
  mirror->add_flag("--delete", args.Mirror.Delete, "Delete what the source lacks");
  mirror->add_flag("-n,--dry-run", args.Mirror.DryRun, "Print what would be done; change nothing");
  mirror->add_option("--exclude", args.Mirror.Excludes, "Leave out names or paths matching GLOB")
      ->type_name("GLOB");
  mirror->add_option("--parallel", args.Mirror.Parallel, "Files moving at once, 1 to 64")
      ->check(CLI::Range(1, 64))
      ->type_name("N")
      ->default_val(4);
  mirror->add_flag("-q,--quiet", args.Common.Quiet, "No progress and no notes on standard error");
  AddCheckOptions(mirror, args);
  AddBufferOption(mirror, args);
  mirror->footer(std::string(cli::kMirrorFooter) + Footer());
  AddConnectionOptions(mirror, args);
  mirror->callback([&] { run = [&] { return cli::RunMirror(args.Mirror, args.Common); }; });

  CLI::App* hash = app.add_subcommand(
      "hash", "Print the server's digest of remote files (SHA-256 unless --algorithm)");
  hash->add_option("URL", args.Items, std::string("The remote files. ") + cli::help::kUrl)
      ->required()
      ->type_name("URL...");
  hash->add_option("--algorithm", args.Algorithm,
                   "SHA-512, SHA-256, SHA-1, MD5 or CRC32 (any letter case)")
      ->type_name("NAME")
      ->default_str("SHA-256");
  hash->footer(std::string(cli::kHashFooter) + Footer());
  AddConnectionOptions(hash, args);
  hash->callback(
      [&] { run = [&] { return cli::RunHash(args.Items, args.Algorithm, args.Common); }; });

  // The manual page is made from the same texts as the help (at build time).
  if (argc == 2 && std::string(argv[1]) == "--man-page") {
    std::fputs(cli::ManPage(app).c_str(), stdout);
    return std::fflush(stdout) == 0 ? cli::kSuccess : cli::kLocalFile;
  }

  // CLI11 would only say that a subcommand is required. A URL typed where
  // the command goes is not repeated: it may hold a password in any form.
  if (argc > 1 && argv[1][0] != '-' &&
      app.get_subcommands([&](CLI::App* sub) { return sub->get_name() == argv[1]; }).empty()) {
    if (std::string(argv[1]).find("://") != std::string::npos) {
      std::fputs(
          "ftpbridge: a URL came first: the command goes before it, as in "
          "'ftpbridge ls URL' (see ftpbridge --help)\n",
          stderr);
    } else {
      std::fprintf(stderr, "ftpbridge: unknown command '%s' (see ftpbridge --help)\n",
                   cli::MaskPasswords(cli::EscapeForTerminal(argv[1])).c_str());
    }
    return cli::kUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    std::fprintf(stderr, "ftpbridge: %s (see ftpbridge --help)\n",
                 cli::MaskPasswords(e.what()).c_str());
    return cli::kUsage;
  }

  int status;
  try {
    status = run();
  } catch (const cli::Failure& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "ftpbridge: %s\n", cli::MaskPasswords(failure.what()).c_str());
    return failure.Status;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "ftpbridge: %s\n", cli::MaskPasswords(e.what()).c_str());
    return cli::kRefused;
  }
  // What was written to standard output must have arrived.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "ftpbridge: cannot write standard output\n");
    return cli::kLocalFile;
  }
  return status;
}
