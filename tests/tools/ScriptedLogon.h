// The CLI's side of a scripted server: the URL of user u with password
// "secret", and the logon the CLI's session makes there.
#ifndef FTPBRIDGE_TESTS_TOOLS_SCRIPTEDLOGON_H_
#define FTPBRIDGE_TESTS_TOOLS_SCRIPTEDLOGON_H_

#include <string>

#include "support/ScriptedServer.h"

namespace tooltest {

inline std::string UrlOf(const ftptest::ScriptedServer& server, const std::string& path) {
  return "ftp://u:secret@127.0.0.1:" + std::to_string(server.Port()) + path;
}

// Greeting, USER u, PASS secret, PWD (home) and CWD /.
inline ftptest::ScriptedServer& LogOn(ftptest::ScriptedServer& server,
                                      const std::string& home = "/") {
  return server.Greet()
      .Expect("USER u")
      .Reply("331 Password")
      .Expect("PASS secret")
      .Reply("230 Logged on")
      .Expect("PWD")
      .Reply("257 \"" + home + "\" is the current directory")
      .Expect("CWD /")
      .Reply("250 OK");
}

}  // namespace tooltest

#endif  // FTPBRIDGE_TESTS_TOOLS_SCRIPTEDLOGON_H_
