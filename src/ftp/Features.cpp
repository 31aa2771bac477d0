// FEAT, MDTM, MLST and what they tell about one path.
#include <string>
#include <string_view>

#include "ftp/DigestCommands.h"
#include "ftp/FTPClient.h"
#include "ftp/LastElement.h"
#include "listing/MlsdParser.h"

namespace nsFTP {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The feature's name (its first word, in upper case) and the rest.
std::string_view SplitFeature(std::string_view line, std::string& name) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  const std::size_t space = line.find(' ');
  name.clear();
  for (char c : line.substr(0, space)) name.push_back(Upper(c));
  return space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
}

}  // namespace

// Feature lines are the reply's inner lines, each starting with a space
// (RFC 2389); the first and the last line carry the code.
CServerFeatures CServerFeatures::FromReply(std::string_view text) {
  CServerFeatures features;
  std::string name;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find("\r\n", begin);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(begin, end - begin);
    begin = end + 2;
    if (line.empty() || line.front() != ' ') continue;
    std::string_view rest = SplitFeature(line, name);
    while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
    if (name == "MLST" || name == "MLSD") {
      features.Mlst = true;
    } else if (name == "SIZE") {
      features.Size = true;
    } else if (name == "MDTM") {
      features.Mdtm = true;
    } else if (name == "HASH") {
      features.Hash = true;
      features.HashAlgorithms.assign(rest);
    } else if (name == "MFMT") {
      features.Mfmt = true;
    } else if (const std::optional<port::DigestAlgorithm> x = DigestCommandAlgorithm(name)) {
      features.DigestCommands |= 1u << static_cast<unsigned>(*x);
    } else if (name == "REST") {
      std::string mode;
      SplitFeature(rest, mode);
      if (mode == "STREAM") features.RestStream = true;
    }
  }
  return features;
}

const CServerFeatures& CFTPClient::Features() {
  if (!KnownFeatures) {
    CServerReply reply;
    if (!SendCommand("FEAT") || !ReadReply(reply)) {
      // Not kept: the next need asks again on a working connection.
      static const CServerFeatures kNone;
      return kNone;
    }
    KnownFeatures =
        reply.Class() == '2' ? CServerFeatures::FromReply(reply.Text) : CServerFeatures();
  }
  return *KnownFeatures;
}

CommandResult CFTPClient::GetModificationTime(const std::string& path, std::int64_t& seconds) {
  if (!SendCommand("MDTM " + path)) return Failed;
  CServerReply reply;
  if (!ReadReply(reply)) return Failed;
  const CommandResult result = MapReplyClass(reply.Class(), '2');
  if (result != Accepted) return result;
  std::string_view value =
      std::string_view(reply.Text).substr(reply.Text.size() < 4 ? reply.Text.size() : 4);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  return CMlsdParser::ParseTime(value, seconds) ? Accepted : Failed;
}

// MLST's reply holds the facts on a line of its own that starts with a space.
CommandResult CFTPClient::MachineFacts(const std::string& path, CFTPFileStatus& status) {
  if (!SendCommand("MLST " + path)) return Failed;
  CServerReply reply;
  if (!ReadReply(reply)) return Failed;
  const CommandResult result = MapReplyClass(reply.Class(), '2');
  if (result != Accepted) return result;
  const std::string_view text = reply.Text;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find("\r\n", begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(begin, end - begin);
    begin = end + 2;
    if (line.size() < 2 || line.front() != ' ') continue;
    const CMlsdParser::Outcome outcome = CMlsdParser::ParseLine(status, line.substr(1));
    if (outcome == CMlsdParser::Malformed) continue;
    if (outcome == CMlsdParser::Skipped) {
      // The path is a folder that names itself ("type=cdir").
      status.Kind = CFTPFileStatus::KindFolder;
      status.TryCwd = true;
    }
    // The name is the one asked for: the reply's may be anything.
    status.Name.assign(LastElement(path));
    status.Path = path;
    return Accepted;
  }
  return Failed;
}

CommandResult CFTPClient::GetFileInfo(const std::string& path, CFTPFileStatus& status) {
  status.Reset();
  if (Features().Mlst) return MachineFacts(path, status);
  if (!IsConnected()) return Failed;
  // SIZE counts the bytes of the binary file only under TYPE I.
  if (!ApplyTransferType(CTransferType{CTransferType::Image, CTransferType::NonPrint})) {
    return Failed;
  }
  std::int64_t size = -1;
  const CommandResult sized = GetFileSize(path, size);
  if (sized == Failed) return Failed;
  std::int64_t seconds = 0;
  const CommandResult dated = GetModificationTime(path, seconds);
  if (!IsConnected()) return Failed;
  if (sized == Accepted) {
    status.Kind = CFTPFileStatus::KindFile;
    status.TryRetr = true;
    if (size >= 0) {
      status.Size = size;
      status.SizeKind = CFTPFileStatus::SizeInOctets;
    }
  } else {
    // Servers give no size for a folder: a folder is where CWD goes.
    std::string back;
    if (!CurrentDirectory(back)) return Failed;
    const CommandResult entered = ChangeWorkingDirectory(path);
    if (entered == Failed) return Failed;
    if (entered == Accepted) {
      if (ChangeWorkingDirectory(back) != Accepted) return Failed;
      status.Kind = CFTPFileStatus::KindFolder;
      status.TryCwd = true;
    } else if (dated != Accepted) {
      return Refused;
    } else {
      status.Kind = CFTPFileStatus::KindFile;
    }
  }
  if (dated == Accepted) {
    status.Time = seconds;
    status.TimeKind = CFTPFileStatus::TimeExact;
  }
  status.Name.assign(LastElement(path));
  status.Path = path;
  return Accepted;
}

}  // namespace nsFTP
