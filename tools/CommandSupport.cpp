#include "CommandSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "Failure.h"

namespace cli {

void Say(const std::string& text) { std::fprintf(stderr, "ftpbridge: %s\n", text.c_str()); }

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
  return connect;
}

}  // namespace cli
