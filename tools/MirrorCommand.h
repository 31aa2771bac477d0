// ftpbridge mirror: makes a local folder a copy of a remote one, or (-R) a
// remote folder a copy of a local one.
#ifndef FTPBRIDGE_TOOLS_MIRRORCOMMAND_H_
#define FTPBRIDGE_TOOLS_MIRRORCOMMAND_H_

#include <string>
#include <vector>

#include "Commands.h"

namespace cli {

struct MirrorOptions {
  // As given: URL and LOCALDIR, or (Upload) LOCALDIR and URL.
  std::string Source;
  std::string Target;
  bool Upload = false;  // -R: the local folder is the source
  bool Delete = false;
  bool DryRun = false;
  std::vector<std::string> Excludes;
  int Parallel = 4;
};

inline constexpr const char* kMirrorSourceHelp =
    "The source folder: a URL (ftp://, ftpes://, ftps://, the path as for get), or with -R "
    "LOCALDIR. A trailing / changes nothing.";

inline constexpr const char* kMirrorFooter =
    R"(The target becomes a copy of the source: the source folder's content goes
into the target folder, which is made (with the folders on the way) as
needed. A file is copied unless the target has one of the same size and the
same modification time; where times cannot be kept or compared to the
second (no MFMT on the server, a LIST line's time), a target of the same
size that is not older counts as a copy, so a second run with nothing
changed copies nothing. Times come from MLSD, else MDTM; a download gets the
server's time, an upload's remote time is set with MFMT where the server
offers it. --delete removes what the source lacks, only when the whole
source was listed. --dry-run prints one line per action (get, put, mkdir,
delete and the path below the top, "." for the top itself) and sends no
command that changes anything. --exclude GLOB (repeatable) matches a name
or a path below the top; what it matches is neither copied nor deleted.
Names that are no plain file names ("..", holding / or \, a drive, control
characters) are refused with a note, and so are files on one side that are
folders on the other; the rest goes on and the exit status tells. Local
links are not followed into folders (noted); with -R a link to a file is
sent as that file. Exit status: the worst failure of the run.

)";

// Gives the exit status of the worst failure among the files; throws
// Failure when the run cannot start at all.
int RunMirror(const MirrorOptions& mirror, const CommonOptions& options);

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_MIRRORCOMMAND_H_
