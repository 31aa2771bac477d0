// ParseLine over each layout, with the clock at 15 June 2025 12:00 UTC.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "support/ListingClock.h"
#include "listing/ListingParser.h"

// Expected records name only the fields that differ from a fresh record.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace nsFTP {

// Every field, so a mismatch shows the whole record.
void PrintTo(const CFTPFileStatus& s, std::ostream* os) {
  *os << "{Name \"" << s.Name << "\" Path \"" << s.Path << "\" TryCwd " << s.TryCwd << " TryRetr "
      << s.TryRetr << " SizeKind " << s.SizeKind << " Size " << s.Size << " LinkCount "
      << s.LinkCount << " TimeKind " << s.TimeKind << " Time " << s.Time << " Attributes \""
      << s.Attributes << "\" Owner \"" << s.Owner << "\" Group \"" << s.Group
      << "\" LinkCountText \"" << s.LinkCountText << "\" IdKind " << s.IdKind << " Id \"" << s.Id
      << "\" ExtraFlag " << s.ExtraFlag << " ExtraNumber " << s.ExtraNumber << "}";
}

// Lets EXPECT_EQ compare whole records; it sits in the record's own namespace so that
// argument-dependent lookup finds it from inside gtest. It covers the same fields as PrintTo
// above. A field added to the record has to be added to both, or a wrong value in it would pass
// unnoticed or fail without being shown.
bool operator==(const CFTPFileStatus& a, const CFTPFileStatus& b) {
  return a.Name == b.Name && a.Path == b.Path && a.TryCwd == b.TryCwd && a.TryRetr == b.TryRetr &&
         a.SizeKind == b.SizeKind && a.Size == b.Size && a.LinkCount == b.LinkCount &&
         a.TimeKind == b.TimeKind && a.Time == b.Time && a.Attributes == b.Attributes &&
         a.Owner == b.Owner && a.Group == b.Group && a.LinkCountText == b.LinkCountText &&
         a.IdKind == b.IdKind && a.Id == b.Id && a.ExtraFlag == b.ExtraFlag &&
         a.ExtraNumber == b.ExtraNumber;
}

}  // namespace nsFTP

