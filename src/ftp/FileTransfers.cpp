// Whole-file downloads and uploads that continue partial files: a download
// restarts near the local file's end (REST), an upload appends the remote
// file's missing tail (APPE). Either continues only after the bytes the two
// files should share last have been read back and found equal.
#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "ftp/DigestingEndpoint.h"
#include "ftp/FTPClient.h"
#include "ftp/SystemError.h"
#include "port/Decimal.h"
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

// A size that the count could not hold once a byte were added (a SIZE of
// 9223372036854775807; texts beyond it give no size at all).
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
  while (open > 0 && port::IsDecimalDigit(reply[open - 1])) --open;
  if (open == close || open == 0 || reply[open - 1] != '(') return -1;
  return port::ReadDecimalSize(std::string_view(reply).substr(open, close - open)).value_or(-1);
}

// Why a resumed transfer was refused: the two files differ where they
// should be equal.
constexpr const char* kNotTheStartOfTheRemoteFile =
    "Local file is not the start of the remote file: nothing was resumed";
constexpr const char* kNotTheStartOfTheLocalFile =
    "Remote file is not the start of the local file: nothing was resumed";

constexpr const char* kLocalFileChanged =
    "Local file changed before the data came: nothing was written";

// Collects the first bytes of a data connection and takes no more once it
// holds what it wants.
class RangeCollector : public ITransferNotification {
 public:
  explicit RangeCollector(std::size_t wanted) : Wanted(wanted) {}
  void AcceptBlock(const std::vector<char>& buffer, std::int32_t count) override {
    if (count <= 0) return;
    const std::size_t take = std::min(
        {static_cast<std::size_t>(count), buffer.size(), Wanted - std::min(Wanted, Bytes.size())});
    Bytes.append(buffer.data(), take);
  }
  void SupplyBlock(std::vector<char>& /*buffer*/, std::size_t& count) override { count = 0; }
  bool TakesMore() const override { return Bytes.size() < Wanted; }
  std::string Bytes;

 private:
  std::size_t Wanted;
};

// Feeds bytes [from, to) of a local file to a verified transfer's digest:
// the part of the file that does not move. False when they cannot be read.
bool DigestLocalRange(const std::string& name, std::int64_t from, std::int64_t to,
                      CDigestingEndpoint& digest) {
  if (to <= from) return true;
  CFile file;
  if (!file.Open(name, "rb") || !file.SeekTo(from)) return false;
  file.LimitReading(to - from);
  std::vector<char> bulk(1 << 20);
  std::int64_t left = to - from;
  while (left > 0) {
    const std::size_t got = file.SupplyBulk(bulk.data(), bulk.size());
    if (got == 0) break;
    digest.AddKept(bulk.data(), got);
    left -= static_cast<std::int64_t>(got);
  }
  return left == 0 && file.Close() && !file.Failed();
}

}  // namespace

