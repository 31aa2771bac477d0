// Reading the two sides of a mirror into trees: a remote folder through the
// session's full listings, a local folder through the file system (links
// never followed into folders). Names that are no plain names are refused
// here, so nothing past this point can reach outside either top.
#ifndef FTPBRIDGE_TOOLS_MIRRORTREES_H_
#define FTPBRIDGE_TOOLS_MIRRORTREES_H_

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Connection.h"
#include "MirrorPlan.h"

namespace cli::mirror {

struct Listing {
  Tree Entries;
  // Every folder was listed whole; deletions rely on it.
  bool Complete = true;
  // Entries refused for their names (each told through the refusal note).
  int Refused = 0;
};

struct WalkNotes {
  std::function<void(const std::string&)> Note;     // shown unless quiet
  std::function<void(const std::string&)> Refusal;  // always shown
};

// "/" joins: top "/" and path "a" give "/a".
std::string JoinRemote(const std::string& top, const std::string& path);

// Lists the remote folder top and everything below it. The session's working
// folder is changed on the way. A folder that cannot be listed makes the
// listing incomplete, with a refusal note.
Listing ListRemoteTree(Connection& remote, const std::string& top,
                       const std::vector<std::string>& excludes, const WalkNotes& notes);

// Asks the server for the exact time of a remote file whose listed time is
// missing or coarse (MDTM or MLST through getFileInfo); entry keeps what it
// had when the server gives nothing better.
void RefineRemoteTime(Connection& remote, const std::string& path, Entry& entry);

// A local path from its UTF-8 text, and back.
std::filesystem::path LocalPath(const std::string& utf8);
std::string Utf8Of(const std::filesystem::path& path);

// Lists the local folder top. as_source: a link to a file counts as that file
// (noted), a link to a folder is not followed (noted); otherwise links are
// left alone (never written through).
Listing ListLocalTree(const std::string& top, const std::vector<std::string>& excludes,
                      bool as_source, const WalkNotes& notes);

// Sets a local file's modification time; false when the system refuses.
bool SetLocalTime(const std::string& path, std::int64_t utc_seconds);

}  // namespace cli::mirror

#endif  // FTPBRIDGE_TOOLS_MIRRORTREES_H_
