/*
 * Walks a remote or a local folder from its top down and fills a Listing. Both walks work alike:
 * read one folder, filter its names with IsPlainName and then the excludes, store entries under
 * paths relative to the top, and only then go into the subfolders. A folder that cannot be read
 * clears Complete, and the walk carries on with the others. The remaining functions convert or set
 * paths and times.
 */
#include "MirrorTrees.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <system_error>

#include "Names.h"
#include "Platform.h"

namespace cli::mirror {

namespace fs = std::filesystem;

namespace {

// The top itself is "", so keys have no leading slash: "" and "a" give "a", then "a" and "b" give
// "a/b". Both walks build them this way, which lets the plan match the two sides.
std::string JoinRelative(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

std::string Shown(const std::string& text) { return "'" + EscapeForTerminal(text) + "'"; }

void TakeRemoteTime(const FileListEntryEx& row, Entry& entry) {
  const std::int32_t time = row.Flags & FTPBRIDGE_ENTRY_TIME_MASK;
  // Modified stays empty then, and SameFile goes by size alone.
  if (time == 0 || row.Modified == INT64_MIN) return;
  entry.Modified = row.Modified;
  entry.TimePrecision = time == FTPBRIDGE_ENTRY_TIME_EXACT_UTC  ? Precision::Exact
                        : time == FTPBRIDGE_ENTRY_TIME_DAY_ONLY ? Precision::Day
                                                                : Precision::Minute;
}

// The rows of the working folder; false when the listing failed.
bool ListHere(ftpbridge_handle session, std::vector<FileListEntryEx>& rows) {
  rows.resize(1024);
  std::int32_t count =
      getFtpFileListEx(session, "", rows.data(), static_cast<std::int32_t>(rows.size()));
  // The count covers entries that did not fit as well: for 3000 the buffer grows to 3256 and the
  // folder is read again, the spare rows leaving room for files added in between.
  if (count > static_cast<std::int32_t>(rows.size())) {
    rows.resize(static_cast<std::size_t>(count) + 256);
    count = getFtpFileListEx(session, "", rows.data(), static_cast<std::int32_t>(rows.size()));
    // A folder that keeps growing is not listed whole.
    if (count > static_cast<std::int32_t>(rows.size())) return false;
  }
  if (count < 0) return false;
  rows.resize(static_cast<std::size_t>(count));
  return true;
}

void WalkRemote(Connection& remote, const std::string& top, const std::string& folder,
                const std::vector<std::string>& excludes, const WalkNotes& notes,
                Listing& listing) {
  // With an absolute top the folder is reached the same way wherever the walk of a sibling left
  // the session.
  const std::string where = JoinRemote(top, folder);
  std::vector<FileListEntryEx> rows;
  if (!remote.ChangeDirectory(where) || !ListHere(remote.Handle(), rows)) {
    listing.Complete = false;
    notes.Refusal("cannot list " + Shown(where) + remote.Because());
    return;
  }
  std::vector<std::string> folders;
  for (const FileListEntryEx& row : rows) {
    // Bounded, in case the name fills its array without an ending zero.
    const std::string name(row.Name, strnlen(row.Name, sizeof row.Name));
    if ((row.Flags & FTPBRIDGE_ENTRY_NAME_CUT) != 0) {
      // The entry cannot be named, so its folder is not known whole.
      listing.Complete = false;
      ++listing.Refused;
      notes.Refusal("refused a name too long to read in " + Shown(where));
      continue;
    }
    // Complete is left alone: WalkLocal refuses by the same test, so the other tree cannot hold
    // this name and nothing is deleted for want of it.
    if (!IsPlainName(name, platform::kWindowsNames)) {
      ++listing.Refused;
      notes.Refusal("refused " + Shown(name) + " in " + Shown(where) + ": not a plain file name");
      continue;
    }
    const std::string path = JoinRelative(folder, name);
    if (IsExcluded(excludes, path)) continue;
    Entry entry;
    switch (row.Type) {
      case FTPBRIDGE_ENTRY_FILE:
        entry.Size = row.Size;
        TakeRemoteTime(row, entry);
        break;
      case FTPBRIDGE_ENTRY_FOLDER:
        entry.Type = Kind::Folder;
        folders.push_back(path);
        break;
      case FTPBRIDGE_ENTRY_LINK:
        // Kept as an entry, not skipped: the plan must see that a source has something here, or it
        // could delete what the target has.
        entry.Type = Kind::Untouchable;
        notes.Note(Shown(JoinRemote(top, path)) + " is a link on the server: not followed");
        break;
      default:
        entry.Type = Kind::Untouchable;
        notes.Note(Shown(JoinRemote(top, path)) + " is neither a file nor a folder: left out");
        break;
    }
    listing.Entries[path] = entry;
  }
  for (const std::string& sub : folders) WalkRemote(remote, top, sub, excludes, notes, listing);
}

std::int64_t UtcSecondsOf(fs::file_time_type time) {
  const auto system = std::chrono::file_clock::to_sys(time);
  // The file clock's epoch differs between platforms, hence the conversion above. floor rounds
  // down before 1970 too: half a second before it gives -1, not 0.
  return std::chrono::floor<std::chrono::seconds>(system).time_since_epoch().count();
}

void WalkLocal(const std::string& top, const std::string& folder,
               const std::vector<std::string>& excludes, bool as_source, const WalkNotes& notes,
               Listing& listing) {
  const fs::path where = folder.empty() ? LocalPath(top) : LocalPath(top) / LocalPath(folder);
  std::error_code error;
  fs::directory_iterator it(where, error);
  if (error) {
    listing.Complete = false;
    notes.Refusal("cannot read the folder " + Shown(Utf8Of(where)) + ": " + error.message());
    return;
  }
  std::vector<std::string> folders;
  // A failed increment puts the iterator at the end, so the loop stops and the error is dealt with
  // after it.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = Utf8Of(it->path().filename());
    if (!IsPlainName(name, platform::kWindowsNames)) {
      ++listing.Refused;
      notes.Refusal("refused " + Shown(Utf8Of(it->path())) + ": not a plain file name");
      continue;
    }
    const std::string path = JoinRelative(folder, name);
    if (IsExcluded(excludes, path)) continue;
    std::error_code status_error;
    const fs::file_status own = it->symlink_status(status_error);
    fs::file_status status = own;
    Entry entry;
    if (fs::is_symlink(own)) {
      status = it->status(status_error);
      // A source link whose target is gone is no regular file either and is left alone here.
      if (!as_source || !fs::is_regular_file(status)) {
        entry.Type = Kind::Untouchable;
        if (as_source) {
          notes.Note(Shown(Utf8Of(it->path())) + " is a link" +
                     (fs::is_directory(status) ? " to a folder" : "") + ": not followed");
        }
        listing.Entries[path] = entry;
        continue;
      }
      // Goes on to the regular file branch, where size and time are read through the link.
      notes.Note(Shown(Utf8Of(it->path())) + " is a link to a file: sent as that file");
    }
    if (fs::is_directory(status)) {
      entry.Type = Kind::Folder;
      folders.push_back(path);
    } else if (fs::is_regular_file(status)) {
      std::error_code e1, e2;
      const auto size = fs::file_size(it->path(), e1);
      const auto time = fs::last_write_time(it->path(), e2);
      // -1 makes SameFile say no, so the file is copied; a time that cannot be read only leaves
      // the sizes to decide.
      entry.Size = e1 ? -1 : static_cast<std::int64_t>(size);
      if (!e2) entry.Modified = UtcSecondsOf(time);
    } else {
      // An entry whose status could not be read ends up here as well.
      entry.Type = Kind::Untouchable;
      if (as_source) notes.Note(Shown(Utf8Of(it->path())) + " is not a regular file: left out");
    }
    listing.Entries[path] = entry;
  }
  // What was read before the error stays listed, and the subfolders found so far are still walked.
  if (error) {
    listing.Complete = false;
    notes.Refusal("cannot read the folder " + Shown(Utf8Of(where)) + ": " + error.message());
  }
  for (const std::string& sub : folders) WalkLocal(top, sub, excludes, as_source, notes, listing);
}

}  // namespace

std::string JoinRemote(const std::string& top, const std::string& path) {
  if (path.empty()) return top;
  return top == "/" ? "/" + path : top + "/" + path;
}

Listing ListRemoteTree(Connection& remote, const std::string& top,
                       const std::vector<std::string>& excludes, const WalkNotes& notes) {
  Listing listing;
  WalkRemote(remote, top, "", excludes, notes, listing);
  return listing;
}

void RefineRemoteTime(Connection& remote, const std::string& path, Entry& entry) {
  if (entry.Modified && entry.TimePrecision == Precision::Exact) return;
  FileListEntryEx row{};
  if (!getFileInfo(remote.Handle(), path.c_str(), &row)) return;
  // A coarse answer is dropped, so the entry keeps its listed time. The size is not touched either
  // way.
  if ((row.Flags & FTPBRIDGE_ENTRY_TIME_MASK) != FTPBRIDGE_ENTRY_TIME_EXACT_UTC) return;
  TakeRemoteTime(row, entry);
}

fs::path LocalPath(const std::string& utf8) {
  // char8_t text is taken as UTF-8 on every platform, while a plain std::string would be read in
  // the system's own encoding on Windows.
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

Listing ListLocalTree(const std::string& top, const std::vector<std::string>& excludes,
                      bool as_source, const WalkNotes& notes) {
  Listing listing;
  WalkLocal(top, "", excludes, as_source, notes, listing);
  return listing;
}

bool SetLocalTime(const std::string& path, std::int64_t utc_seconds) {
  // The reverse of UtcSecondsOf, in whole seconds, so that a later local listing gives back the
  // time set here for SameFile to compare.
  const std::chrono::sys_seconds when{std::chrono::seconds(utc_seconds)};
  std::error_code error;
  fs::last_write_time(LocalPath(path), std::chrono::file_clock::from_sys(when), error);
  return !error;
}

}  // namespace cli::mirror
