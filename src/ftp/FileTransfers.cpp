// Whole-file downloads and uploads that continue partial files: a download
// restarts at the local file's size (REST), an upload appends the remote
// file's missing tail (APPE).
#include <algorithm>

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

}  // namespace

bool CFTPClient::DownloadToFile(CTransferChannel& record,
                                const std::string& remote_file,
                                const std::string& local_file,
                                const CTransferType& type, bool passive) {
  CFile file;
  // Without resume an existing local file starts again from byte 0.
  if (!file.Open(local_file, Resume ? "ab" : "wb")) {
    ReportError(LastSystemErrorText(), kSource, kLineDownloadOpen);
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
  if (type_set) {
    std::int64_t size = 0;
    const CommandResult asked = GetFileSize(remote_file, size);
    remote_size = KnownSize(asked, size);
  }
  record.TotalSize.store(remote_size);
  record.Progress.ByteCount.store(local_size);

  record.Progress.OnDownloadStarting(remote_file, local_file, remote_size);
  bool ok = type_set &&
            RunDataCommand(record, Retrieve, remote_file, type, passive,
                           static_cast<std::uint64_t>(local_size), file);
  record.Progress.OnDownloadFinished(remote_file, local_file, remote_size);

  // A short write (a full disk) or a failing close leaves the local file
  // incomplete whatever the server said.
  if (!file.Close() || file.Failed()) ok = false;
  return ok;
}

bool CFTPClient::UploadFromFile(CTransferChannel& record,
                                const std::string& local_file,
                                const std::string& remote_file,
                                bool unique_name, const CTransferType& type,
                                bool passive) {
  CFile file;
  bool opened = file.Open(local_file, "rb");
  // The local size is taken before anything is sent: a file that cannot be
  // positioned (a pipe) fails here, before the server hears of it.
  if (opened && (!file.SeekToEnd() || file.Position() < 0)) opened = false;
  if (!opened) {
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
  const DataChannelCmd command = remote_size > 0 ? Append
                                 : unique_name   ? StoreUnique
                                                 : Store;
  const std::int64_t start = std::min(remote_size, local_size);
  if (!file.SeekTo(start)) {
    ReportError(LastSystemErrorText(), kSource, kLineUploadOpen);
    return false;
  }
  record.TotalSize.store(local_size);
  record.Progress.ByteCount.store(start);

  record.Progress.OnUploadStarting(local_file, remote_file, local_size);
  bool ok = type_set && RunDataCommand(record, command, remote_file, type,
                                       passive, 0, file);
  record.Progress.OnUploadFinished(local_file, remote_file, local_size);

  // A read error ended the data early: the remote file is incomplete.
  if (!file.Close() || file.Failed()) ok = false;
  return ok;
}

}  // namespace nsFTP
