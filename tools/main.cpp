// ftpbridge: a command-line FTP client on the exported functions of
// libftpbridge.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "Commands.h"
#include "Failure.h"

namespace {

constexpr const char* kUrlHelp =
    "ftp://[user[:password]@]host[:port]/path, with %XX escapes for special bytes; "
    "ftpes:// for explicit TLS, ftps:// for implicit TLS (port 990)";

constexpr const char* kFooter =
    R"(Logon: the user is the URL's, else the login of the host's ~/.netrc entry
(or its "default" entry), else anonymous. The password is the URL's, else
$FTP_PASSWORD, else the netrc entry's, else asked for (without echo) when
standard input is a terminal. Passwords are never printed. $NETRC names
another netrc file.

Transfers run in passive mode, in binary. get continues an existing local
file from its end; put continues a shorter remote file. Ctrl-C stops a
transfer and keeps what has arrived; the same command resumes it.

TLS: ftpes:// URLs or --tls ask for explicit TLS (AUTH TLS, required: no
fall-back to plain FTP), ftps:// for implicit TLS. The certificate is checked
against the system's trust store (plus --cacert) and the URL's host name,
or only against --pin; --insecure checks nothing (with a warning).

Exit status: 0 success; 1 the server refused or a transfer failed; 2 bad
usage, option or URL; 3 cannot connect; 4 logon refused; 5 no such remote
file or folder; 6 the local file cannot be used; 7 the server's TLS
certificate was refused (untrusted, expired, another name, pin mismatch);
130 interrupted.)";

struct Arguments {
  cli::CommonOptions Common;
  std::string Url;
  std::string Local;
  std::string NewName;
  bool Json = false;
  bool LongList = false;
};

void AddConnectionOptions(CLI::App* command, Arguments& args) {
  command->footer(kFooter);
  command
      ->add_option("--firewall-type", args.Common.FirewallType,
                   "Logon scheme through a firewall or proxy, 0 (direct) to 8:\n"
                   "1 USER/PASS at the firewall, then SITE server;\n"
                   "2 USER/PASS at the firewall, then USER user@server;\n"
                   "3 OPEN server at the proxy, then USER/PASS;\n"
                   "4 USER/PASS at the firewall, then USER/PASS;\n"
                   "5 USER user@server at the proxy;\n"
                   "6 USER fwuser@server, PASS fwpass, then USER/PASS;\n"
                   "7 USER user@server fwuser;\n"
                   "8 USER user@fwuser@server, PASS pass@fwpass")
      ->check(CLI::Range(0, 8))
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
  command->add_option("--cacert", args.Common.CaCert,
                      "Also trust the CA certificates of this PEM file")
      ->type_name("FILE");
  command->add_option("--pin", args.Common.Pin,
                      "Trust only a server whose public key has this SHA-256 (64 hex digits)")
      ->type_name("SHA256");
  command->add_flag("--insecure", args.Common.Insecure,
                    "Do not check the server's certificate (a warning is shown)");
}

void AddBufferOption(CLI::App* command, Arguments& args) {
  command
      ->add_option("--buffer-size", args.Common.BufferSize,
                   "Bytes per transfer block, 512 to 16 MiB (suffixes K, M: 64K, 1M)")
      ->transform(CLI::AsSizeValue(false))
      ->check(CLI::Range(std::uint64_t{512}, std::uint64_t{16} << 20))
      ->type_name("BYTES")
      ->default_str("256K");
}

void AddQuietOption(CLI::App* command, Arguments& args) {
  command->add_flag("-q,--quiet", args.Common.Quiet,
                    "No progress bar and no notes on standard error (failures are still told)");
}

CLI::App* AddUrl(CLI::App* command, Arguments& args, const char* help = kUrlHelp) {
  command->add_option("URL", args.Url, help)->required();
  return command;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"ftpbridge: a command-line FTP client built on libftpbridge.", "ftpbridge"};
  app.footer(kFooter);
  app.require_subcommand(1);
  app.set_version_flag("--version", "ftpbridge 0.1.0");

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
  ls->callback([&] { run = [&] { return cli::RunList(args.Url,
                                         args.Json       ? cli::ListFormat::Json
                                         : args.LongList ? cli::ListFormat::Long
                                                         : cli::ListFormat::Short,
                                         args.Common); }; });

  CLI::App* get = app.add_subcommand("get",
                                     "Download a remote file, continuing an existing "
                                     "local file");
  AddUrl(get, args, "The remote file: ftp://[user[:password]@]host[:port]/path");
  get->add_option("LOCAL", args.Local,
                  "Local file or folder (default: the remote file's name, here)");
  AddQuietOption(get, args);
  AddBufferOption(get, args);
  AddConnectionOptions(get, args);
  get->callback([&] { run = [&] { return cli::RunGet(args.Url, args.Local, args.Common); }; });

  CLI::App* put = app.add_subcommand("put",
                                     "Upload a local file, continuing a shorter remote "
                                     "file");
  put->add_option("LOCAL", args.Local, "The local file")->required();
  AddUrl(put, args,
         "Remote file, or folder ending in / (the local name is kept): "
         "ftp://[user[:password]@]host[:port]/path");
  AddQuietOption(put, args);
  AddBufferOption(put, args);
  AddConnectionOptions(put, args);
  put->callback([&] { run = [&] { return cli::RunPut(args.Local, args.Url, args.Common); }; });

  CLI::App* mkdir = app.add_subcommand("mkdir", "Create a remote folder");
  AddUrl(mkdir, args);
  AddConnectionOptions(mkdir, args);
  mkdir->callback([&] { run = [&] { return cli::RunMakeFolder(args.Url, args.Common); }; });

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

  // CLI11 would only say that a subcommand is required.
  if (argc > 1 && argv[1][0] != '-' &&
      app.get_subcommands([&](CLI::App* sub) { return sub->get_name() == argv[1]; }).empty()) {
    std::fprintf(stderr, "ftpbridge: unknown command '%s' (see ftpbridge --help)\n", argv[1]);
    return cli::kUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    std::fprintf(stderr, "ftpbridge: %s (see ftpbridge --help)\n", e.what());
    return cli::kUsage;
  }

  try {
    return run();
  } catch (const cli::Failure& failure) {
    std::fprintf(stderr, "ftpbridge: %s\n", failure.what());
    return failure.Status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ftpbridge: %s\n", e.what());
    return cli::kRefused;
  }
}
