// The library's record behind a handle: the engine session, its background
// channels, the logon settings its workers reuse, and the library-level
// settings of the session. The engine knows nothing of this record, of
// threads, of channel identifiers or of the C interface.
#ifndef FTPBRIDGE_LIBRARY_SESSION_H_
#define FTPBRIDGE_LIBRARY_SESSION_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ftp/FTPClient.h"
#include "socket/FailureKind.h"
#include "ftp/LogonSettings.h"
#include "ftp/TransferChannel.h"
#include "ftp/TransferType.h"
#include "ftpbridge.h"

namespace ftpbridge {

class WorkerPool;
struct WorkerRecipe;

// One background transfer: what to move, the engine's transfer record, and
// how to make the worker session that carries it out. A pooled worker runs
// it on one of the pool's threads.
struct Channel {
  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel();

  // The identifier the host names the channel by (0 until listed).
  std::int32_t Id = 0;
  std::string LocalFile;
  std::string RemoteFile;
  nsFTP::CTransferType TransferType{nsFTP::CTransferType::Image, nsFTP::CTransferType::NonPrint};
  bool UniqueName = false;
  bool Passive = false;
  // FTPBRIDGE_STATUS_DOWNLOADING or FTPBRIDGE_STATUS_UPLOADING.
  std::int32_t RunningStatus = FTPBRIDGE_STATUS_DOWNLOADING;
  nsFTP::CTransferChannel Transfer;
  // The worker while it runs this transfer (null while queued and once
  // ended); set and cleared under the ChannelLock.
  nsFTP::CFTPClient* Worker = nullptr;
  // The logon and settings of the session when the transfer was started.
  std::shared_ptr<const WorkerRecipe> Recipe;
  // 0 while the transfer runs or waits; FTPBRIDGE_STATUS_SUCCEEDED or
  // _FAILED once its final reply was read and its worker went back to the
  // idle set or was closed. Stored under the pool's lock, the last touch of
  // the record by the thread that ran it.
  std::atomic<std::int32_t> Outcome{0};
  // Why a failed transfer failed (getLastError, getLastErrorKind) and the
  // code of its last reply (getLastReplyCode); written before Outcome.
  std::string FailureReason;
  nsSocket::FailureKind FailureKind = nsSocket::FailureKind::None;
  std::int32_t FailureReplyCode = 0;
};

// The session a handle names. The public header's handle type stays
// incomplete: a host holds a number, never this record.
struct SessionRecord {
  SessionRecord();
  // Logs out when connected, then stops the channels, joins the pool's
  // threads and says goodbye to the idle workers; each wait is bounded by
  // the session's time-out.
  ~SessionRecord();
  SessionRecord(const SessionRecord&) = delete;
  SessionRecord& operator=(const SessionRecord&) = delete;

  std::unique_ptr<nsFTP::CFTPClient> Engine;
  // The background channels, guarded by the process-wide ChannelLock.
  std::vector<std::unique_ptr<ftpbridge::Channel>> Channels;
  // The settings of the last logon, which workers log on with.
  nsFTP::CLogonSettings Logon;
  // The session's logged-on workers and the transfers waiting for one.
  std::unique_ptr<ftpbridge::WorkerPool> Pool;

  // --- library-level settings of the session ---------------------------------
  // The TLS settings of the next logon (SetTls*), which its workers share.
  nsFTP::CTlsSettings Tls;
};

}  // namespace ftpbridge

#endif  // FTPBRIDGE_LIBRARY_SESSION_H_
