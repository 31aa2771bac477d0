#ifndef FTPBRIDGE_FTP_FTPCLIENT_H_
#define FTPBRIDGE_FTP_FTPCLIENT_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ftp/BulkBuffer.h"
#include "ftp/CommandResult.h"
#include "ftp/ListingSink.h"
#include "ftp/Diagnostics.h"
#include "ftp/LogonSettings.h"
#include "ftp/Notification.h"
#include "ftp/ServerFeatures.h"
#include "ftp/ServerReply.h"
#include "ftp/TransferChannel.h"
#include "ftp/TransferNotification.h"
#include "ftp/TransferType.h"
#include "listing/FTPFileStatus.h"
#include "port/digest.h"
#include "socket/BlockingSocket.h"
#include "socket/TlsSocket.h"

namespace nsFTP {

class CDigestingEndpoint;

// One FTP session: a control connection to one server and everything its
// operations share. A session is used by one thread at a time.
class CFTPClient {
 public:
  // Source name and line numbers passed with ReportError.
  static constexpr const char* kSource = "FTPClient";
  static constexpr std::int32_t kLineOpenControl = 324;
  static constexpr std::int32_t kLineLogonFailed = 496;
  static constexpr std::int32_t kLineDownloadOpen = 694;
  static constexpr std::int32_t kLineUploadOpen = 787;
  static constexpr std::int32_t kLineOpenActive = 929;
  static constexpr std::int32_t kLineOpenPassive = 990;
  static constexpr std::int32_t kLineSendData = 1047;
  static constexpr std::int32_t kLineReceiveData = 1097;
  static constexpr std::int32_t kLineSendCommand = 1151;
  static constexpr std::int32_t kLineReadReply = 1263;
  static constexpr std::int32_t kLineTls = 2000;

  // A reply (or a line still waiting for its end) longer than this is
  // refused: a server must not be able to exhaust memory.
  static constexpr std::size_t kMaxReplyBytes = 1 << 20;
  // A listing longer than this (about a million ordinary entries) is
  // abandoned, for the same reason.
  static constexpr std::size_t kMaxListingBytes = 64 << 20;
  // A transfer that continues a file first compares this much (at most) of
  // the bytes the two files should share.
  static constexpr std::int64_t kResumeCheckBytes = 64 << 10;
  // A receive loop that gets nothing for this many time-outs in a row gives
  // up (FTPBRIDGE_DATA_IDLE_TIMEOUTS).
  static constexpr int kIdleTimeouts = 6;
  static constexpr std::size_t kMinBufferSize = 512;
  static constexpr std::size_t kMaxBufferSize = 16 << 20;
  // What one receive or one file read of the data path moves at most (whole
  // blocks of it; one block when the block is larger).
  static constexpr std::size_t kBulkBytes = 1 << 20;
  // What one send of the data path gives the socket at most (whole blocks,
  // at least one): a stop is seen between pieces.
  static constexpr std::size_t kSendPiece = 64 << 10;

  // A whole reply must arrive within this many time-outs, and never takes
  // longer than kMaxReplyDeadline: a server trickling a byte at a time must
  // not hold a call for ever.
  static constexpr int kReplyDeadlineTimeouts = 3;
  static constexpr std::chrono::seconds kMaxReplyDeadline{120};

  CFTPClient(std::unique_ptr<nsSocket::IBlockingSocket> control_socket,
             nsSocket::Milliseconds timeout, std::uint32_t buffer_size);
  CFTPClient(const CFTPClient&) = delete;
  CFTPClient& operator=(const CFTPClient&) = delete;
  virtual ~CFTPClient();

  // --- control connection -------------------------------------------------
  bool IsConnected() const;
  bool OpenControlConnection(const std::string& host, std::uint16_t port);
  void CloseControlConnection();
  CommandResult Logout();
  // Refuses (false, nothing sent) a line holding CR, LF or NUL.
  bool SendCommand(const std::string& line);
  bool ReadReplyLine(std::string& line);
  bool ReadReply(CServerReply& reply);
  // Tells the observers and notes the failure for the call. Without a kind,
  // the line tells it: a local file's line a local file failure, a data
  // line a cut transfer, the TLS line a TLS failure, the reply line a
  // garbled reply, the logon's line whatever the last reply says.
  void ReportError(const std::string& message, const std::string& source, std::int32_t line,
                   FailureKind kind = FailureKind::None);
  // A socket failure: its text to the observers, its reason and kind noted.
  void ReportError(const nsSocket::CBlockingSocketException& e, const std::string& source,
                   std::int32_t line);

