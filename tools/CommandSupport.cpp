#include "CommandSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "Failure.h"
#include "Names.h"

namespace cli {

void Say(const std::string& text) {
  std::fprintf(stderr, "ftpbridge: %s\n", MaskPasswords(text).c_str());
}

FtpUrl ParseUrlArgument(const std::string& text) {
  std::string error;
  auto url = ParseFtpUrl(text, &error);
  if (!url) throw Failure(kUsage, "bad URL: " + error);
  return *url;
}

ConnectOptions PrepareConnection(const FtpUrl& url, const CommonOptions& options) {
  ConnectOptions connect;
  connect.Url = url;
  connect.Proxy =
      ResolveFirewall(options.FirewallType, options.FirewallAddress, options.FirewallUser);
  connect.User = ResolveLogon(url);
  connect.BufferSize =
      static_cast<std::int32_t>(std::min<std::uint64_t>(options.BufferSize, INT32_MAX));
  connect.TlsMode = url.Tls != 0 ? url.Tls : (options.Tls ? 1 : 0);
  connect.CaFile = options.CaCert;
  connect.Pin = options.Pin;
  connect.Verify = !options.Insecure;
  if (connect.TlsMode == 0 &&
      (!options.CaCert.empty() || !options.Pin.empty() || options.Insecure)) {
    throw Failure(kUsage, "--cacert, --pin and --insecure need TLS (ftps://, ftpes:// or --tls)");
  }
  if (options.Insecure) {
    Say("warning: --insecure: the server's certificate is not checked; anyone on the way "
        "can pose as the server and read the password");
  }
  connect.TimeoutSeconds = options.TimeoutSeconds;
  connect.Verbose = options.Verbose;
  connect.VerifyTransfers = options.Verify;
  return connect;
}

}  // namespace cli

namespace cli {

void MakeRemoteFolders(Connection& remote, const std::string& path) {
  if (remote.ChangeDirectory(path)) return;
  const std::string parent = ParentOf(path);
  if (parent != path && parent != "." && parent != "/") MakeRemoteFolders(remote, parent);
  if (!MakeDirectory(remote.Handle(), path.c_str()) && !remote.ChangeDirectory(path)) {
    throw Failure(kRefused, "the server refused to create " + path + remote.Because());
  }
}

}  // namespace cli
