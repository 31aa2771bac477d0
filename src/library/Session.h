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
#include "ftp/LogonSettings.h"
#include "ftp/TransferChannel.h"
#include "ftp/TransferType.h"
#include "ftpbridge.h"

namespace ftpbridge {

// One background transfer: what to move, the engine's transfer record, the
// worker session that carries it out and the thread it runs on.
struct Channel {
  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  // Joins the thread when there is one: a thread's end is its join.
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
  std::unique_ptr<nsFTP::CFTPClient> Worker;
  // 0 while the transfer runs; FTPBRIDGE_STATUS_SUCCEEDED or _FAILED once
  // the worker has said goodbye and is gone. The thread's last store.
  std::atomic<std::int32_t> Outcome{0};
  // Why a failed transfer failed (getLastError, getLastErrorKind) and the
  // code of its last reply (getLastReplyCode); written before Outcome.
  std::string FailureReason;
  nsSocket::FailureKind FailureKind = nsSocket::FailureKind::None;
  std::int32_t FailureReplyCode = 0;
  std::thread Thread;
};

}  // namespace ftpbridge

// The session a handle names.
struct ftpbridge_session {
  ftpbridge_session();
  // Logs out when connected, then stops the channels and joins their
  // threads; each wait is bounded by the session's time-out.
  ~ftpbridge_session();
  ftpbridge_session(const ftpbridge_session&) = delete;
  ftpbridge_session& operator=(const ftpbridge_session&) = delete;

  std::unique_ptr<nsFTP::CFTPClient> Engine;
  // The background channels, guarded by the process-wide ChannelLock.
  std::vector<std::unique_ptr<ftpbridge::Channel>> Channels;
  // The settings of the last logon, which workers log on with.
  nsFTP::CLogonSettings Logon;

  // --- library-level settings of the session ---------------------------------
};

#endif  // FTPBRIDGE_LIBRARY_SESSION_H_