  // --- logon ----------------------------------------------------------------
  // A PWD right after the logon is accepted (before the change to "/") gives
  // HomeDirectory; a refused or odd reply leaves it empty.
  bool Login(const CLogonSettings& settings);
  const std::string& HomeDirectory() const { return Home; }
  const CLogonSettings& LogonSettings() const { return Logon; }

  // --- TLS -------------------------------------------------------------------
  // Why the last logon or data connection failed, when TLS was the cause or
  // the server refused AUTH TLS or PROT P; empty otherwise.
  const std::string& LastError() const { return LastErrorText; }
  // Takes a leading "ftps://" (implicit) or "ftpes://" (explicit), in any
  // letter case, off host and sets mode; false when there is none.
  static bool TakeTlsPrefix(std::string& host, std::int32_t& mode);
  bool ControlSecured() const { return TlsControl != nullptr && TlsControl->Secured(); }
  bool DataProtected() const { return ProtectedData; }

  // --- one-line commands ----------------------------------------------------
  CommandResult Abort();
  CommandResult ChangeToParentDirectory();
  CommandResult ChangeWorkingDirectory(const std::string& path);
  CommandResult MakeDirectory(const std::string& path);
  CommandResult RemoveDir(const std::string& path);
  CommandResult Delete(const std::string& path);
  CommandResult Noop();
  CommandResult Rename(const std::string& from, const std::string& to);

  // --- transfer parameters --------------------------------------------------
  CommandResult SetTransferType(const CTransferType& type, std::uint32_t byte_size = 0);
  CommandResult SetRestartOffset(std::uint64_t offset);
  // SIZE. Accepted with the size, or with -1 when the reply holds no number
  // port::ReadDecimal reads (the size is then unknown, which is no failure).
  // A refusal or an odd reply gives -1 too; size is left alone only when no
  // reply came.
  CommandResult GetFileSize(const std::string& path, std::int64_t& size);

  // --- data connections -----------------------------------------------------
  bool OpenActiveData(nsSocket::IBlockingSocket& data, DataChannelCmd command,
                      const std::string& path, std::uint64_t restart_offset);
  bool OpenPassiveData(nsSocket::IBlockingSocket& data, DataChannelCmd command,
                       const std::string& path, std::uint64_t restart_offset);
  // PORT for an IPv4 listener, EPRT for an IPv6 one.
  CommandResult SetDataPort(const nsSocket::SocketAddress& listening);
  // The port of a passive data connection: EPSV first; on IPv4, a server
  // that answers EPSV with anything but 229 or 421 (500, 502, but also 200
  // or 202) is asked PASV, and no longer asked EPSV on this control
  // connection.
  CommandResult RequestPassivePort(std::uint16_t& port);
  CommandResult EnterPassiveMode(std::uint32_t& address, std::uint16_t& port);
  static bool ParsePassiveReply(const std::string& text, std::uint32_t& address,
                                std::uint16_t& port);
  // Reads the port of "229 ... (<d><d><d>port<d>)" for any delimiter d that
  // RFC 2428 allows; an address named between the delimiters is ignored.
  static bool ParseExtendedPassiveReply(const std::string& text, std::uint16_t& port);
  // "EPRT |2|::1|2121|" or "EPRT |1|127.0.0.1|2121|" for a listener.
  static std::string ExtendedPortLine(const nsSocket::SocketAddress& listening);
  static std::string DataCommandLine(DataChannelCmd command, const std::string& path);

  // --- data commands --------------------------------------------------------
  bool RunDataCommand(CTransferChannel& record, DataChannelCmd command, const std::string& path,
                      const CTransferType& type, bool passive, std::uint64_t restart_offset,
                      ITransferNotification& endpoint);
  // How a block loop ended: every byte moved, broken off on a stop (the
  // count is what moved until then), broken off because the endpoint took
  // no more, or failed.
  enum class DataEnd { Complete, Stopped, Refused, Failed };
  DataEnd ReceiveData(CTransferChannel& record, ITransferNotification& endpoint,
                      nsSocket::IBlockingSocket& data);
  DataEnd SendData(CTransferChannel& record, ITransferNotification& endpoint,
                   nsSocket::IBlockingSocket& data);

