// mirror's decisions from two listings, without a server: which pair of
// entries is a copy already, which action each path gets, in which order,
// and which names are refused.
#include <gtest/gtest.h>

#include "MirrorPlan.h"

namespace {

using cli::mirror::Action;
using cli::mirror::Entry;
using cli::mirror::Kind;
using cli::mirror::PlanMirror;
using cli::mirror::PlanOptions;
using cli::mirror::Precision;
using cli::mirror::SameFile;
using cli::mirror::Step;
using cli::mirror::Tree;

constexpr std::int64_t kNoon = 1700000000;

Entry File(std::int64_t size, std::optional<std::int64_t> time = kNoon,
           Precision precision = Precision::Exact) {
  Entry e;
  e.Size = size;
  e.Modified = time;
  e.TimePrecision = precision;
  return e;
}

Entry Folder() {
  Entry e;
  e.Type = Kind::Folder;
  return e;
}

Entry Untouchable() {
  Entry e;
  e.Type = Kind::Untouchable;
  return e;
}

TEST(MirrorPlan, WhichPairsAreCopiesAlready) {
  struct Case {
    const char* label;
    Entry source;
    Entry target;
    bool target_time_is_set;
    bool same;
  };
  const Case cases[] = {
      {"same size, same time", File(10), File(10), true, true},
      {"same size, a second apart", File(10), File(10, kNoon + 1), true, true},
      {"other size", File(10), File(11), true, false},
      {"size unknown on one side", File(-1), File(-1), true, false},
      {"target newer, times kept: changed", File(10), File(10, kNoon + 3600), true, false},
      {"target older, times kept", File(10), File(10, kNoon - 3600), true, false},
      {"target newer, times not kept: a copy", File(10), File(10, kNoon + 3600), false, true},
      {"target older, times not kept", File(10), File(10, kNoon - 5), false, false},
      {"no time on the target: sizes decide", File(10), File(10, std::nullopt), true, true},
      {"no time on the source: sizes decide", File(10, std::nullopt), File(10), true, true},
      {"LIST minutes: a little older is the same minute", File(10),
       File(10, kNoon - 50, Precision::Minute), true, true},
      {"LIST minutes: much older", File(10), File(10, kNoon - 600, Precision::Minute), true, false},
      {"LIST minutes: newer", File(10, kNoon, Precision::Minute), File(10, kNoon + 7200), true,
       true},
      {"LIST day: the same day", File(10), File(10, kNoon - 20000, Precision::Day), true, true},
      {"LIST day: days older", File(10), File(10, kNoon - 300000, Precision::Day), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SameFile(c.source, c.target, c.target_time_is_set), c.same);
  }
}

TEST(MirrorPlan, ActionForEachPairOfEntries) {
  struct Case {
    const char* label;
    Tree source;
    Tree target;
    bool remove;
    bool complete;
    std::vector<Action> plan;
  };
  const Case cases[] = {
      {"new file", {{"a", File(1)}}, {}, false, true, {{Step::Transfer, "a"}}},
      {"copy already", {{"a", File(1)}}, {{"a", File(1)}}, false, true, {}},
      {"changed file", {{"a", File(2)}}, {{"a", File(1)}}, false, true, {{Step::Transfer, "a"}}},
      {"new folder before its files",
       {{"d", Folder()}, {"d/x", File(1)}},
       {},
       false,
       true,
       {{Step::MakeFolder, "d"}, {Step::Transfer, "d/x"}}},
      {"folder there already", {{"d", Folder()}}, {{"d", Folder()}}, false, true, {}},
      {"extra target file kept without --delete", {}, {{"old", File(1)}}, false, true, {}},
      {"extra target tree deleted, content first",
       {{"keep", File(1)}},
       {{"keep", File(1)}, {"d", Folder()}, {"d/e", Folder()}, {"d/e/f", File(1)}, {"z", File(1)}},
       true,
       true,
       {{Step::Delete, "z"},
        {Step::Delete, "d/e/f"},
        {Step::DeleteFolder, "d/e"},
        {Step::DeleteFolder, "d"}}},
      {"nothing deleted after an incomplete source listing",
       {{"keep", File(1)}},
       {{"keep", File(1)}, {"old", File(1)}, {"d", Folder()}},
       true,
       false,
       {}},
      {"file against folder: conflict, the folder's content untouched",
       {{"x", File(1)}, {"y", Folder()}, {"y/in", File(1)}},
       {{"x", Folder()}, {"x/in", File(1)}, {"y", File(1)}},
       true,
       true,
       {{Step::Conflict, "x"}, {Step::Conflict, "y"}}},
      {"untouchable source entry: nothing copied or deleted below it",
       {{"link", Untouchable()}},
       {{"link", Folder()}, {"link/f", File(1)}},
       true,
       true,
       {}},
      {"untouchable target entry with a source file: conflict, never written through",
       {{"f", File(1)}},
       {{"f", Untouchable()}},
       false,
       true,
       {{Step::Conflict, "f"}}},
      {"untouchable target entry the source lacks is deleted (the link, not its target)",
       {},
       {{"link", Untouchable()}},
       true,
       true,
       {{Step::Delete, "link"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PlanOptions options;
    options.Delete = c.remove;
    options.SourceComplete = c.complete;
    EXPECT_EQ(PlanMirror(c.source, c.target, options), c.plan);
  }
}

TEST(MirrorPlan, ExcludedPathsAreNeitherCopiedNorDeleted) {
  const Tree source{{"a.tmp", File(1)},   {"b.txt", File(1)}, {"cache", Folder()},
                    {"cache/x", File(1)}, {"sub", Folder()},  {"sub/c.tmp", File(1)}};
  const Tree target{{"cache", Folder()},
                    {"cache/y", File(1)},
                    {"old.tmp", File(1)},
                    {"sub", Folder()},
                    {"sub/d.txt", File(1)}};
  PlanOptions options;
  options.Delete = true;
  options.Excludes = {"*.tmp", "cache"};
  const std::vector<Action> expected{{Step::Transfer, "b.txt"}, {Step::Delete, "sub/d.txt"}};
  EXPECT_EQ(PlanMirror(source, target, options), expected);
  // A pattern with a slash matches the path below the top.
  options.Excludes = {"sub/*"};
  const std::vector<Action> by_path{{Step::Transfer, "a.tmp"},
                                    {Step::Transfer, "b.txt"},
                                    {Step::Transfer, "cache/x"},
                                    {Step::Delete, "old.tmp"},
                                    {Step::Delete, "cache/y"}};
  EXPECT_EQ(PlanMirror(source, target, options), by_path);
}

TEST(MirrorPlan, PlainNames) {
  struct Case {
    const char* name;
    bool posix;
    bool windows;
  };
  const Case cases[] = {
      {"a.txt", true, true},
      {"with space \xC3\xBC", true, true},
      {".hidden", true, true},
      {"", false, false},
      {".", false, false},
      {"..", false, false},
      {"../victim.txt", false, false},
      {"a/b", false, false},
      {"/abs", false, false},
      {"sub\\..\\x", false, false},
      {"C:evil", false, false},
      {"line\nbreak", false, false},
      {"esc\x1b[2J", false, false},
      {"del\x7f", false, false},
      {"c1\xC2\x9B", false, false},
      {"ab:c", true, false},
      {"NUL.txt", true, false},
      {"trailing.", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cli::mirror::IsPlainName(c.name, false), c.posix);
    EXPECT_EQ(cli::mirror::IsPlainName(c.name, true), c.windows);
  }
}

}  // namespace
