// ls: a remote folder's entries, or one file's, from the full listing
// (exact sizes, types, UTC times, whole names): aligned names and sizes, the
// long form (-l), or JSON lines.
#include <chrono>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CommandSupport.h"
#include "Failure.h"
#include "Names.h"

namespace cli {

namespace {

// " (reason)" from getLastError, or "".
std::string ReasonOf(ftpbridge_handle session) {
  const std::string reason = LastErrorOf(session);
  return reason.empty() ? "" : " (" + EscapeForTerminal(reason) + ")";
}

struct Entry {
  std::string Name;
  FileListEntryEx Row;
  bool IsFolder() const { return Row.Type == FTPBRIDGE_ENTRY_FOLDER; }
  int TimeKind() const { return Row.Flags & FTPBRIDGE_ENTRY_TIME_MASK; }
};

// The whole listing of path, however long; "." and ".." listed as folders
// are the folder itself and its parent, and left out.
std::vector<Entry> ListAll(Connection& remote, const std::string& path) {
  const auto rows = remote.ListRows(path);
  if (!rows) {
    throw Failure(kRefused, "the server refused the listing" + ReasonOf(remote.Handle()));
  }
  std::vector<Entry> entries;
  for (const FileListEntryEx& row : *rows) {
    Entry e{std::string(row.Name, strnlen(row.Name, sizeof row.Name)), row};
    if (e.IsFolder() && (e.Name == "." || e.Name == "..")) continue;
    entries.push_back(std::move(e));
  }
  return entries;
}

// Calendar fields of seconds since 1970 (UTC).
struct Civil {
  long long Year;
  unsigned Month, Day, Hour, Minute, Second;
};

Civil CivilOf(std::int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds time{std::chrono::seconds{seconds}};
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> clock{time - day};
  return {static_cast<int>(date.year()),
          static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()),
          static_cast<unsigned>(clock.hours().count()),
          static_cast<unsigned>(clock.minutes().count()),
          static_cast<unsigned>(clock.seconds().count())};
}

// ISO 8601: 2024-03-15T10:11:12Z for an exact UTC time, without the Z for the
// server's local time, the date alone when only the day is known; empty when
// no time is known.
std::string IsoTime(const Entry& e) {
  if (e.TimeKind() == 0) return std::string();
  const Civil c = CivilOf(e.Row.Modified);
  char text[48];
  if (e.TimeKind() == FTPBRIDGE_ENTRY_TIME_DAY_ONLY) {
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", c.Year, c.Month, c.Day);
  } else {
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u%s", c.Year, c.Month, c.Day,
                  c.Hour, c.Minute, c.Second,
                  e.TimeKind() == FTPBRIDGE_ENTRY_TIME_EXACT_UTC ? "Z" : "");
  }
  return text;
}

// The date column of ls -l: "2024-03-15 10:11", or the day alone.
std::string DateColumn(const Entry& e) {
  if (e.TimeKind() == 0) return "-";
  const Civil c = CivilOf(e.Row.Modified);
  char text[32];
  if (e.TimeKind() == FTPBRIDGE_ENTRY_TIME_DAY_ONLY) {
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", c.Year, c.Month, c.Day);
  } else {
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u", c.Year, c.Month, c.Day, c.Hour,
                  c.Minute);
  }
  return text;
}

const char* TypeName(const Entry& e) {
  switch (e.Row.Type) {
    case FTPBRIDGE_ENTRY_FILE: return "file";
    case FTPBRIDGE_ENTRY_FOLDER: return "dir";
    case FTPBRIDGE_ENTRY_LINK: return "link";
    default: return "other";
  }
}

char TypeLetter(const Entry& e) {
  switch (e.Row.Type) {
    case FTPBRIDGE_ENTRY_FILE: return '-';
    case FTPBRIDGE_ENTRY_FOLDER: return 'd';
    case FTPBRIDGE_ENTRY_LINK: return 'l';
    default: return '?';
  }
}