  // --- whole files ----------------------------------------------------------
  bool DownloadToFile(CTransferChannel& record, const std::string& remote_file,
                      const std::string& local_file, const CTransferType& type, bool passive);
  bool UploadFromFile(CTransferChannel& record, const std::string& local_file,
                      const std::string& remote_file, bool unique_name, const CTransferType& type,
                      bool passive);

  // --- listing --------------------------------------------------------------
  // LIST path, each understood line handed to the sink as it arrives. When a
  // kept entry's line reads two ways, one NLST of path settles its name.
  // A listing longer than kMaxListingBytes gives the entries before the
  // limit (and an OnError "Listing too long").
  bool ListDirectory(const std::string& path, IListingSink& sink, bool passive);
  // The same, every entry collected; list is left alone when the listing
  // fails.
  bool ListDirectory(const std::string& path, TFileStatusList& list, bool passive);
  // MLSD path: the entries of its lines, the folder itself and its parent
  // left out.
  bool ListMachineDirectory(const std::string& path, IListingSink& sink, bool passive);
  // MLSD when the server offers it, else LIST; exact tells which was used.
  bool ListWithFacts(const std::string& path, IListingSink& sink, bool passive, bool& exact);

  // --- features and facts of one path ----------------------------------------
  // The server's FEAT, asked the first time a feature matters and kept for
  // the rest of the connection.
  const CServerFeatures& Features();
  // MDTM: the modification time as UTC seconds since 1970.
  CommandResult GetModificationTime(const std::string& path, std::int64_t& seconds);
  // What the server says about one path: MLST when offered, else SIZE, MDTM
  // and (for a folder) CWD there and back. Refused when it does not exist.
  CommandResult GetFileInfo(const std::string& path, CFTPFileStatus& status);

  // --- server digests and times (ServerDigests.cpp) -------------------------
  // The server's digest of a whole file in lower-case hex: HASH when FEAT
  // offers the algorithm, else the algorithm's X-command (listed or tried).
  // Refused when the server offers no such digest or refuses the file;
  // Failed when a reply cannot be trusted (why: LastError).
  CommandResult GetFileHash(const std::string& path, port::DigestAlgorithm algorithm,
                            std::string& hex);
  // The digests the server offers, strongest first (FEAT alone, no trial).
  std::vector<port::DigestAlgorithm> OfferedDigests();
  // After a verified transfer: the server's digest of remote_file (of the
  // algorithm chosen before it began) against local_hex, or, with no
  // algorithm, the server's size against local_size. False with the reason
  // noted when they differ or the server cannot tell.
  bool VerifyTransfer(const std::string& remote_file,
                      std::optional<port::DigestAlgorithm> algorithm, const std::string& local_hex,
                      std::int64_t local_size);
  // For a verified transfer: the strongest digest the server offers, with
  // digesting made around inner to compute it; nothing (and digesting left
  // empty) when the server offers none, so that sizes alone are compared.
  std::optional<port::DigestAlgorithm> StrongestOffered(
      std::unique_ptr<CDigestingEndpoint>& digesting, ITransferNotification& inner);
  // MFMT when FEAT offers it, else SITE UTIME; Refused when neither works.
  CommandResult SetModificationTime(const std::string& path, std::int64_t utc_seconds);

  // --- settings -------------------------------------------------------------
  nsSocket::Milliseconds Timeout() const { return TimeoutLimit; }
  void SetTimeout(nsSocket::Milliseconds timeout) { TimeoutLimit = timeout; }
  // The bound of a whole reply for the current time-out.
  nsSocket::Milliseconds ReplyDeadline() const;
  // Whether whole-file transfers continue partial files (the default) or
  // start from byte 0.
  bool Resumes() const { return Resume; }
  void SetResumes(bool on) { Resume = on; }
  // Whether whole-file transfers compare a digest of what moved with the
  // server's at their end (off by default).
  bool Verifies() const { return Verify; }
  void SetVerifies(bool on) { Verify = on; }
  CDiagnostics& Diagnostics() { return Diag; }
  std::size_t BufferSize() const { return TransferBuffer.size(); }
  // The bulk the data path moves at once for the present block size.
  std::size_t BulkSize() const;
  // 512 bytes to 16 MiB; false and no change otherwise.
  bool SetBufferSize(std::int64_t bytes);
  TObserverSet& Observers() { return ObserverSet; }
  nsSocket::IBlockingSocket& ControlSocket() { return *Control; }
  // The address the control connection was made to.
  const nsSocket::SocketAddress& ControlPeer() const { return Peer; }
  // The server refused EPSV on this control connection.
  bool ExtendedPassiveRefused() const { return EpsvRefused; }
  const std::optional<CTransferType>& RememberedType() const { return Remembered; }

