// What mirror does, decided from two listings alone: the source tree, the
// target tree, and for each path in them the action that makes the target a
// copy of the source. Nothing here touches the network or the disk.
#ifndef FTPBRIDGE_TOOLS_MIRRORPLAN_H_
#define FTPBRIDGE_TOOLS_MIRRORPLAN_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli::mirror {

enum class Kind {
  File,
  Folder,
  // Left alone on this side: a link that is not followed, a device, ... The
  // plan neither copies it nor deletes what the other side has there.
  Untouchable,
};

// How far a modification time can be trusted.
enum class Precision {
  Exact,   // to the second, UTC (MLSD, MDTM, the local file system)
  Minute,  // a LIST line with hours and minutes
  Day,     // a LIST line with a year instead of the time
};

struct Entry {
  Kind Type = Kind::File;
  std::int64_t Size = -1;                // -1: not known
  std::optional<std::int64_t> Modified;  // seconds since 1970, UTC
  Precision TimePrecision = Precision::Exact;
};

// Entries by their path below the tree's top, "/" between elements ("a",
// "sub/b.txt"); the map's order puts every folder before what it holds.
using Tree = std::map<std::string, Entry>;

enum class Step {
  Transfer,      // copy the source file over (or to) the target's path
  MakeFolder,    // the source has a folder the target lacks
  Delete,        // a target file (or link) the source lacks (--delete)
  DeleteFolder,  // a target folder the source lacks, after what it holds
  Conflict,      // a file on one side, a folder on the other: left alone
};

struct Action {
  Step What;
  std::string Path;
  bool operator==(const Action&) const = default;
};

struct PlanOptions {
  bool Delete = false;
  // The source's whole listing succeeded; without it nothing is deleted.
  bool SourceComplete = true;
  // True when the target's time is set from the source's after a copy (the
  // local side): then a time that differs means a changed file. Otherwise a
  // target of the same size that is not older than the source matches.
  bool TargetTimeIsSet = true;
  std::vector<std::string> Excludes;
};

// Whether a target file already is a copy of the source file: same size,
// and the same time (or, where the times cannot be compared to the second or
// the target's time is not set from the source, not older). Without a time
// on either side the sizes decide alone.
bool SameFile(const Entry& source, const Entry& target, bool target_time_is_set);

// True when an --exclude pattern matches path's last element or the whole
// path.
bool IsExcluded(const std::vector<std::string>& excludes, std::string_view path);

// True when name can be one element of a path below the tree's top on
// either side: not empty, ".", "..", no "/" or "\", no control characters,
// no drive prefix ("C:"), and with windows_rules none of what Windows will
// not keep as a plain name (":", device names, trailing dots and blanks).
bool IsPlainName(std::string_view name, bool windows_rules);

// The actions in the order to take them: folders made before what goes in
// them, copies, then deletions with every folder's content before the
// folder. Paths under an excluded path, a conflict or an untouchable entry
// get no action.
std::vector<Action> PlanMirror(const Tree& source, const Tree& target, const PlanOptions& options);

// "get", "put", "mkdir", "delete": how --dry-run names a step.
const char* StepWord(Step step, bool upload);

}  // namespace cli::mirror

#endif  // FTPBRIDGE_TOOLS_MIRRORPLAN_H_
