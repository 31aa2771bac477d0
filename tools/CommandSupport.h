// What every subcommand does before its own work: read the URL, gather the
// logon, and connect.
#ifndef FTPBRIDGE_TOOLS_COMMANDSUPPORT_H_
#define FTPBRIDGE_TOOLS_COMMANDSUPPORT_H_

#include <string>

#include "Commands.h"
#include "Connection.h"
#include "Url.h"

namespace cli {

// Throws Failure (usage) with the reason; the URL itself is not repeated,
// as it may hold a password.
FtpUrl ParseUrlArgument(const std::string& text);

// The logon, the firewall and the block size for url.
ConnectOptions PrepareConnection(const FtpUrl& url, const CommonOptions& options);

// Makes the remote folder path and any folders missing on the way to it, as
// mkdir -p does. Throws Failure with the server's reason.
void MakeRemoteFolders(Connection& remote, const std::string& path);

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_COMMANDSUPPORT_H_
