// Machine-listing lines (MLSD, MLST) as servers send them, and lines that
// are not.
#include <gtest/gtest.h>

#include <string>

#include "listing/MlsdParser.h"
#include "support/ListingClock.h"

namespace {

using nsFTP::CFTPFileStatus;
using nsFTP::CMlsdParser;

constexpr std::int64_t kNoTime = -1;

TEST(MlsdParser, EntriesAndTheirFacts) {
  const struct {
    const char* Line;
    std::string Name;
    std::int32_t Kind;
    std::int64_t Size;  // -1: no size fact
    std::int64_t Time;  // kNoTime: no modify fact
    std::string Permissions;
    std::string Unique;
  } cases[] = {
      {"type=file;size=3221225472;modify=20240229235960;perm=adfrw;unique=801g4804; big.iso",
       "big.iso", CFTPFileStatus::KindFile, 3221225472, ftptest::Utc(2024, 2, 29, 23, 59, 60),
       "adfrw", "801g4804"},
      // Fact names in any case, fractions of a second ignored.
      {"Type=dir;Modify=19991231235959.123;Perm=flcdmpe; docs", "docs", CFTPFileStatus::KindFolder,
       -1, ftptest::Utc(1999, 12, 31, 23, 59, 59), "flcdmpe", ""},
      // UNIX.mode wins over perm, rendered as ls shows it.
      {"type=file;size=0;perm=r;UNIX.mode=0644;UNIX.uid=0; a", "a", CFTPFileStatus::KindFile, 0,
       kNoTime, "rw-r--r--", ""},
      {"type=file;UNIX.mode=4755; suid", "suid", CFTPFileStatus::KindFile, -1, kNoTime, "rwsr-xr-x",
       ""},
      {"type=dir;UNIX.mode=1777; tmp", "tmp", CFTPFileStatus::KindFolder, -1, kNoTime, "rwxrwxrwt",
       ""},
      {"type=file;UNIX.mode=2640; sgid", "sgid", CFTPFileStatus::KindFile, -1, kNoTime, "rw-r-S---",
       ""},
      // Links as proftpd and pure-ftpd report them.
      {"type=OS.unix=slink:/etc/passwd;size=11; link", "link", CFTPFileStatus::KindLink, 11,
       kNoTime, "", ""},
      {"type=OS.unix=symlink; other-link", "other-link", CFTPFileStatus::KindLink, -1, kNoTime, "",
       ""},
      {"type=OS.unix=chr-13/29; tty", "tty", CFTPFileStatus::KindOther, -1, kNoTime, "", ""},
      // pure-ftpd sizes folders with sizd.
      {"type=dir;sizd=4096; d", "d", CFTPFileStatus::KindFolder, 4096, kNoTime, "", ""},
      // Names keep their spaces, ';', '=' and UTF-8 bytes; one space ends the facts.
      {"type=file;size=1;  two leading spaces", " two leading spaces", CFTPFileStatus::KindFile, 1,
       kNoTime, "", ""},
      {"type=file;size=1; a;b=c d.txt", "a;b=c d.txt", CFTPFileStatus::KindFile, 1, kNoTime, "",
       ""},
      {"type=file; \xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.txt",
       "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.txt", CFTPFileStatus::KindFile, -1, kNoTime, "",
       ""},
      // Unknown facts and values that cannot be read are passed over.
      {"x.future=1;type=file;size=12a;modify=20241301000000;media-type=text/plain; f", "f",
       CFTPFileStatus::KindFile, -1, kNoTime, "", ""},
      // No facts at all (RFC 3659 allows it): just the name.
      {" bare", "bare", CFTPFileStatus::KindOther, -1, kNoTime, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Line);
    CFTPFileStatus status;
    ASSERT_EQ(CMlsdParser::ParseLine(status, c.Line), CMlsdParser::Entry);
    EXPECT_EQ(status.Name, c.Name);
    EXPECT_EQ(status.Kind, c.Kind);
    EXPECT_EQ(status.Size, c.Size);
    EXPECT_EQ(status.SizeKind == CFTPFileStatus::SizeInOctets, c.Size >= 0);
    if (c.Time == kNoTime) {
      EXPECT_EQ(status.TimeKind, CFTPFileStatus::TimeUnknown);
    } else {
      EXPECT_EQ(status.TimeKind, CFTPFileStatus::TimeExact);
      EXPECT_EQ(status.Time, c.Time);
    }
    EXPECT_EQ(status.Permissions, c.Permissions);
    EXPECT_EQ(status.Id, c.Unique);
  }
}

TEST(MlsdParser, TheFolderItselfAndItsParentAreSkipped) {
  for (const char* line :
       {"type=cdir;modify=20240101000000; .", "type=pdir; ..", "TYPE=CDIR;perm=el; /pub"}) {
    SCOPED_TRACE(line);
    CFTPFileStatus status;
    EXPECT_EQ(CMlsdParser::ParseLine(status, line), CMlsdParser::Skipped);
  }
}

TEST(MlsdParser, MalformedLinesAreRejected) {
  for (const char* line : {
           "",                                      // nothing
           "type=file;size=1;",                     // facts without a name
           "type=file;size=1; ",                    // the space but no name
           "type=file;size=1 name",                 // the last fact lacks its ';'
           "type=file;size; name",                  // a fact without '='
           "type=file;=1; name",                    // a fact without a name
           "-rw-r--r-- 1 a b 6 Jan 02 2020 x.txt",  // a LIST line
       }) {
    SCOPED_TRACE(line);
    CFTPFileStatus status;
    EXPECT_EQ(CMlsdParser::ParseLine(status, line), CMlsdParser::Malformed);
  }
}

TEST(MlsdParser, TimesAreCheckedFieldByField) {
  std::int64_t seconds = 0;
  EXPECT_TRUE(CMlsdParser::ParseTime("19700101000000", seconds));
  EXPECT_EQ(seconds, 0);
  EXPECT_TRUE(CMlsdParser::ParseTime("20380119031408.5", seconds));
  EXPECT_EQ(seconds, std::int64_t{1} << 31);
  for (const char* bad : {"2024010100000", "202401010000000", "20240001000000", "20240100000000",
                          "20240101240000", "20240101006000", "2024-1-1000000", "20240101000000.",
                          "20240101000000.x", "+2024010100000"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(CMlsdParser::ParseTime(bad, seconds));
  }
}

}  // namespace