namespace {

using ftptest::Utc;
using nsFTP::CFTPFileStatus;
using nsFTP::CListingParser;

constexpr std::int32_t kOctets = CFTPFileStatus::SizeInOctets;
constexpr std::int32_t kUnknown = CFTPFileStatus::SizeUnknown;
// Expected for EPLF lines with an m fact, which carries whole seconds since 1970.
constexpr std::int32_t kExact = CFTPFileStatus::TimeExact;
// Expected wherever a line shows a clock time. Seconds are dropped even when the line has them:
// the VMS row at 23:59:59 expects 23:59 with this kind.
constexpr std::int32_t kToMinute = CFTPFileStatus::TimeToMinute;
// Expected when a UNIX-style line has a year in place of the clock time; the time is then midnight
// UTC of that day.
constexpr std::int32_t kToDay = CFTPFileStatus::TimeToDay;

// One line the parser must accept, with the complete record it must give. Expected is compared
// field by field, so whatever a row leaves out is still checked, against the value of a fresh
// record.
struct Accepted {
  const char* What;
  std::string Line;
  CFTPFileStatus Expected;
};

// Makes gtest show the row's description as the test parameter; without it gtest would fall back
// to dumping the bytes of the struct.
void PrintTo(const Accepted& c, std::ostream* os) { *os << c.What; }

// A regular file of a UNIX-style line with the usual columns.
CFTPFileStatus UnixFile(std::string name, std::int64_t size, std::int64_t time,
                        std::int32_t time_kind, std::string owner = "ann",
                        std::string group = "staff", std::string links = "1") {
  // Starts from a fresh record, so Path, TryCwd, the id fields and the extra columns keep their
  // defaults unless a row changes them through With.
  CFTPFileStatus s;
  s.Name = std::move(name);
  s.TryRetr = true;
  // The kind stays octets even when the size column can't be read; only Size tells, being -1 then,
  // as in the rows with a signed size or one beyond 64 bits.
  s.SizeKind = kOctets;
  s.Size = size;
  // Derived from the same text as LinkCountText, so the two can't disagree within a row: "3" gives
  // 3, and "folder" gives 0. It has to come before links is moved from below.
  s.LinkCount = CListingParser::ParseNumber(links);
  s.TimeKind = time_kind;
  s.Time = time;
  s.Attributes = "-rw-r--r--";
  s.Owner = std::move(owner);
  // Empty when the line has no group column. The vsftpd rows, whose group column is the number
  // 1001, expect it empty too, while the pure-ftpd rows keep "ftpuser".
  s.Group = std::move(group);
  s.LinkCountText = std::move(links);
  return s;
}

// Applies edit to its own copy of the record and returns that copy. This lets a table row be
// written as a single expression: the usual UNIX-style file plus the few fields in which the line
// differs from it.
template <typename Edit>
CFTPFileStatus With(CFTPFileStatus s, Edit edit) {
  edit(s);
  return s;
}

// The table behind both the per-line tests and the reused-record test. It is a function-local
// static, built on the first call, and handed out by reference. Rows are grouped by layout, and
// their order matters to the reused-record test, where each line is parsed into the record the
// previous one filled. VMS rows expect no size at all, although their lines have a number column
// after the name.
const std::vector<Accepted>& AcceptedLines() {
  // Dates without a year are resolved against noon on 15 June 2025. "Mar 3 10:15" has already
  // passed in 2025 and stays there. "Dec 22 16:08" would lie half a year ahead, so it goes to
  // 2024, some 175 days back. The expected times spell the year out through Utc and so don't
  // depend on the guess being tested.
  static const std::vector<Accepted> cases = {
      // --- EPLF -----------------------------------------------------------
      {"eplf file with every fact",
       "+i27.1041,m1000000000,r,s1234,\tnotes.txt",
       {.Name = "notes.txt",
        .TryRetr = true,
        .SizeKind = kOctets,
        .Size = 1234,
        .TimeKind = kExact,
        .Time = 1000000000,
        .IdKind = CFTPFileStatus::IdUnique,
        .Id = "27.1041"}},
      {"eplf directory without size",
       "+/,m1000000000,\tdocs",
       {.Name = "docs", .TryCwd = true, .TimeKind = kExact, .Time = 1000000000}},
      {"eplf fact without comma is ignored", "+/\tx", {.Name = "x"}},
      {"eplf size of 3 GiB",
       "+s3221225472,r,\tbig.iso",
       {.Name = "big.iso", .TryRetr = true, .SizeKind = kOctets, .Size = 3221225472}},
      {"eplf time is unsigned 32-bit, bad size is -1, spaces kept in name",
       "+m4294967295,s12x,\tmy  file ",
       {.Name = "my  file ",
        .SizeKind = kOctets,
        .Size = -1,
        .TimeKind = kExact,
        .Time = 4294967295}},
      {"eplf empty and unknown facts, empty name", "+,,q1,r,\t", {.TryRetr = true}},

      // --- UNIX-style -------------------------------------------------------
      {"common eight-column form", "-rw-r--r-- 1 ann staff 2048 Mar 3 10:15 a.txt",
       UnixFile("a.txt", 2048, Utc(2025, 3, 3, 10, 15), kToMinute)},
      {"ten-column form", "-rw-r--r-- 1 ann staff 2048 Mar 3 10:15 0 9 a.txt",
       With(UnixFile("a.txt", 2048, Utc(2025, 3, 3, 10, 15), kToMinute),
            [](auto& s) { s.ExtraNumber = 9; })},
      {"date 349 days back keeps last year", "-rw-r--r-- 1 ann staff 2048 Jul 1 10:15 0 9 a.txt",
       With(UnixFile("a.txt", 2048, Utc(2024, 7, 1, 10, 15), kToMinute),
            [](auto& s) { s.ExtraNumber = 9; })},
      {"date five days ahead gets this year", "-rw-r--r-- 1 ann staff 2048 Jun 20 10:15 0 9 a.txt",
       With(UnixFile("a.txt", 2048, Utc(2025, 6, 20, 10, 15), kToMinute),
            [](auto& s) { s.ExtraNumber = 9; })},
      {"directory with year and flag", "drwxr-xr-x 3 ann staff 512 Dec 24 2019 1 4 src",
       With(UnixFile("src", 512, Utc(2019, 12, 24), kToDay, "ann", "staff", "3"),
            [](auto& s) {
              // A directory can be entered but not retrieved, so both flags change from what
              // UnixFile sets.
              s.TryCwd = true;
              s.TryRetr = false;
              s.Attributes = "drwxr-xr-x";
              // The two columns between date and name, "1 4" here, give the flag and the number in
              // that order. In the rows with "0 9" the flag keeps its default and only the number
              // is set.
              s.ExtraFlag = true;
              s.ExtraNumber = 4;
            })},
      {"group column missing, month in capitals", "-rw-r--r-- 1 ann 2048 MAR 3 2020 0 9 f",
       With(UnixFile("f", 2048, Utc(2020, 3, 3), kToDay, "ann", ""),
            [](auto& s) { s.ExtraNumber = 9; })},
      {"symbolic link loses its target", "lrwxrwxrwx 1 ann staff 9 Mar 3 10:15 0 0 cur -> lib/cur",
       With(UnixFile("cur", 9, Utc(2025, 3, 3, 10, 15), kToMinute),
            [](auto& s) {
              // A link may lead to a directory or to a file, and the line doesn't say which. Both
              // flags are therefore expected: TryRetr stays true from UnixFile and TryCwd is
              // added.
              s.TryCwd = true;
              s.Attributes = "lrwxrwxrwx";
            })},
      {"arrow kept in a name that is no link", "-rw-r--r-- 1 ann staff 1 Mar 3 10:15 x -> y",
       UnixFile("x -> y", 1, Utc(2025, 3, 3, 10, 15), kToMinute)},
      {"folder in the link column means no owner", "drwxrwxr-x folder 5 May 10 2001 0 0 pics",
       With(UnixFile("pics", 5, Utc(2001, 5, 10), kToDay, "", "", "folder"),
            [](auto& s) {
              // The word "folder" takes the place of the link count and is kept as LinkCountText,
              // with a count of 0. The 5 after it is the size, so neither owner nor group is left
              // to read.
              s.TryCwd = true;
              s.TryRetr = false;
              s.Attributes = "drwxrwxr-x";
            })},
      {"second space before the name belongs to it",
       "-rw-r--r-- 1 ann staff 2048 Mar 3 10:15 0 9  a.txt",
       With(UnixFile(" a.txt", 2048, Utc(2025, 3, 3, 10, 15), kToMinute),
            [](auto& s) { s.ExtraNumber = 9; })},
      {"name of three words", "-rw-r--r-- 1 ann staff 2048 Mar 3 10:15 My Holiday Photos.zip",
       UnixFile("My Holiday Photos.zip", 2048, Utc(2025, 3, 3, 10, 15), kToMinute)},
      {"one number column before the name is part of the name",
       "-rw-r--r-- 1 ann staff 2048 Mar 3 2020 2021 report.txt",
       UnixFile("2021 report.txt", 2048, Utc(2020, 3, 3), kToDay)},
      {"a number and a word before the name are part of the name",
       "-rw-r--r-- 1 ann staff 2048 Mar 3 10:15 0 My file.txt",
       UnixFile("0 My file.txt", 2048, Utc(2025, 3, 3, 10, 15), kToMinute)},
      {"two numbers with no name after them are the name",
       "-rw-r--r-- 1 ann staff 2048 Mar 3 10:15 0 9 ",
       UnixFile("0 9 ", 2048, Utc(2025, 3, 3, 10, 15), kToMinute)},
      {"name starting with two numbers reads as the ten-column form",
       "-rw-r--r-- 1 ann staff 2048 Mar 3 10:15 1 2 3.txt",
       With(UnixFile("3.txt", 2048, Utc(2025, 3, 3, 10, 15), kToMinute),
            [](auto& s) {
              // Here the file may really be called "1 2 3.txt", but the line can't be told from
              // one with the two extra columns. The first number sets the flag, the second becomes
              // ExtraNumber and only "3.txt" remains as the name.
              s.ExtraFlag = true;
              s.ExtraNumber = 2;
            })},
      {"one-digit hour", "-rw-r--r-- 1 ann staff 7 Jun 1 9:05 x",
       UnixFile("x", 7, Utc(2025, 6, 1, 9, 5), kToMinute)},
      {"size beyond 64 bits is no size",
       "-rw-r--r-- 1 ann staff 99999999999999999999 Mar 3 2020 huge",
       UnixFile("huge", -1, Utc(2020, 3, 3), kToDay)},
      {"signed size is no size", "-rw-r--r-- 1 ann staff +2048 Mar 3 2020 signed",
       UnixFile("signed", -1, Utc(2020, 3, 3), kToDay)},
      {"largest 64-bit size", "-rw-r--r-- 1 ann staff 9223372036854775807 Mar 3 2020 big",
       UnixFile("big", std::numeric_limits<std::int64_t>::max(), Utc(2020, 3, 3), kToDay)},
      {"device: the last number before the month is the size",
       "brw-rw---- 1 root disk 8, 0 Mar 3 10:15 sda",
       With(UnixFile("sda", 0, Utc(2025, 3, 3, 10, 15), kToMinute, "root", "disk"),
            [](auto& s) {
              // The type letter b is neither file nor directory, so neither flag is set. Of the
              // pair "8, 0" only the 0 next to the month is taken as the size.
              s.TryRetr = false;
              s.Attributes = "brw-rw----";
            })},
      {"netware line loses the three spaces before its name",
       "d [R----F--] supervisor            512       Jan 16 18:53    login",
       With(UnixFile("login", 512, Utc(2025, 1, 16, 18, 53), kToMinute, "supervisor", "",
                     "[R----F--]"),
            [](auto& s) {
              // The first column is the bare letter d, which still marks a directory. The
              // bracketed rights fall into the link column and end up in LinkCountText, and the
              // single name after them is the owner, with no group.
              s.TryCwd = true;
              s.TryRetr = false;
              s.Attributes = "d";
            })},

      // Real lines, as the servers sent them (owner and group columns as each
      // server shows them).
      {"vsftpd file with year", "-rw-r--r--    1 1001     1001            6 Jan 02  2020 plain.txt",
       UnixFile("plain.txt", 6, Utc(2020, 1, 2), kToDay, "1001", "")},
      {"vsftpd 3 GiB file",
       "-rw-r--r--    1 1001     1001     3221225472 Dec 22 16:08 sparse3g.bin",
       UnixFile("sparse3g.bin", 3221225472, Utc(2024, 12, 22, 16, 8), kToMinute, "1001", "")},
      {"vsftpd name with spaces",
       "-rw-r--r--    1 1001     1001            2 Dec 01 09:05 My Holiday Photos.zip",
       UnixFile("My Holiday Photos.zip", 2, Utc(2024, 12, 1, 9, 5), kToMinute, "1001", "")},
      {"proftpd link", "lrwxrwxrwx   1 ftpuser  ftpuser         9 Dec 22 16:08 link -> plain.txt",
       With(UnixFile("link", 9, Utc(2024, 12, 22, 16, 8), kToMinute, "ftpuser", "ftpuser"),
            [](auto& s) {
              // As with the ten-column link above, both flags are set and the name ends before the
              // arrow, here with no extra columns between date and name.
              s.TryCwd = true;
              s.Attributes = "lrwxrwxrwx";
            })},
      {"proftpd space-padded day",
       "-rw-r--r--   1 ftpuser  ftpuser         6 Jan  2  2020 plain.txt",
       UnixFile("plain.txt", 6, Utc(2020, 1, 2), kToDay, "ftpuser", "ftpuser")},
      {"proftpd directory", "drwxr-xr-x   2 ftpuser  ftpuser      4096 Dec 22 16:08 sub",
       With(UnixFile("sub", 4096, Utc(2024, 12, 22, 16, 8), kToMinute, "ftpuser", "ftpuser", "2"),
            [](auto& s) {
              s.TryCwd = true;
              s.TryRetr = false;
              s.Attributes = "drwxr-xr-x";
            })},
      {"pure-ftpd UTF-8 name",
       "-rw-r--r--    1 1001       ftpuser             2 Dec 22 16:08 na\xc3\xafve caf\xc3\xa9.txt",
       UnixFile("na\xc3\xafve caf\xc3\xa9.txt", 2, Utc(2024, 12, 22, 16, 8), kToMinute, "1001",
                "ftpuser")},
      {"pure-ftpd 3 GiB file",
       "-rw-r--r--    1 1001       ftpuser    3221225472 Dec 22 16:08 sparse3g.bin",
       UnixFile("sparse3g.bin", 3221225472, Utc(2024, 12, 22, 16, 8), kToMinute, "1001",
                "ftpuser")},
      {"pyftpdlib zero-padded day",
       "-rw-r--r--   1 ftpuser  ftpuser         2 Dec 01 09:05 My Holiday Photos.zip",
       UnixFile("My Holiday Photos.zip", 2, Utc(2024, 12, 1, 9, 5), kToMinute, "ftpuser",
                "ftpuser")},

      // --- VMS-style --------------------------------------------------------
      {"vms directory",
       "DATA.DIR;1 2 5-NOV-2003 08:40 [OWNER] (RWE,RWE,RE,RE)",
       {.Name = "DATA", .TryCwd = true, .TimeKind = kToMinute, .Time = Utc(2003, 11, 5, 8, 40)}},
      {"vms file with seconds",
       "REPORT.TXT;3 14/16 17-FEB-2010 23:59:59 [X,Y] (RWED,RWED,,)",
       {.Name = "REPORT.TXT",
        .TryRetr = true,
        .TimeKind = kToMinute,
        .Time = Utc(2010, 2, 17, 23, 59)}},
      {"vms .dir in small letters is a file",
       "notes.dir;1 2 5-NOV-2003 08:40 [OWNER] (RWE,RWE,RE,RE)",
       {.Name = "notes.dir",
        .TryRetr = true,
        .TimeKind = kToMinute,
        .Time = Utc(2003, 11, 5, 8, 40)}},
      {"vms name that is only .DIR",
       ".DIR;1 2 5-NOV-2003 08:40 x",
       {.Name = ".DIR", .TryRetr = true, .TimeKind = kToMinute, .Time = Utc(2003, 11, 5, 8, 40)}},

      // --- MS-DOS-style, as IIS sends it --------------------------------------
      {"dos directory in the afternoon",
       "03-15-24 09:05PM <DIR> build",
       {.Name = "build", .TryCwd = true, .TimeKind = kToMinute, .Time = Utc(2024, 3, 15, 21, 5)}},
      {"dos 12:30AM is half past midnight",
       "07-01-98 12:30AM 77 old.log",
       {.Name = "old.log",
        .TryRetr = true,
        .SizeKind = kOctets,
        .Size = 77,
        .TimeKind = kToMinute,
        .Time = Utc(1998, 7, 1, 0, 30)}},
      {"dos 12:30PM is half past noon",
       "07-01-98 12:30PM 77 old.log",
       {.Name = "old.log",
        .TryRetr = true,
        .SizeKind = kOctets,
        .Size = 77,
        .TimeKind = kToMinute,
        .Time = Utc(1998, 7, 1, 12, 30)}},
      {"iis directory",
       "12-22-24  04:08PM       <DIR>          sub",
       {.Name = "sub", .TryCwd = true, .TimeKind = kToMinute, .Time = Utc(2024, 12, 22, 16, 8)}},
      {"iis 3 GiB file",
       "12-22-24  04:08PM           3221225472 sparse3g.bin",
       {.Name = "sparse3g.bin",
        .TryRetr = true,
        .SizeKind = kOctets,
        .Size = 3221225472,
        .TimeKind = kToMinute,
        .Time = Utc(2024, 12, 22, 16, 8)}},
      {"iis four-digit year, name with spaces",
       "01-02-2020  10:00AM                    6 My Holiday Photos.zip",
       {.Name = "My Holiday Photos.zip",
        .TryRetr = true,
        .SizeKind = kOctets,
        .Size = 6,
        .TimeKind = kToMinute,
        .Time = Utc(2020, 1, 2, 10, 0)}},
      {"dos year 49 is 2049, bad size is -1",
       "01-02-49 10:00AM 6k x",
       {.Name = "x",
        .TryRetr = true,
        .SizeKind = kOctets,
        .Size = -1,
        .TimeKind = kToMinute,
        .Time = Utc(2049, 1, 2, 10, 0)}},
      {"dos year 50 is 1950",
       "01-02-50 10:00AM 6 x",
       {.Name = "x",
        .TryRetr = true,
        .SizeKind = kOctets,
        .Size = 6,
        .TimeKind = kToMinute,
        .Time = Utc(1950, 1, 2, 10, 0)}},
  };
  return cases;
}

// Runs each row as a test of its own, so one bad line doesn't hide the others.
class AcceptedLine : public testing::TestWithParam<Accepted> {
 protected:
  // Constructed before the test body, so the clock is already fixed when the parser guesses a
  // year. Otherwise rows such as "Mar 3 10:15" would pass or fail depending on the day the tests
  // run.
  ftptest::FixedListingClock Clock{ftptest::ExampleNow()};
};

// A new parser for every row matters because a parser keeps the current year from its first guess
// on. The ASSERT stops a refused line here, before its record is compared.
TEST_P(AcceptedLine, GivesTheRecord) {
  CListingParser parser;
  CFTPFileStatus status;
  ASSERT_TRUE(parser.ParseLine(status, GetParam().Line));
  EXPECT_EQ(status, GetParam().Expected);
}

// Makes one test per row, numbered by position in the table, so inserting a row shifts the numbers
// of those after it. A failure is better found by its description.
INSTANTIATE_TEST_SUITE_P(Layouts, AcceptedLine, testing::ValuesIn(AcceptedLines()));

// One record through every line in turn: nothing of a line may stay behind
// for the next.
TEST(ListingParser, ReusedRecordCarriesNothingOver) {
  ftptest::FixedListingClock clock(ftptest::ExampleNow());
  CListingParser parser;
  // Declared outside the loop on purpose. The first EPLF row sets Id to "27.1041" and a size of
  // 1234; the second line has neither, so both must be back at their defaults after it is parsed.
  CFTPFileStatus status;
  const auto& cases = AcceptedLines();
  for (const Accepted& c : cases) {
    // Stops the whole run at the first refused line, since later rows would then start from a
    // record this test says nothing about.
    ASSERT_TRUE(parser.ParseLine(status, c.Line)) << c.What;
    EXPECT_EQ(status, c.Expected) << c.What;
  }
}

TEST(ListingParser, RejectsLines) {
  ftptest::FixedListingClock clock(ftptest::ExampleNow());
  // Most of these are near misses of accepted lines, so each pins one condition. A time of "3:2"
  // is refused while "9:05" in the table passes. "data.dir;1" fails because its first letter d
  // sends it to the UNIX-style reader, while "notes.dir;1" and "DATA.DIR;1" are read as VMS.
  const std::vector<std::string> lines = {
      "",
      "x",
      "total 12",
      "hello world",
      "+r,s5,",                                                 // EPLF without TAB
      "-rw-r--r-- 1 ann staff 2048 Mar 3 3:2 0 9 a.txt",        // three-character time
      "-rw-r--r-- 1 ann staff 2048 Mar 3 10:15",                // no name
      "-rw-r--r-- 1 ann staff 2048 Mar 3 10:15 ",               // empty name
      "-rw-r--r-- 1 ann staff 2048 Mar 3",                      // ends at the day
      "-rw-r--r-- 1 ann staff 2048 a.txt",                      // no month
      "data.dir;1 2 5-NOV-2003 08:40 [OWNER] (RWE,RWE,RE,RE)",  // taken for UNIX-style
      "FOO.TXT;1 2 5-NOV-2003 08:40",                           // ends after the minutes
      "FOO.TXT;1 2 5-XYZ-2003 08:40 [O] (R)",                   // no month
      "FOO.TXT;1",                                              // no columns
      "07-01-98 12:30AM 77 ",                                   // no name
      "07-01-98 12:30AM <DIR>",                                 // no name
      "07-01-98 12:30AM",                                       // ends at the marker
      "07-01-98 12:30",                                         // no AM or PM
      "07-01-98",                                               // date alone
  };
  CListingParser parser;
  for (const std::string& line : lines) {
    // A fresh record for each line; only the return value is checked, so this test fixes nothing
    // about what a refused line leaves in the record.
    CFTPFileStatus status;
    // The quotes make trailing spaces visible, which is all that separates the "no name" row from
    // the "empty name" row.
    EXPECT_FALSE(parser.ParseLine(status, line)) << '"' << line << '"';
  }
}

// Bytes that are no text: the line is a byte string, NUL included.
TEST(ListingParser, KeepsBytesOfTheName) {
  ftptest::FixedListingClock clock(ftptest::ExampleNow());
  // The explicit length of 4 is needed: built from the literal alone, the string would end at the
  // NUL and hold just "a". The last byte, 0xff, can't occur in valid UTF-8.
  const std::string name("a\0b\xff", 4);
  CListingParser parser;
  CFTPFileStatus status;
  // Appending a std::string copies by length, so the NUL reaches the parser as part of the line.
  ASSERT_TRUE(parser.ParseLine(status, "-rw-r--r-- 1 a b 1 Mar 3 10:15 " + name));
  EXPECT_EQ(status.Name, name);
  // The same name through EPLF, where it is everything after the TAB instead of what follows the
  // date columns.
  ASSERT_TRUE(parser.ParseLine(status, "+r,\t" + name));
  EXPECT_EQ(status.Name, name);
}

}  // namespace