std::string SizeText(const Entry& e) {
  if (e.IsFolder()) return "<DIR>";
  return e.Row.Size < 0 ? "?" : std::to_string(e.Row.Size);
}

std::string Padded(const std::string& text, std::size_t width, bool right) {
  const std::string fill(width > DisplayWidth(text) ? width - DisplayWidth(text) : 0, ' ');
  return right ? fill + text : text + fill;
}

// Names as the server sent them may hold anything: the terminal gets them
// escaped (as GNU ls -b shows them), aligned by the columns they take.
void PrintText(const std::vector<Entry>& entries) {
  std::size_t name_width = 0, size_width = 0;
  for (const Entry& e : entries) {
    name_width = std::max(name_width, DisplayWidth(EscapeForTerminal(e.Name)));
    size_width = std::max(size_width, SizeText(e).size());
  }
  for (const Entry& e : entries) {
    const std::string line = Padded(EscapeForTerminal(e.Name), name_width + 2, false) +
                             Padded(SizeText(e), size_width, true);
    std::printf("%s\n", line.c_str());
  }
}

// d rwxr-xr-x  4096  2024-03-15 10:11  name
void PrintLong(const std::vector<Entry>& entries) {
  std::size_t permission_width = 0, size_width = 0, date_width = 0;
  for (const Entry& e : entries) {
    permission_width = std::max(permission_width, std::strlen(e.Row.Permissions));
    size_width = std::max(size_width, SizeText(e).size());
    date_width = std::max(date_width, DateColumn(e).size());
  }
  for (const Entry& e : entries) {
    std::string line(1, TypeLetter(e));
    line += ' ';
    if (permission_width > 0) line += Padded(e.Row.Permissions, permission_width + 2, false);
    line += Padded(SizeText(e), size_width, true) + "  ";
    line += Padded(DateColumn(e), date_width, false) + "  ";
    line += EscapeForTerminal(e.Name);
    std::printf("%s\n", line.c_str());
  }
}

void PrintJson(const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    nlohmann::json row;
    row["name"] = e.Name;
    row["type"] = TypeName(e);
    if (e.IsFolder() || e.Row.Size < 0) {
      row["size"] = nullptr;
    } else {
      row["size"] = e.Row.Size;
    }
    const std::string time = IsoTime(e);
    row["modified"] = time.empty() ? nlohmann::json(nullptr) : nlohmann::json(time);
    if (e.Row.Permissions[0] != '\0') row["permissions"] = e.Row.Permissions;
    if ((e.Row.Flags & FTPBRIDGE_ENTRY_NAME_CUT) != 0) row["name_cut"] = true;
    // Names are bytes as the server sent them, not always UTF-8.
    std::printf("%s\n", row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  }
}

}  // namespace

int RunList(const std::string& url_text, ListFormat format, const CommonOptions& options) {
  const FtpUrl url = ParseUrlArgument(url_text);
  Connection remote(PrepareConnection(url, options));

  const std::string path = remote.PathOf(url);
  std::vector<Entry> entries;
  if (remote.ChangeDirectory(path)) {
    // Listing the working folder spares servers that split LIST's argument
    // at blanks.
    entries = ListAll(remote, "");
  } else {
    const std::string folder = ParentOf(path);
    if (!remote.ChangeDirectory(folder)) {
      throw Failure(kNoSuchRemote, "no such remote folder: " + folder);
    }
    const std::string name = BaseName(path);
    for (Entry& e : ListAll(remote, "")) {
      if (e.Name == name) entries.push_back(std::move(e));
    }
    if (entries.empty() || name.empty()) {
      throw Failure(kNoSuchRemote, "no such remote file or folder: " + path);
    }
  }
  switch (format) {
    case ListFormat::Json: PrintJson(entries); break;
    case ListFormat::Long: PrintLong(entries); break;
    case ListFormat::Short: PrintText(entries); break;
  }
  // A full disk or a closed pipe must not look like a listing.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw Failure(kLocalFile, std::string("cannot write standard output: ") + std::strerror(errno));
  }
  return kSuccess;
}

}  // namespace cli
