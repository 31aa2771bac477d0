/*
 * Turns two listings into an ordered list of steps. PlanMirror lays both trees over each other
 * path by path, skips what is excluded or blocked, and sorts the rest into four lists, joined at
 * the end so that the steps can be taken one after the other. SameFile decides whether a file on
 * both sides is copied again. IsPlainName stands apart: it tests names before they enter a tree.
 */
#include "MirrorPlan.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

#include "Names.h"

namespace cli::mirror {

namespace {

// How many seconds a listed time may lie before the real one, because the listing cuts off what it
// does not show: 10:30:45 given to the minute reads 10:30:00.
std::int64_t SlackOf(Precision precision) {
  switch (precision) {
    case Precision::Exact: return 0;
    case Precision::Minute: return 60;
    case Precision::Day: return 24 * 60 * 60;
  }
  return 0;
}

std::string_view LastElement(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool SameFile(const Entry& source, const Entry& target, bool target_time_is_set) {
  // An unknown size (-1) matches nothing, not even another -1, so such a file is copied again.
  if (source.Size < 0 || target.Size < 0 || source.Size != target.Size) return false;
  if (!source.Modified || !target.Modified) return true;
  const std::int64_t s = *source.Modified;
  const std::int64_t t = *target.Modified;
  const bool exact =
      source.TimePrecision == Precision::Exact && target.TimePrecision == Precision::Exact;
  // A second either way: some file systems keep times in steps of two.
  if (exact && target_time_is_set) return t >= s - 1 && t <= s + 1;
  // The coarser side sets the slack. With an exact source at 1045 and a target listed to the
  // minute as 1020, slack is 61 and 1020 >= 984 matches; a target at 960 does not. A newer target
  // passes whatever the distance.
  const std::int64_t slack =
      std::max(SlackOf(source.TimePrecision), SlackOf(target.TimePrecision)) + 1;
  return t >= s - slack;
}

bool IsExcluded(const std::vector<std::string>& excludes, std::string_view path) {
  const std::string_view last = LastElement(path);
  return std::any_of(excludes.begin(), excludes.end(), [&](const std::string& pattern) {
    return GlobMatch(pattern, last) || GlobMatch(pattern, path);
  });
}

bool IsPlainName(std::string_view name, bool windows_rules) {
  if (name.empty() || name == "." || name == "..") return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Unsigned, since bytes from 0x80 up would be negative in a signed char and fall under 0x20,
    // refusing UTF-8 names.
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    // C1 controls, U+0080 to U+009F, in UTF-8.
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      return false;
    }
  }
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
    return false;
  }
  // Windows drops trailing dots and blanks: "a." would be "a".
  if (windows_rules && (name.back() == '.' || name.back() == ' ')) return false;
  return LocalNameFor(name, windows_rules).has_value();
}

std::vector<Action> PlanMirror(const Tree& source, const Tree& target, const PlanOptions& options) {
  // first is the source's entry, second the target's; null means that side lacks the path, and at
  // least one is set. The pointers reach into the two trees.
  std::map<std::string, std::pair<const Entry*, const Entry*>> paths;
  for (const auto& [path, entry] : source) paths[path].first = &entry;
  for (const auto& [path, entry] : target) paths[path].second = &entry;

  // Paths whose whole subtree is left alone.
  std::set<std::string, std::less<>> blocked;
  // Looks at the parents only: "a/b/c" tests "a/b", then "a". One pass is enough because a parent
  // sorts before its content and so is already in blocked.
  auto is_blocked = [&](std::string_view path) {
    for (std::size_t slash = path.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
      if (blocked.count(path.substr(0, slash)) != 0) return true;
    }
    return false;
  };

  std::vector<Action> makes, conflicts, copies, deletes;
  // A source folder that could not be read makes its files look gone; deleting then would remove
  // good copies.
  const bool may_delete = options.Delete && options.SourceComplete;
  for (const auto& [path, pair] : paths) {
    const auto [s, t] = pair;
    if (is_blocked(path)) continue;
    if (IsExcluded(options.Excludes, path) || (s != nullptr && s->Type == Kind::Untouchable)) {
      blocked.insert(path);
      continue;
    }
    if (s == nullptr) {
      if (may_delete) {
        deletes.push_back({t->Type == Kind::Folder ? Step::DeleteFolder : Step::Delete, path});
      }
      continue;
    }
    if (t == nullptr) {
      if (s->Type == Kind::Folder) {
        makes.push_back({Step::MakeFolder, path});
      } else {
        copies.push_back({Step::Transfer, path});
      }
      continue;
    }
    // An Untouchable target lands here too: a source file where the target has a link becomes a
    // conflict and is not written through.
    if (s->Type != t->Type) {
      conflicts.push_back({Step::Conflict, path});
      blocked.insert(path);
      continue;
    }
    if (s->Type == Kind::File && !SameFile(*s, *t, options.TargetTimeIsSet)) {
      copies.push_back({Step::Transfer, path});
    }
  }

  std::vector<Action> plan = std::move(makes);
  plan.insert(plan.end(), conflicts.begin(), conflicts.end());
  plan.insert(plan.end(), copies.begin(), copies.end());
  // The map's order has folders before their content: deletions go the
  // other way round.
  plan.insert(plan.end(), deletes.rbegin(), deletes.rend());
  return plan;
}

const char* StepWord(Step step, bool upload) {
  switch (step) {
    case Step::Transfer: return upload ? "put" : "get";
    case Step::MakeFolder: return "mkdir";
    case Step::Delete:
    case Step::DeleteFolder: return "delete";
    case Step::Conflict: return "conflict";
  }
  return "";
}

}  // namespace cli::mirror