bool CFTPClient::DownloadToFile(CTransferChannel& record, const std::string& remote_file,
                                const std::string& local_file, const CTransferType& type,
                                bool passive) {
  // The local file is only looked at here: it is opened for writing once
  // the server has taken RETR (see CDownloadTarget).
  std::int64_t local_size = 0;
  bool regular = false;
  bool existed = false;
  {
    CFile existing;
    if (existing.Open(local_file, "rb")) {
      existed = true;
      // A device (the null device) may take a download; a folder, a pipe or
      // a socket may not.
      const port::FileKind kind = existing.Kind();
      if (kind != port::FileKind::Regular && kind != port::FileKind::CharacterDevice) {
        ReportError(NotAFileText(kind), kSource, kLineDownloadOpen);
        return false;
      }
      regular = kind == port::FileKind::Regular;
      if (!existing.SeekToEnd() || existing.Position() < 0) {
        ReportError(LastSystemErrorText(), kSource, kLineDownloadOpen);
        return false;
      }
      local_size = existing.Position();
    }
  }
  // Without resume an existing local file starts again from byte 0.
  if (!Resume) local_size = 0;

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

  // Continuing a file: its last bytes (or, when it is as long as the remote
  // file or longer, the bytes up to the remote size) are read back and must
  // equal what the server sends from there.
  std::int64_t check_from = local_size;
  std::string expected;
  if (local_size > 0 && regular) {
    const std::int64_t check_end =
        size_known && remote_size <= local_size ? remote_size : local_size;
    const std::int64_t length = std::min<std::int64_t>(check_end, kResumeCheckBytes);
    check_from = check_end - length;
    if (!ReadLocalRange(local_file, check_from, length, expected, kLineDownloadOpen)) {
      return false;
    }
  }
  const std::int64_t counted_from = local_size - static_cast<std::int64_t>(expected.size());
  record.TotalSize.store(remote_size);
  record.Progress.ByteCount.store(counted_from);

  CDownloadTarget target(local_file, Resume, local_size, check_from, expected);
  // A verified download digests the local file's kept start once and then
  // every byte that arrives (the compared ones equal the kept ones).
  std::optional<port::DigestAlgorithm> verify_with;
  std::unique_ptr<CDigestingEndpoint> digesting;
  if (Verify && type_set) {
    verify_with = StrongestOffered(digesting, target);
    if (digesting && !DigestLocalRange(local_file, 0, check_from, *digesting)) {
      ReportError(LastSystemErrorText(), kSource, kLineDownloadOpen);
      return false;
    }
  }
  ITransferNotification& endpoint =
      digesting ? static_cast<ITransferNotification&>(*digesting) : target;
  record.Progress.OnDownloadStarting(remote_file, local_file, remote_size);
  bool ok = type_set && RunDataCommand(record, Retrieve, remote_file, type, passive,
                                       static_cast<std::uint64_t>(check_from), endpoint);
  record.Progress.OnDownloadFinished(remote_file, local_file, remote_size);

  if (target.OpenFailed()) {
    const std::string reason = FormatSystemError(static_cast<std::uint32_t>(target.OpenError()));
    ReportError(reason, kSource, kLineDownloadOpen);
    // The local file is the reason, whatever the broken-off data connection
    // noted before.
    Diag.ReplaceFailure(reason, FailureKind::LocalFile);
  } else if (target.SizeChanged()) {
    ReportError(kLocalFileChanged, kSource, kLineDownloadOpen);
    Diag.ReplaceFailure(kLocalFileChanged, FailureKind::LocalFile);
  } else if (target.Differs() || (ok && target.CheckUnfinished())) {
    ReportError(kNotTheStartOfTheRemoteFile, kSource, kLineReceiveData, FailureKind::Verification);
    // The reason of the failure, whatever the goodbye of the broken-off
    // data connection noted before (a final reply that never came).
    Diag.ReplaceFailure(kNotTheStartOfTheRemoteFile, FailureKind::Verification);
    ok = false;
  } else if (target.Overran()) {
    ReportError("Data beyond the " + std::to_string(remote_size) + " bytes of the remote file",
                kSource, kLineReceiveData);
    ok = false;
  }

  // A binary download that ends short of the size the server announced, or
  // beyond it, is incomplete (or not the file asked for) whatever the final
  // reply said; the next download continues it.
  if (ok && type.Repr == CTransferType::Image) {
    std::int64_t announced = remote_size;
    if (!size_known) announced = AnnouncedSize(Preliminary, check_from);
    const std::int64_t ended = record.Progress.ByteCount.load();
    // A local file that already holds the announced size (or more) and got
    // nothing more than its check is left as it is: that is the resume
    // rule's success.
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
  if (!target.Finish()) {
    Diag.NoteFailure("cannot write the local file", FailureKind::LocalFile);
    ok = false;
  }
  // A download that failed counts what the local file holds.
  if (!ok) record.Progress.ByteCount.store(target.FileBytes());
  if (ok && Verify) {
    // A local file longer than the remote one keeps its tail: that is
    // part of what is compared.
    const std::int64_t digested = check_from + (digesting ? digesting->Bytes() : 0);
    if (digesting && !DigestLocalRange(local_file, digested, target.FileBytes(), *digesting)) {
      ReportError(LastSystemErrorText(), kSource, kLineDownloadOpen);
      return false;
    }
    ok = VerifyTransfer(remote_file, verify_with, digesting ? digesting->HexFinal() : std::string(),
                        target.FileBytes());
    // Bytes that are not the remote file's must not stay where a later
    // download would continue them: a new local file goes, a continued one
    // is cut back to what it held.
    if (!ok && (regular || !existed)) {
      if (!existed) {
        port::FileRemove(local_file.c_str());
      } else if (Resume) {
        port::FileCutTo(local_file.c_str(), local_size);
      }
      record.Progress.ByteCount.store(existed && Resume ? local_size : 0);
    }
  }
  return ok;
}

// Reads length bytes of a local file from offset (a resume check's
// counterpart); false (reported on line) when they cannot be read.
bool CFTPClient::ReadLocalRange(const std::string& name, std::int64_t offset, std::int64_t length,
                                std::string& bytes, std::int32_t line) {
  CFile file;
  bytes.assign(static_cast<std::size_t>(length), '\0');
  if (!file.Open(name, "rb") || !file.SeekTo(offset)) {
    ReportError(LastSystemErrorText(), kSource, line);
    return false;
  }
  file.LimitReading(length);
  if (file.SupplyBulk(bytes.data(), bytes.size()) != bytes.size() || file.Failed()) {
    ReportError("Local file changed while it was read", kSource, line);
    return false;
  }
  return true;
}

// Reads length bytes of a remote file from offset: REST and RETR on a data
// connection of their own, broken off once the bytes are in. True when all
// of them came.
bool CFTPClient::ReadRemoteRange(const std::string& path, std::int64_t offset, std::int64_t length,
                                 const CTransferType& type, bool passive, std::string& bytes) {
  RangeCollector collector(static_cast<std::size_t>(length));
  CTransferChannel probe;
  RunDataCommand(probe, Retrieve, path, type, passive, static_cast<std::uint64_t>(offset),
                 collector);
  bytes = std::move(collector.Bytes);
  return bytes.size() == static_cast<std::size_t>(length);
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
  record.TotalSize.store(local_size);
  record.Progress.ByteCount.store(start);
  // Continuing a remote file (or calling one as long as the local file or
  // longer complete): the bytes the two should share last, up to 64 KiB,
  // are read back from the server and must equal the local ones. Nothing
  // is sent otherwise.
  if (command == Append && start > 0) {
    const std::int64_t length = std::min(start, kResumeCheckBytes);
    std::string local_bytes;
    std::string remote_bytes;
    if (!ReadLocalRange(local_file, start - length, length, local_bytes, kLineUploadOpen)) {
      return false;
    }
    if (!ReadRemoteRange(remote_file, start - length, length, type, passive, remote_bytes)) {
      ReportError("Remote file could not be read back to check it: nothing was resumed", kSource,
                  kLineSendData);
      return false;
    }
    if (remote_bytes != local_bytes) {
      ReportError(kNotTheStartOfTheLocalFile, kSource, kLineSendData, FailureKind::Verification);
      Diag.ReplaceFailure(kNotTheStartOfTheLocalFile, FailureKind::Verification);
      return false;
    }
  }
  if (!file.SeekTo(start)) {
    ReportError(LastSystemErrorText(), kSource, kLineUploadOpen);
    return false;
  }
  // What the file held when the upload began is what is sent: bytes that
  // are appended meanwhile wait for the next upload.
  file.LimitReading(local_size - start);

  // A verified upload digests the start that stays on the server once and
  // then every byte it sends. A unique name is the server's choice, so such
  // an upload has no remote file to compare.
  std::optional<port::DigestAlgorithm> verify_with;
  std::unique_ptr<CDigestingEndpoint> digesting;
  const bool verified = Verify && type_set && !unique_name;
  if (verified) {
    verify_with = StrongestOffered(digesting, file);
    if (digesting && !DigestLocalRange(local_file, 0, start, *digesting)) {
      ReportError(LastSystemErrorText(), kSource, kLineUploadOpen);
      return false;
    }
  }
  ITransferNotification& endpoint =
      digesting ? static_cast<ITransferNotification&>(*digesting) : file;
  record.Progress.OnUploadStarting(local_file, remote_file, local_size);
  bool ok = type_set && RunDataCommand(record, command, remote_file, type, passive, 0, endpoint);
  record.Progress.OnUploadFinished(local_file, remote_file, local_size);

  // A file that shrank while it was read ended the data early: the remote
  // file is incomplete whatever the server said.
  if (ok) {
    const std::int64_t sent = record.Progress.ByteCount.load();
    if (sent < local_size) {
      ReportError("Local file ended at " + std::to_string(sent) + " of " +
                      std::to_string(local_size) + " bytes",
                  kSource, kLineSendData, FailureKind::LocalFile);
      ok = false;
    }
  }

  // A read error ended the data early: the remote file is incomplete.
  if (!file.Close() || file.Failed()) {
    Diag.NoteFailure("cannot read the local file", FailureKind::LocalFile);
    ok = false;
  }
  if (ok && verified) {
    ok = VerifyTransfer(remote_file, verify_with, digesting ? digesting->HexFinal() : std::string(),
                        local_size);
  }
  return ok;
}

}  // namespace nsFTP
