#include "Netrc.h"

#include <gtest/gtest.h>

namespace {

struct NetrcCase {
  const char* name;
  const char* text;
  const char* host;
  std::optional<std::string> login;  // the login asked for
  bool found;
  std::optional<std::string> want_login;
  std::optional<std::string> want_password;
};

void PrintTo(const NetrcCase& c, std::ostream* os) { *os << c.name; }

class NetrcLookup : public testing::TestWithParam<NetrcCase> {};

TEST_P(NetrcLookup, FindsTheRightEntry) {
  const NetrcCase& c = GetParam();
  auto entry = cli::FindNetrcEntry(c.text, c.host, c.login);
  ASSERT_EQ(entry.has_value(), c.found);
  if (!entry) return;
  EXPECT_EQ(entry->Login, c.want_login);
  EXPECT_EQ(entry->Password, c.want_password);
}

INSTANTIATE_TEST_SUITE_P(
    Netrc, NetrcLookup,
    testing::Values(
        NetrcCase{"OneLine", "machine h login u password p", "h", std::nullopt, true, "u", "p"},
        NetrcCase{"HostLetterCaseIgnored", "machine Files.Example login u password p",
                  "files.example", std::nullopt, true, "u", "p"},
        NetrcCase{"SpreadOverLinesAndTabs", "machine h\n\tlogin u\n\tpassword p\n", "h",
                  std::nullopt, true, "u", "p"},
        NetrcCase{"FirstMachineEntryWins",
                  "machine h login a password 1\nmachine h login b password 2", "h", std::nullopt,
                  true, "a", "1"},
        NetrcCase{"OtherLoginPassedOver",
                  "machine h login a password 1\nmachine h login b password 2", "h", "b", true, "b",
                  "2"},
        NetrcCase{"EntryWithoutLoginFitsAnyLogin", "machine h password p", "h", "z", true,
                  std::nullopt, "p"},
        NetrcCase{"DefaultWhenNoMachineFits",
                  "machine other login a password 1\ndefault login d password 2", "h", std::nullopt,
                  true, "d", "2"},
        NetrcCase{"MachineBeatsAnEarlierDefault",
                  "default login d password 2\nmachine h login a password 1", "h", std::nullopt,
                  true, "a", "1"},
        NetrcCase{"NoEntry", "machine other login a password 1", "h", std::nullopt, false,
                  std::nullopt, std::nullopt},
        NetrcCase{"QuotedTokens", "machine h login \"my user\" password \"p \\\"q\\\" r\"", "h",
                  std::nullopt, true, "my user", "p \"q\" r"},
        // A macro body can hold anything, including what looks like entries.
        NetrcCase{"MacroBodySkipped",
                  "macdef init\nmachine h login evil password x\n\nmachine h login u password p",
                  "h", std::nullopt, true, "u", "p"},
        // Comment lines may hold what looks like entries, and words after
        // them are read again on the next line.
        NetrcCase{"CommentLinesSkipped",
                  "# machine h login evil password x\n  # another\nmachine h login u password p",
                  "h", std::nullopt, true, "u", "p"},
        NetrcCase{"CommentAtTheEnd", "machine h login u password p\n#machine h password x", "h",
                  std::nullopt, true, "u", "p"},
        // Only a "#" that begins a line starts a comment: passwords may hold one.
        NetrcCase{"HashInsideAPassword", "machine h login u password p#q", "h", std::nullopt, true,
                  "u", "p#q"},
        NetrcCase{"MachineNameIsNotAKeyword", "machine login login u password p", "login",
                  std::nullopt, true, "u", "p"}),
    [](const testing::TestParamInfo<NetrcCase>& info) { return std::string(info.param.name); });

}  // namespace
