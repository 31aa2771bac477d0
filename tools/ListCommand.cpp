// ls: a remote folder's entries, or one file's, as aligned text or JSON lines.
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CommandSupport.h"
#include "Failure.h"

namespace cli {

namespace {

// Columns a UTF-8 name takes: its bytes less the continuation bytes.
std::size_t DisplayWidth(const std::string& text) {
  std::size_t width = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++width;
  }
  return width;
}

std::string SizeText(const RemoteEntry& e) {
  if (e.IsFolder()) return "<DIR>";
  if (e.SizeClamped()) return ">=" + std::to_string(e.Size);
  return std::to_string(e.Size);
}

void PrintText(const std::vector<RemoteEntry>& entries) {
  std::size_t name_width = 0, size_width = 0;
  for (const RemoteEntry& e : entries) {
    name_width = std::max(name_width, DisplayWidth(e.Name));
    size_width = std::max(size_width, SizeText(e).size());
  }
  for (const RemoteEntry& e : entries) {
    const std::string size = SizeText(e);
    std::string line = e.Name;
    line.append(name_width - DisplayWidth(e.Name) + 2, ' ');
    line.append(size_width - size.size(), ' ');
    line += size;
    std::printf("%s\n", line.c_str());
  }
}

void PrintJson(const std::vector<RemoteEntry>& entries) {
  for (const RemoteEntry& e : entries) {
    nlohmann::json row;
    row["name"] = e.Name;
    row["type"] = e.IsFolder() ? "dir" : "file";
    if (e.IsFolder()) {
      row["size"] = nullptr;
    } else {
      row["size"] = e.Size;
      // The listing table cannot hold larger sizes.
      if (e.SizeClamped()) row["size_at_least"] = true;
    }
    row["links"] = e.LinkCount;
    // Names are bytes as the server sent them, not always UTF-8.
    std::printf("%s\n", row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  }
}

}  // namespace

int RunList(const std::string& url_text, bool json, const CommonOptions& options) {
  const FtpUrl url = ParseUrlArgument(url_text);
  Connection remote(PrepareConnection(url, options));

  std::vector<RemoteEntry> entries;
  if (remote.ChangeDirectory(url.Path)) {
    // Listing the working folder spares servers that split LIST's argument
    // at blanks.
    entries = remote.List("");
  } else {
    const std::string folder = ParentOf(url.Path);
    if (!remote.ChangeDirectory(folder)) {
      throw Failure(kNoSuchRemote, "no such remote folder: " + folder);
    }
    const std::string name = BaseName(url.Path);
    for (RemoteEntry& e : remote.List("")) {
      if (e.Name == name) entries.push_back(std::move(e));
    }
    if (entries.empty() || name.empty()) {
      throw Failure(kNoSuchRemote, "no such remote file or folder: " + url.Path);
    }
  }
  if (json) {
    PrintJson(entries);
  } else {
    PrintText(entries);
  }
  std::fflush(stdout);
  return kSuccess;
}

}  // namespace cli
