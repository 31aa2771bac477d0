// Machine-listing lines (MLSD, MLST) as servers send them, and lines that
// are not.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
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
  // "." and ".." are the folder and its parent whatever their type fact says.
  for (const char* line :
       {"type=cdir;modify=20240101000000; .", "type=pdir; ..", "TYPE=CDIR;perm=el; /pub",
        "type=dir; .", "type=dir; ..", "type=file;size=3; .", "type=file; ..", " .", "x=1; .."}) {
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
  // A name holding a NUL names nothing that could be asked for.
  for (const std::string& line : {std::string("type=file;size=1; a\0b", 22),
                                  std::string("type=file; \0", 12), std::string(" x\0", 3)}) {
    CFTPFileStatus status;
    EXPECT_EQ(CMlsdParser::ParseLine(status, line), CMlsdParser::Malformed) << line.size();
  }
}

// A size fact is digits only within 64 bits; a date must exist. Anything
// else leaves the entry without that fact, never with a wrong one.
TEST(MlsdParser, UnreadableSizesAndImpossibleDatesGiveNone) {
  const struct {
    const char* Facts;
    std::int64_t Size;  // -1: none
    std::int64_t Time;  // kNoTime: none
  } cases[] = {
      {"size=9223372036854775807;", std::numeric_limits<std::int64_t>::max(), kNoTime},
      {"size=9223372036854775808;", -1, kNoTime},
      {"size=1234567890123456789012345;", -1, kNoTime},
      {"size=+5;", -1, kNoTime},
      {"size=-5;", -1, kNoTime},
      {"size=0x1F;", -1, kNoTime},
      {"size=;", -1, kNoTime},
      {"modify=20240229120000;", -1, ftptest::Utc(2024, 2, 29, 12, 0, 0)},
      {"modify=20000229000000;", -1, ftptest::Utc(2000, 2, 29, 0, 0, 0)},
      {"modify=20230230120000;", -1, kNoTime},
      {"modify=20230229120000;", -1, kNoTime},
      {"modify=19000229120000;", -1, kNoTime},
      {"modify=20230431120000;", -1, kNoTime},
      {"modify=20231301120000;", -1, kNoTime},
      {"modify=20230101250000;", -1, kNoTime},
      {"modify=20230101236000;", -1, kNoTime},
      {"modify=20230101235961;", -1, kNoTime},
      {"modify=20230132000000;", -1, kNoTime},
  };
  for (const auto& c : cases) {
    const std::string line = std::string("type=file;") + c.Facts + " f";
    SCOPED_TRACE(line);
    CFTPFileStatus status;
    ASSERT_EQ(CMlsdParser::ParseLine(status, line), CMlsdParser::Entry);
    EXPECT_EQ(status.Size, c.Size);
    EXPECT_EQ(status.SizeKind == CFTPFileStatus::SizeInOctets, c.Size >= 0);
    if (c.Time == kNoTime) {
      EXPECT_EQ(status.TimeKind, CFTPFileStatus::TimeUnknown);
    } else {
      EXPECT_EQ(status.TimeKind, CFTPFileStatus::TimeExact);
      EXPECT_EQ(status.Time, c.Time);
    }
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