 private:
  void AskHomeDirectory();
  using Clock = std::chrono::steady_clock;
  enum class LineWait;
  LineWait ReceiveLines(Clock::time_point deadline, std::string& failure);
  bool ReadReplyLine(std::string& line, Clock::time_point deadline);
  // The one teardown of a control connection that failed: tells the
  // observers why (when there is a message), closes the socket and forgets
  // every line received on it.
  void DropControl(const std::string& message, std::int32_t line);
  bool LogonSteps(const std::string& host, const std::string& server);
  bool ConnectToAny(const std::vector<nsSocket::SocketAddress>& addresses);
  CommandResult SimpleCommand(const std::string& line, char expected);
  bool ApplyTransferType(const CTransferType& type);
  bool SendRestartIfNeeded(DataChannelCmd command, std::uint64_t offset);
  bool SendDataCommand(DataChannelCmd command, const std::string& path);
  // TLS steps of the logon and of data connections (TlsSession.cpp).
  bool SecureControl(const std::string& host);
  bool NegotiateAuthTls(const std::string& host);
  bool ProtectDataChannel();
  bool SecureData(nsSocket::CTlsSocket& data);
  void DropControlTls();
  void FailTls(const nsSocket::CBlockingSocketException& e, std::int32_t line);
  // A kept entry whose line reads two ways.
  struct TwoReadings;
  bool ReceiveListing(DataChannelCmd command, const std::string& path, bool passive,
                      const std::function<void(std::string_view)>& on_line);
  void SettleReadings(const std::string& path, bool passive, IListingSink& sink,
                      std::vector<TwoReadings>& ambiguous);
  CommandResult MachineFacts(const std::string& path, CFTPFileStatus& status);
  CommandResult HashCommand(const std::string& path, port::DigestAlgorithm algorithm,
                            std::string& hex);
  CommandResult DigestCommand(const std::string& path, port::DigestAlgorithm algorithm,
                              std::string& hex);
  // PWD: the folder of its 257 reply (the one reader for the logon and for
  // getFileInfo's way back); false for any other reply, or a folder that is
  // empty or could not be sent back in a command.
  bool CurrentDirectory(std::string& path);
  bool ConfirmDataTaken(nsSocket::IBlockingSocket& data);
  bool ReadLocalRange(const std::string& name, std::int64_t offset, std::int64_t length,
                      std::string& bytes, std::int32_t line);
  bool ReadRemoteRange(const std::string& path, std::int64_t offset, std::int64_t length,
                       const CTransferType& type, bool passive, std::string& bytes);
  bool WaitForRoom(CTransferChannel& record, nsSocket::IBlockingSocket& data);
  DataEnd SendBlocks(CTransferChannel& record, ITransferNotification& endpoint,
                     nsSocket::IBlockingSocket& data);

  nsSocket::Milliseconds TimeoutLimit;
  std::vector<char> TransferBuffer;
  CBulkBuffer Bulk;
  std::string Preliminary;
  std::deque<std::string> ReceivedLines;
  // Bytes after the last LF of the control connection, waiting for their LF.
  std::string PendingLine;
  std::optional<CTransferType> Remembered;
  std::unique_ptr<nsSocket::IBlockingSocket> Control;
  nsSocket::SocketAddress Peer;
  bool EpsvRefused = false;
  TObserverSet ObserverSet;
  CLogonSettings Logon;
  // Until the first need on a connection: not asked yet.
  std::optional<CServerFeatures> KnownFeatures;
  // The algorithm HASH uses on this connection, once known (OPTS HASH).
  std::optional<port::DigestAlgorithm> HashSelected;
  // X-commands tried on this connection and found missing, one bit each.
  unsigned MissingDigestCommands = 0;
  std::string Home;
  bool Resume = true;
  bool Verify = false;
  CDiagnostics Diag;
  CTransferChannel ListingChannel;
  std::string LastErrorText;
  // The control connection's TLS context (its trust and the session data
  // connections resume) and its TLS layer, set while TLS is on.
  std::shared_ptr<nsSocket::TlsContext> Tls;
  nsSocket::CTlsSocket* TlsControl = nullptr;
  bool ProtectedData = false;
};

}  // namespace nsFTP

#endif  // FTPBRIDGE_FTP_FTPCLIENT_H_
