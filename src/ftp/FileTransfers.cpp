// Whole-file downloads and uploads that continue partial files: a download
// restarts at the local file's size (REST), an upload appends the remote
// file's missing tail (APPE).
#include <algorithm>
#include <limits>
#include <string>

#include "ftp/FTPClient.h"
#include "ftp/SystemError.h"
#include "port/port.h"

namespace nsFTP {

namespace {

// The remote size, when the server told it; 0 otherwise. A refusal's text
// may begin with digits ("550 2024-report.pdf: No such file") that are no
// size at all.
std::int64_t KnownSize(CommandResult result, std::int64_t size) {
  return result == Accepted && size >= 0 ? size : 0;
}

// Why the last local file operation of this thread failed.
std::string LastSystemErrorText() {
  return FormatSystemError(static_cast<std::uint32_t>(port::LastSystemError()));
}

std::string NotAFileText(port::FileKind kind) {
  return FormatSystemError(static_cast<std::uint32_t>(port::NotAFileError(kind)));
}

// A size that the count could not hold once a byte were added (SIZE texts
// beyond the 64-bit range are read as this).
constexpr std::int64_t kUnrepresentable = std::numeric_limits<std::int64_t>::max();

// The size a server announced in its preliminary reply, "150 Opening BINARY
// mode data connection for f (5000 bytes).", as the end of the local file:
// -1 when it announced none, or when a restart makes its meaning unclear
// (servers differ on whether they count the whole file or what remains).
std::int64_t AnnouncedSize(const std::string& reply, std::int64_t restart) {
  if (restart != 0) return -1;
  const std::size_t close = reply.rfind(" bytes)");
  if (close == std::string::npos) return -1;
  std::size_t open = close;
  while (open > 0 && reply[open - 1] >= '0' && reply[open - 1] <= '9') --open;
  if (open == close || open == 0 || reply[open - 1] != '(' || close - open > 18) {
    return -1;
  }
  return std::stoll(reply.substr(open, close - open));
}

}  // namespace

bool CFTPClient::DownloadToFile(CTransferChannel& record, const std::string& remote_file,
                                const std::string& local_file, const CTransferType& type,
                                bool passive) {
  CFile file;
  // Without resume an existing local file starts again from byte 0.
  if (!file.Open(local_file, Resume ? "ab" : "wb")) {
    ReportError(LastSystemErrorText(), kSource, kLineDownloadOpen);
    return false;
  }
  // A device (the null device) may take a download; a folder, a pipe or a
  // socket may not.
  const port::FileKind kind = file.Kind();
  if (kind != port::FileKind::Regular && kind != port::FileKind::CharacterDevice) {
    ReportError(NotAFileText(kind), kSource, kLineDownloadOpen);
    return false;
  }
  if (!file.SeekToEnd() || file.Position() < 0) {
    ReportError(LastSystemErrorText(), kSource, kLineDownloadOpen);
    return false;
  }
  const std::int64_t local_size = file.Position();

  // The type goes first: many servers refuse SIZE in ASCII mode.
  const bool type_set = ApplyTransferType(type);
  std::int64_t remote_size = 0;
  bool size_known = false;
  if (type_set) {
    std::int64_t size = 0;
    const CommandResult asked = GetFileSize(remote_file, size);
    remote_size = KnownSize(asked, size);
    size_known = asked == Accepted && size >= 0;
  }
  if (size_known && remote_size == kUnrepresentable) {
    ReportError("File size out of range", kSource, kLineDownloadOpen);
    return false;
  }
  record.TotalSize.store(remote_size);
  record.Progress.ByteCount.store(local_size);

  record.Progress.OnDownloadStarting(remote_file, local_file, remote_size);
  bool ok = type_set && RunDataCommand(record, Retrieve, remote_file, type, passive,
                                       static_cast<std::uint64_t>(local_size), file);
  record.Progress.OnDownloadFinished(remote_file, local_file, remote_size);

  // A binary download that ends short of the size the server announced, or
  // beyond it, is incomplete (or not the file asked for) whatever the final
  // reply said; the next download continues it.
  if (ok && type.Repr == CTransferType::Image) {
    std::int64_t announced = remote_size;
    if (!size_known) announced = AnnouncedSize(Preliminary, local_size);
    const std::int64_t ended = record.Progress.ByteCount.load();
    // A local file that already holds the announced size (or more) and got
    // nothing more is left as it is: that is the resume rule's success.
    const bool left_alone = ended == local_size && local_size >= announced;
    if (announced >= 0 && ended != announced && !left_alone) {
      ReportError(
          "Data ended at " + std::to_string(ended) + " of " + std::to_string(announced) + " bytes",
          kSource, kLineReceiveData);
      ok = false;
    }
  }

  // A short write (a full disk) or a failing close leaves the local file
  // incomplete whatever the server said.
  if (!file.Close() || file.Failed()) ok = false;
  return ok;
}

bool CFTPClient::UploadFromFile(CTransferChannel& record, const std::string& local_file,
                                const std::string& remote_file, bool unique_name,
                                const CTransferType& type, bool passive) {
  CFile file;
  if (!file.Open(local_file, "rb")) {
    ReportError(LastSystemErrorText(), kSource, kLineUploadOpen);
    return false;
  }
  // Only a regular file has a size to send and to continue: a folder, a
  // pipe or a device fails here, before the server hears of it (no empty
  // remote file).
  const port::FileKind kind = file.Kind();
  if (kind != port::FileKind::Regular) {
    ReportError(NotAFileText(kind), kSource, kLineUploadOpen);
    return false;
  }
  if (!file.SeekToEnd() || file.Position() < 0) {
    ReportError(LastSystemErrorText(), kSource, kLineUploadOpen);
    return false;
  }
  const std::int64_t local_size = file.Position();

  const bool type_set = ApplyTransferType(type);
  std::int64_t remote_size = 0;
  // Without resume the remote size is not asked: STOR sends the whole file.
  if (type_set && Resume) {
    std::int64_t size = 0;
    const CommandResult asked = GetFileSize(remote_file, size);
    remote_size = KnownSize(asked, size);
  }
  const DataChannelCmd command = remote_size > 0 ? Append : unique_name ? StoreUnique : Store;
  const std::int64_t start = std::min(remote_size, local_size);
  if (!file.SeekTo(start)) {
    ReportError(LastSystemErrorText(), kSource, kLineUploadOpen);
    return false;
  }
  // What the file held when the upload began is what is sent: bytes that
  // are appended meanwhile wait for the next upload.
  file.LimitReading(local_size - start);
  record.TotalSize.store(local_size);
  record.Progress.ByteCount.store(start);

  record.Progress.OnUploadStarting(local_file, remote_file, local_size);
  bool ok = type_set && RunDataCommand(record, command, remote_file, type, passive, 0, file);
  record.Progress.OnUploadFinished(local_file, remote_file, local_size);

  // A file that shrank while it was read ended the data early: the remote
  // file is incomplete whatever the server said.
  if (ok) {
    const std::int64_t sent = record.Progress.ByteCount.load();
    if (sent < local_size) {
      ReportError("Local file ended at " + std::to_string(sent) + " of " +
                      std::to_string(local_size) + " bytes",
                  kSource, kLineSendData);
      ok = false;
    }
  }

  // A read error ended the data early: the remote file is incomplete.
  if (!file.Close() || file.Failed()) ok = false;
  return ok;
}

}  // namespace nsFTP
