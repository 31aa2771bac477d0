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

inline constexpr const char* kMirrorSourceHelp = "The source folder: a URL, or with -R LOCALDIR";

inline constexpr const char* kMirrorFooter =
    R"(The target becomes a copy of the source: the source folder's content goes
into the target folder, made (with the folders on the way) as needed. The
URL is ftp://, ftpes:// or ftps:// with its path as for get; a trailing /
on either folder changes nothing.
A file is copied unless the target has one of the same size and time. Times
come from MLSD, else MDTM. A download gets the server's time; a target file
that differs from it is copied again, except where the server tells times
only as a LIST line does (to the minute or the day): then a target not older
suffices. An upload's remote time is set with MFMT where the server offers
it; since not every server can, a remote file of the same size that is not
older than the local one counts as a copy. So a second run with nothing
changed copies nothing. --no-times sets no times either way (a target file
of the same size that is not older then counts as a copy); --verify checks
each copied file against the server's digest, as for get and put.
--delete removes what the source lacks, only when the whole source was
listed. --dry-run prints one line per action (get, put, mkdir, delete, and
the path below the top, "." for the top itself) and sends no command that
changes anything. --exclude GLOB (repeatable) matches a name or a path
below the top; what it matches is neither copied nor deleted.
Names that are no plain file names ("..", holding / or \, a drive, control
characters) are refused with a note, and so are files on one side that are
folders or links on the other; the rest goes on. Local links are not
followed into folders (noted); with -R a link to a file is sent as that
file, and links on the server are left out. Exit status: that of the worst
failure of the run (1 when names were refused).

)";

// Gives the exit status of the worst failure among the files; throws
// Failure when the run cannot start at all.
int RunMirror(const MirrorOptions& mirror, const CommonOptions& options);

}  // namespace cli

#endif  // FTPBRIDGE_TOOLS_MIRRORCOMMAND_H_
