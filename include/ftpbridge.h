/*
 * ftpbridge: an FTP client library with a flat C interface.
 *
 * A session is made with getCFtpClient() and named by its handle in every
 * other call. A session serves one call at a time: a host that uses one
 * session from several threads must not call into it from two of them at
 * once (waitChannel and waitAnyChannel excepted). Different sessions may be
 * used from different threads freely.
 *
 * Texts are NUL-terminated byte strings, passed through unchanged (no
 * character-set conversion); a null text pointer counts as an empty text.
 * The one exception is a local file name on Windows: a name that is valid
 * UTF-8 and holds at least one byte above 0x7F is converted to UTF-16 and
 * opened with the wide-character calls; any other name (plain ASCII, or
 * text in the ANSI code page that is not valid UTF-8) is taken in the ANSI
 * code page. Remote names are always bytes, unchanged.
 * Every integer is a fixed-width type.
 *
 * Handles: a handle is a number, never an address. Each getCFtpClient gives
 * a handle never given before in the life of the process. A call with a null,
 * unknown or released handle (releasing twice, calling after release) does
 * nothing and gives the null-handle result: false, -1 (the int32_t exports)
 * or nothing. Releasing a handle while another thread's call on it still
 * runs is safe: that call ends normally and the session is destroyed as it
 * returns.
 *
 * True/false answers (FTPBRIDGE_BOOL, "bool" to hosts) fill the whole 32-bit
 * return register with exactly 0 or 1: a host may read them as a one-byte
 * bool or as a four-byte BOOL (Win32 BOOL, the default marshalling of bool in
 * .NET, Delphi LongBool) and reads the same answer.
 *
 * No call shows anything to a user. When a call fails with an unexpected
 * internal error it writes its own name to the file "ftp_err" in the current
 * directory and returns 0 (false).
 *
 * The name login and glibc: <utmp.h> declares login(3) with another type, so
 * a C file that includes both headers does not compile. Hosts find the
 * exports by name, so the name stays; the library also exports it as
 * ftpbridge_login. Define FTPBRIDGE_PREFIXED_NAMES before including this
 * header to hide the plain declaration and use ftpbridge_login. That settles
 * compiling; for linking, a host that also calls glibc's login(3) must reach
 * glibc's definition, not this library's: link the shared library after the
 * C library (cc host.c -lc -lftpbridge, or in CMake
 * target_link_libraries(host PRIVATE c ftpbridge::ftpbridge)); the static
 * library defines login too and cannot be linked into such a host.
 */
#ifndef FTPBRIDGE_H_
#define FTPBRIDGE_H_

#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

/* FTPBRIDGE_STATIC: the host links the static library (the CMake target
   ftpbridge::ftpbridge_static and pkg-config --static define it), so on
   Windows the functions are not imported from the DLL. */
#if defined(_WIN32) && defined(FTPBRIDGE_STATIC)
#define FTPBRIDGE_API
#elif defined(_WIN32)
#if defined(FTPBRIDGE_BUILDING)
#define FTPBRIDGE_API __declspec(dllexport)
#else
#define FTPBRIDGE_API __declspec(dllimport)
#endif
#else
#define FTPBRIDGE_API __attribute__((visibility("default")))
#endif

/* The return type of every true/false export: bool as hosts see it. Inside
   the library it is a 32-bit integer holding 0 or 1, which is what fills the
   whole return register; a caller reading one byte reads the same. */
#if defined(FTPBRIDGE_BUILDING)
#define FTPBRIDGE_BOOL uint32_t
#else
#define FTPBRIDGE_BOOL bool
#endif

/* The statuses of a background channel (getBytes, getBytes64). */
#define FTPBRIDGE_STATUS_UNKNOWN (-1)  /* no such channel, or a null pointer */
#define FTPBRIDGE_STATUS_DOWNLOADING 1 /* download running */
#define FTPBRIDGE_STATUS_UPLOADING 3   /* upload running */
#define FTPBRIDGE_STATUS_SUCCEEDED 4
#define FTPBRIDGE_STATUS_FAILED 5

/* The logon schemes of loginEx (firewall_type); what each one sends is told
   once, in ftpbridge_logon.h. */
#define FTPBRIDGE_LOGON_DIRECT 0
#define FTPBRIDGE_LOGON_SITE_HOST 1
#define FTPBRIDGE_LOGON_USER_AT_HOST_FIREWALL 2
#define FTPBRIDGE_LOGON_OPEN_HOST 3
#define FTPBRIDGE_LOGON_FIREWALL_THEN_DIRECT 4
#define FTPBRIDGE_LOGON_USER_AT_HOST 5
#define FTPBRIDGE_LOGON_FIREWALL_USER_AT_HOST 6
#define FTPBRIDGE_LOGON_USER_AT_HOST_FWUSER 7
#define FTPBRIDGE_LOGON_USER_AT_FWUSER_AT_HOST 8
#define FTPBRIDGE_LOGON_SCHEMES 9 /* the number of schemes */

/* The rows getFtpFileList writes at most. */
#define FTPBRIDGE_LIST_ROWS 1024

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque session handle. */
typedef struct ftpbridge_session* ftpbridge_handle;

/* One row of a directory listing table: exactly 136 bytes, no padding. */
typedef struct FileListEntry {
  char Name[128];    /* at most 127 bytes of the name, then a NUL */
  int32_t Size;      /* bytes; -1 for a directory or an unknown size;
                        2147483647 for anything larger */
  int32_t LinkCount; /* second column of a UNIX-style line, else 0 */
} FileListEntry;

/* Makes a new, unconnected session (10 s time-out on every network wait,
   2048-byte transfer blocks). Null when it cannot be made. The host owns the
   session; releaseCFtpClient destroys it. The handle is a number that no
   other session of this process has had or will have. */
FTPBRIDGE_API ftpbridge_handle getCFtpClient(void);

/* Destroys a session: logs out when connected, ends its waiting transfers,
   stops its running ones and waits for their threads (each wait is bounded
   by the time-out), says goodbye (QUIT) to its idle workers, and makes every
   waitChannel and waitAnyChannel on it return at once. A null, unknown or
   already released handle does nothing. The handle is invalid afterwards,
   for good. */
FTPBRIDGE_API void releaseCFtpClient(ftpbridge_handle session);

/* Connects to host:port (low 16 bits of port used) and logs on directly with
   user and password, then changes to "/". True when all of that succeeded.
   Sends QUIT first when the session is still connected.
   A host text "ftpes://name" asks for explicit TLS and "ftps://name" for
   implicit TLS (prefix in any letter case) for this logon only, overriding
   SetTlsMode; see "FTP over TLS" below. */
#ifndef FTPBRIDGE_PREFIXED_NAMES
FTPBRIDGE_API FTPBRIDGE_BOOL login(ftpbridge_handle session, const char* host, int32_t port,
                                   const char* user, const char* password);
#endif

/* As login, with an account and one of the firewall or proxy logon schemes
   0 to 8 (FTPBRIDGE_LOGON_...; 0: direct). Any other scheme gives false before anything is sent.
   Background transfers of the session log on through the same scheme. TLS
   as set by SetTlsMode, or by a host prefix as for login; over a firewall or
   proxy scheme TLS is spoken with the host the control connection reaches. */
FTPBRIDGE_API FTPBRIDGE_BOOL loginEx(ftpbridge_handle session, const char* host, int32_t port,
                                     const char* user, const char* password, const char* account,
                                     const char* firewall_host, int32_t firewall_port,
                                     const char* firewall_user, const char* firewall_password,
                                     int32_t firewall_type);

/* True when the control connection is open. Sends nothing. */
FTPBRIDGE_API FTPBRIDGE_BOOL IsConnected(ftpbridge_handle session);

/* Sends QUIT; true when the server accepted it. The connection is closed
   whenever a reply was read. */
FTPBRIDGE_API FTPBRIDGE_BOOL Logout(ftpbridge_handle session);

/* NOOP; true on a 2xx reply. */
FTPBRIDGE_API FTPBRIDGE_BOOL Noop(ftpbridge_handle session);

/* ABOR; true on any 2xx, 4xx or 5xx reply, false when no reply came or it was
   1xx or 3xx. */
FTPBRIDGE_API FTPBRIDGE_BOOL Abort(ftpbridge_handle session);

/* CWD, CDUP, MKD, RMD and DELE; true on a 2xx reply. A path holding CR, LF
   or NUL is refused without sending anything. */
FTPBRIDGE_API FTPBRIDGE_BOOL ChangeWorkingDirectory(ftpbridge_handle session, const char* path);
FTPBRIDGE_API FTPBRIDGE_BOOL ChangeToParentDirectory(ftpbridge_handle session);
FTPBRIDGE_API FTPBRIDGE_BOOL MakeDirectory(ftpbridge_handle session, const char* path);
FTPBRIDGE_API FTPBRIDGE_BOOL RemoveDir(ftpbridge_handle session, const char* path);
FTPBRIDGE_API FTPBRIDGE_BOOL Delete(ftpbridge_handle session, const char* path);

/* RNFR old_path, then RNTO new_path after a 3xx reply; true on a 2xx reply
   to RNTO. */
FTPBRIDGE_API FTPBRIDGE_BOOL Rename(ftpbridge_handle session, const char* old_path,
                                    const char* new_path);

/* Starts a background download (binary, passive) on a worker connection of
   the session's pool (an idle one, else one logged on now with this
   session's logon settings; see "Worker pool and waits" below). The local
   file is made (or, without resume, emptied) only once the server has taken
   RETR: a download that fails before that (no such remote file, a refused
   logon) leaves no new local file and an existing one exactly as it was.
   Resume rule (unless SetResume(session, 0) was called): an existing local
   file of n bytes is continued only when it is the start of the remote
   file: the download starts K = min(n, 64 KiB) bytes before its end (REST
   n-K, on the data connection that then carries the rest), compares those K
   bytes with the local file's last K bytes and appends only what follows
   them. A local file as long as the remote one (m bytes, from SIZE) or
   longer is compared over bytes m-K to m the same way and then left
   unchanged (the download succeeds; nothing is compared when m is 0). When
   the bytes differ, the transfer ends with status 5, the local file is left
   exactly as it was and getLastError says that the local file is not the
   start of the remote file. A local file of 0 bytes is always a sound start.
   The local file is a regular file or a device (a folder, a pipe or a socket
   fails the transfer, and opening it never waits). A transfer that ends
   short of the size the server announced (SIZE, or the byte count of its
   150 reply), or that receives bytes beyond it, ends with status 5; the
   next DownloadFile continues it. True when the transfer was started; the
   channel identifier (1 or more) is then written to *channel unless channel
   is null. No identifier is in use twice while its channel is listed. */
FTPBRIDGE_API FTPBRIDGE_BOOL DownloadFile(ftpbridge_handle session, const char* remote_file,
                                          const char* local_file, int32_t* channel);

/* Starts a background upload (binary, passive). Resume rule (unless
   SetResume(session, 0) was called): when SIZE tells that the remote file
   exists with m bytes, it is continued (APPE) from its size only when it is
   the start of the local file: first its bytes m-K to m (K = min(m, 64 KiB))
   are read back (REST m-K and RETR on a data connection of their own,
   broken off after K bytes) and compared with the same bytes of the local
   file. A remote file as long as the local one (n bytes) or longer is
   checked the same way over bytes n-K to n and then sent nothing: the
   transfer succeeds, leaving it unchanged. When the bytes differ, or cannot
   be read back, the transfer ends with status 5, nothing is sent and the
   remote file is untouched (getLastError says that the remote file is not
   the start of the local file). A remote file of 0 bytes is always a sound
   start. Note the order: local file first. The local file must be a readable regular file,
   else the transfer fails before anything is sent. What the file holds when
   the transfer begins is sent; when it shrinks meanwhile, so that fewer
   bytes are sent, the transfer ends with status 5. */
FTPBRIDGE_API FTPBRIDGE_BOOL UploadFile(ftpbridge_handle session, const char* local_file,
                                        const char* remote_file, int32_t* channel);

/* Progress of a channel. Returns its status: 1 download running, 3 upload
   running, 4 succeeded, 5 failed (FTPBRIDGE_STATUS_...); -1 for an unknown
   channel or a null transferred pointer (then nothing is written). A channel
   waiting for a worker reports 1 or 3 with 0 bytes. A channel has ended
   once its transfer's final reply was read and its worker went back to the
   session's idle set or said goodbye to the server; the first poll that
   finds it ended returns 4 or 5 with the final counts and forgets the
   channel, so 2 (download data ended) is never returned. No poll waits on
   the network. remaining may be null; it is never below 0, and 0 while the
   size is unknown (the server gave none). Counts are clamped to the 32-bit
   range; getBytes64 gives them whole. An internal error gives 0 and writes
   "getBytes N" to "ftp_err", N telling how far the poll came. */
FTPBRIDGE_API int32_t getBytes(ftpbridge_handle session, int32_t* transferred, int32_t* remaining,
                               int32_t channel);
FTPBRIDGE_API int32_t getBytes64(ftpbridge_handle session, int64_t* transferred, int64_t* remaining,
                                 int32_t channel);

/* Asks a channel to stop: its data connection is broken off at once
   (abortively, a download's and an upload's alike, so a server never takes
   a cut upload for a whole file), and its goodbyes to the server (the
   transfer's final reply, QUIT) are bounded together by one time-out. 0 when
   the channel is listed, else -1. The outcome is then polled with getBytes
   as usual: a stopped transfer ends with status 5 whatever the server
   answers, unless every byte had moved before the stop was seen (then 4
   with the full count). The count polled after a stop is what really moved:
   for a download the local file's size, for an upload every byte handed to
   the data connection (the server holds at most that much). */
FTPBRIDGE_API int32_t stopChannel(ftpbridge_handle session, int32_t channel);

/* Sets the session's transfer block size (512 bytes to 16 MiB); false and no
   change for any other value. Background transfers started afterwards use
   it too. */
FTPBRIDGE_API FTPBRIDGE_BOOL SetBufferSize(ftpbridge_handle session, int32_t bytes);

/* Lists path (LIST, passive) into rows. rows must have room for
   FTPBRIDGE_LIST_ROWS (1024) rows;
   returns the number written (0 when the listing failed), -1 for a null,
   unknown or released handle. A listing is parsed as it arrives and only the
   rows asked for are kept. A listing of more than 64 MiB is cut there: the
   rows before the cut are given. A name that begins with two number words
   ("01 02 a.mp3") is read as the server's NLST of path confirms (one NLST,
   only for listings holding such lines). */
FTPBRIDGE_API int32_t getFtpFileList(ftpbridge_handle session, const char* path,
                                     FileListEntry* rows);

/* As getFtpFileList, writing at most capacity rows, but returns the number
   of rows the listing had (as snprintf does): a result above capacity means
   rows did not fit. rows may be null with capacity 0 to just count. 0 for
   an empty folder or a failed listing (rows then untouched), -1 for a null,
   unknown or released handle or a negative capacity. */
FTPBRIDGE_API int32_t getFtpFileListN(ftpbridge_handle session, const char* path,
                                      FileListEntry* rows, int32_t capacity);

/* Writes "kkk" and a NUL into buffer (at least 4 bytes) and returns 3; a
   null buffer gives 0. */
FTPBRIDGE_API int32_t test(char* buffer);

/* ---- FTP over TLS -------------------------------------------------------
   Settings for the session's next login/loginEx; background transfers of
   that logon inherit them (each worker makes its own TLS session to the same
   server and checks it the same way). With TLS asked for, nothing secret
   goes in the clear: a refused AUTH TLS or a failed handshake fails the
   logon before USER is sent, a refused PROT P fails it too, and every data
   connection (listings and transfers) is TLS, resuming the control
   connection's session. TLS 1.2 and 1.3 only; SNI carries the host name
   (never an address). By default the server's chain is checked against the
   system's trust store and the host name (or address) given to login
   against the certificate: an address, bracketed or not, against its IP
   entries only; a wildcard stands for the left-most label alone and never
   for a public suffix ("*.com"). Each setter returns false for a null handle or a
   bad value, and nothing changes then. */

/* 0 no TLS (the default), 1 explicit TLS (AUTH TLS, required), 2 implicit
   TLS (TLS from the first byte, as on port 990). */
FTPBRIDGE_API FTPBRIDGE_BOOL SetTlsMode(ftpbridge_handle session, int32_t mode);

/* Adds trust: a PEM file of CA certificates (a bundle may hold several).
   Null or empty removes it. The file is read at the logon; one that cannot
   be read fails the logon. */
FTPBRIDGE_API FTPBRIDGE_BOOL SetTlsCaFile(ftpbridge_handle session, const char* pem_path);

/* Pins the server's key: the SHA-256 of the certificate's DER
   SubjectPublicKeyInfo as 64 hex digits (either case). A matching pin alone
   trusts the server (self-signed servers; the name is not checked then); a
   mismatch fails the logon. Null or empty removes it. E.g.
     openssl x509 -in cert.pem -pubkey -noout | openssl pkey -pubin -outform der
       | openssl dgst -sha256 */
FTPBRIDGE_API FTPBRIDGE_BOOL SetTlsPin(ftpbridge_handle session, const char* sha256_hex);

/* 1 checks the certificate (the default); 0 turns the chain and name checks
   off (the connection is then encrypted but not authenticated, unless a pin
   is set: a pin is checked either way). */
FTPBRIDGE_API FTPBRIDGE_BOOL SetTlsVerify(ftpbridge_handle session, int32_t on);
/* ---- Full listings: exact sizes, UTC times, long names ---------------------
   Beside the 136-byte rows above, which hold 127 bytes of a name and 32-bit
   sizes. The server's FEAT is asked once per connection, on the first call
   that needs it. */

/* One entry of a full listing: exactly 1064 bytes, no padding. */
typedef struct FileListEntryEx {
  char Name[1024];      /* NUL-terminated; a longer name is cut and flagged */
  int64_t Size;         /* bytes; -1 unknown (folders as the server says) */
  int64_t Modified;     /* seconds since 1970-01-01 UTC; INT64_MIN unknown */
  int32_t Type;         /* 0 file, 1 folder, 2 link, 3 other */
  int32_t Flags;        /* bit 0: name cut; bits 1-2: time is 1 exact UTC,
                           2 server-local, 3 day only (0: no time) */
  char Permissions[16]; /* "rwxr-xr-x", an MLSD perm fact, or empty */
} FileListEntryEx;

#define FTPBRIDGE_ENTRY_FILE 0
#define FTPBRIDGE_ENTRY_FOLDER 1
#define FTPBRIDGE_ENTRY_LINK 2
#define FTPBRIDGE_ENTRY_OTHER 3
#define FTPBRIDGE_ENTRY_NAME_CUT 1
#define FTPBRIDGE_ENTRY_TIME_MASK 6
#define FTPBRIDGE_ENTRY_TIME_EXACT_UTC 2
#define FTPBRIDGE_ENTRY_TIME_SERVER_LOCAL 4
#define FTPBRIDGE_ENTRY_TIME_DAY_ONLY 6

/* Lists path into rows: MLSD when the server offers it (the folder itself
   and its parent, "." and "..", left out, as are lines with an empty name or
   a NUL in it), else LIST, whose times are the server's local time with a
   guessed year when the line gives none. Writes at most capacity
   rows and returns the number of entries the listing had (rows beyond
   capacity are counted, not written; rows may be null with capacity 0);
   0 for an empty folder; -1 for a null, unknown or released handle, a
   negative capacity or a failed listing. The 64 MiB cut of getFtpFileList applies. */
FTPBRIDGE_API int32_t getFtpFileListEx(ftpbridge_handle session, const char* path,
                                       FileListEntryEx* rows, int32_t capacity);

/* What the server says about one path (MLST when offered, else SIZE, MDTM
   and, for a folder, CWD there and back): true and row filled (Name is the
   last element of path, "/" for the root, whatever the server's reply
   names), false when it does not exist, the call fails or row is null. A
   folder is probed only when PWD's 257 reply names the way back. */
FTPBRIDGE_API FTPBRIDGE_BOOL getFileInfo(ftpbridge_handle session, const char* path,
                                         FileListEntryEx* row);
/* ---- Bounds of the network waits ----------------------------------------
   Every network wait of a session is bounded by its time-out (10 s):
   - each connect: the control connection tries the addresses of a host name
     in the system's order, each connect bounded by the time-out, and keeps
     the first that answers (a name whose first address never answers logs on
     through the next one after one time-out more); a passive data
     connection's connect is bounded the same way;
   - each wait for data to arrive or to be sent, and for an active data
     connection to come in; a data connection that neither sends nor closes
     is given up after FTPBRIDGE_DATA_IDLE_TIMEOUTS time-outs in a row (60 s
     with the 10 s time-out), so that a server pausing for longer than one
     time-out does no harm;
   - a whole reply: it must be complete within
     FTPBRIDGE_REPLY_DEADLINE_TIMEOUTS time-outs and never more than
     FTPBRIDGE_REPLY_DEADLINE_MAX_SECONDS seconds (30 s with the 10 s
     time-out), however it trickles in; a later one fails the call as a
     time-out does and closes the control connection;
   - a whole TLS handshake (control or data connection), within the same
     deadline however it trickles; a later one fails the call as a time-out
     ("TLS: handshake failed (time-out)");
   - the goodbyes of a background transfer that failed or was stopped (its
     final reply, QUIT) share one time-out: QUIT's reply is not waited for.
   A logon that fails in any way closes its connection; a connection the
   server ended is closed by the first call that fails on it, so IsConnected
   gives false from then on. Hosts may be names, dotted IPv4 addresses or
   IPv6 addresses, bare or in brackets ("::1", "[::1]"). */
#define FTPBRIDGE_REPLY_DEADLINE_TIMEOUTS 3
#define FTPBRIDGE_REPLY_DEADLINE_MAX_SECONDS 120
#define FTPBRIDGE_DATA_IDLE_TIMEOUTS 6

/* ---- How server texts are read --------------------------------------------
   Line ends: replies and listings (LIST, NLST, MLSD) are cut into lines at
   LF; a CR right before the LF is part of the line end, not of the line. A
   listing's last line counts without its line end when the data connection
   ended normally.
   Numbers: every number taken from a server (reply codes, SIZE, the 150
   reply's byte count, PASV and EPSV numbers, MDTM, MLSD/MLST sizes and
   dates, listing sizes) is ASCII digits only, checked for overflow and for
   its range; anything else is not given. A SIZE that is not given leaves the
   size unknown (-1 in rows, a transfer judged without it); a PASV reply with
   an empty number or a part above 255 is refused; an impossible date gives
   no time. On IPv4 an EPSV answered with anything but 229 or 421 is followed
   by PASV, and the connection asks PASV only from then on. */

/* ---- Diagnostics and session settings ------------------------------------
 *
 * Texts are written as snprintf writes them: at most size bytes including a
 * NUL (nothing when buffer is null or size is 0), and the return value is the
 * whole text's length, so a host can ask again with room enough; -1 for a
 * null handle. */

/* The last reply the server sent on the session's control connection, all
   its lines joined by LF (no line end after the last). Background transfers
   talk on connections of their own and do not change it. Reading it changes
   nothing. */
FTPBRIDGE_API int32_t getLastReply(ftpbridge_handle session, char* buffer, int32_t size);

/* Why the session's last call failed: the server's reply (as getLastReply),
   or "time-out", "connection refused", "no greeting", "connection closed by
   the server", "connection reset by the server", "cannot resolve the host
   name", a socket failure in words with its operation ("Send error: network
   unreachable"), a TLS reason ("TLS: server certificate not trusted
   (...)", "server refused AUTH TLS: ..."), or a local file's error (the
   system's text, one line of UTF-8).
   getLastErrorKind tells these apart without reading the text. A secret of
   the logon (password, firewall password, account) that a reply quotes is
   shown as "****" here, in getLastReply and in the trace.
   Empty after a call that succeeded. A poll (getBytes, getBytes64) that
   returns 5 makes the failed transfer's reason the session's last error; so
   a failed getFtpFileListN can be told from an empty folder. Reading it
   changes nothing. */
FTPBRIDGE_API int32_t getLastError(ftpbridge_handle session, char* buffer, int32_t size);

/* Asks for a protocol trace: callback(context, direction, line) for each
   command line sent (direction 0) and each reply line read (direction 1),
   without line ends. The password, the firewall password and the account
   are shown as "****", in the commands and wherever a reply quotes them.
   A null callback turns the trace off (the default; then it costs nothing).
   The callback runs on the thread that makes the call into the session,
   and for a background transfer on that transfer's own thread (transfers
   started after this call are traced too), so it must be safe to call from
   any thread; it must not call back into the library.
   False only for a null handle. */
FTPBRIDGE_API FTPBRIDGE_BOOL SetTraceCallback(ftpbridge_handle session,
                                              void (*callback)(void* context, int32_t direction,
                                                               const char* line),
                                              void* context);

/* The bound on every network wait of the session, 1 to 3600 seconds (10 by
   default); false and no change for any other value. Background transfers
   started afterwards use it too. */
FTPBRIDGE_API FTPBRIDGE_BOOL SetTimeout(ftpbridge_handle session, int32_t seconds);

/* The library's version, as "MAJOR.MINOR.PATCH" (static storage). */
FTPBRIDGE_API const char* getLibraryVersion(void);

/* The folder the server put the user in at logon, from a PWD sent right
   after the logon was accepted (before the change to "/"). Empty before any
   logon, and when the server refused the PWD or answered it oddly (that
   never fails the logon). Same buffer rule as getLastReply. */
FTPBRIDGE_API int32_t getHomeDirectory(ftpbridge_handle session, char* buffer, int32_t size);

/* Whether DownloadFile and UploadFile continue partial files (1, the
   default, after the check described there) or start from byte 0 (0: a
   download empties an existing local file once the server has taken RETR,
   an upload sends STOR and the whole file; nothing is compared). Transfers started afterwards use the setting. False only for a
   null handle. */
FTPBRIDGE_API FTPBRIDGE_BOOL SetResume(ftpbridge_handle session, int32_t on);

/* ---- Worker pool and waits ----
   Background transfers run on worker connections that the session keeps
   logged on between transfers: a worker whose transfer succeeded, or was
   refused by the server with the connection left in order (a 5xx or 450
   reply), waits idle for the session's next DownloadFile or UploadFile,
   which then starts at once without a logon. A worker of a stopped
   transfer, or of one that failed on the network, is closed. An idle worker
   is sent NOOP every 60 seconds (and before its reuse when it was idle
   longer), is closed with QUIT after 5 minutes idle, and is replaced by a
   fresh logon, without failing the transfer, when it turns out closed or
   silent. A reused worker is as a fresh one: the logon scheme, TLS and the
   folder "/" of its logon, and the session's transfer settings (time-out,
   resume, block size, verification, trace) as they are when its transfer
   starts. The idle workers are closed
   when the session logs on again and when it is released. */

/* At most n worker connections at once for the session (its own control
   connection is not counted): 1 to 64, or 0 for no limit (the default);
   false and no change for any other value. May be called before or after
   login. Lowering it stops no transfer: it takes effect as transfers end.
   A transfer started while the limit is reached waits: DownloadFile and
   UploadFile return true at once with its identifier, and it reports status
   1 or 3 with 0 bytes until a worker is free; its logon, if one is needed,
   then happens on the worker's thread, and a refused logon ends it with
   status 5 (getLastError gives the reason once it is collected). With a
   limit set, every transfer that needs a new worker goes that way, within
   the limit too: DownloadFile and UploadFile return at once and the logons
   of several workers run side by side. Without a limit (0) a new worker
   logs on before DownloadFile or UploadFile returns, and a refused logon
   makes the call return false.
   stopChannel and releaseCFtpClient end a waiting transfer at once (status
   5, no connection made). When the server answers a worker's logon with
   421 while other workers of the session are connected, the transfer waits
   instead of failing and the limit is lowered to the number connected. */
FTPBRIDGE_API FTPBRIDGE_BOOL SetMaxConnections(ftpbridge_handle session, int32_t n);

/* Blocks until the channel has ended or timeout_ms milliseconds have passed
   (0: do not wait; negative: no limit) and returns what getBytes would: 4 or
   5 once ended, 1 or 3 while running or waiting, -1 for an unknown channel
   or a bad handle. It does not collect the channel: the next getBytes or
   getBytes64 does. A channel has ended once its transfer's final reply was
   read and its worker went back to the idle set or was closed.
   waitChannel and waitAnyChannel are the exceptions to the rule of one call
   at a time per session: they may run on any thread while other threads
   poll, stop or start transfers of the same session, and while it is
   released, which makes them return at once (-1, or the final status of a
   channel that had ended). They return within about a millisecond of the
   end they wait for. */
FTPBRIDGE_API int32_t waitChannel(ftpbridge_handle session, int32_t channel, int32_t timeout_ms);

/* The identifier of a channel of the session that has ended and has not
   been collected, waiting up to timeout_ms milliseconds for one (0: do not
   wait; negative: no limit); 0 when none ended in time; -1 when the session
   lists no channel, for a bad handle, and once the session is released. */
FTPBRIDGE_API int32_t waitAnyChannel(ftpbridge_handle session, int32_t timeout_ms);

/* ---- Server digests and file times ----------------------------------------
   What the server computes of a remote file, and its modification time.
   Servers differ: proftpd (mod_digest) offers HASH and the X-commands and
   MFMT; pyftpdlib offers MFMT; vsftpd and pure-ftpd offer neither. */

/* The server's digest of the whole remote file at path, in lower-case hex,
   with the buffer rule of getLastReply (returns the length; an empty text
   on failure). algorithm is "SHA-512", "SHA-256", "SHA-1", "MD5" or "CRC32"
   in any letter case. HASH is used when FEAT offers the algorithm (OPTS
   HASH selects it), else the algorithm's X-command (XSHA512, XSHA256, XSHA1,
   XMD5, XCRC) as FEAT lists it or as a trial shows. The reply is checked:
   the algorithm it names, the digest's length, hex digits, a range that is
   the whole file. 0 with the reason in getLastError when the algorithm is
   unknown (nothing is sent), the server offers no such digest, refuses the
   file, or answers wrongly; -1 for a null handle. */
FTPBRIDGE_API int32_t getFileHash(ftpbridge_handle session, const char* path,
                                  const char* algorithm, char* buffer, int32_t size);

/* Sets the modification time of the remote file at path to utc_seconds
   (seconds since 1970, UTC; years 1970 to 9999) with MFMT when FEAT offers
   it, else SITE UTIME when the server answers it; false with the reason in
   getLastError otherwise. The time of a remote file is read with
   getFileInfo, whose Modified is exact UTC when MLST or MDTM gave it. */
#if !defined(_WIN32) || defined(FTPBRIDGE_BUILDING)
/* The Windows API (<windows.h>) declares SetFileTime with another type: C
   and C++ hosts on Windows call ftpbridge_SetFileTime (below), the same
   export under a second name; hosts that bind by name (.NET, VBA, Delphi,
   Python) take SetFileTime from the DLL as it is. */
FTPBRIDGE_API FTPBRIDGE_BOOL SetFileTime(ftpbridge_handle session, const char* path,
                                         int64_t utc_seconds);
#endif

/* When on (1), every DownloadFile and UploadFile started afterwards computes
   the local file's digest while it moves the bytes and, at its end, compares
   it with the server's (the strongest the server offers: SHA-512, SHA-256,
   SHA-1, MD5, CRC32), or with none offered the sizes alone; a mismatch ends
   the transfer with status 5 and a reason naming the verification. Off (0)
   by default. False only for a null handle. */
FTPBRIDGE_API FTPBRIDGE_BOOL SetVerify(ftpbridge_handle session, int32_t on);
/* ---- Failure kinds and reply codes ----------------------------------------
   What kind of failure ended the session's last call, told from where it
   arose (never from its text): 0 after a call that succeeded, else one of
   the FTPBRIDGE_FAILURE_ constants below; -1 for a null handle. It goes with
   getLastError: both are set by the same calls, and a poll (getBytes,
   getBytes64) that returns 5 sets both from the failed transfer (and
   getLastReplyCode from its last reply). */
/* clang-format off */
#define FTPBRIDGE_FAILURE_NONE                0
#define FTPBRIDGE_FAILURE_TIMEOUT             1  /* a wait or a reply's deadline ran out */
#define FTPBRIDGE_FAILURE_CONNECTION_REFUSED  2  /* nothing listens at the address */
#define FTPBRIDGE_FAILURE_NAME_NOT_RESOLVED   3  /* the host name gives no address */
#define FTPBRIDGE_FAILURE_CLOSED_BY_SERVER    4  /* the server closed or reset a connection */
#define FTPBRIDGE_FAILURE_SERVER_REFUSAL      5  /* a 4xx or 5xx reply: see getLastReply */
#define FTPBRIDGE_FAILURE_TLS_CERTIFICATE     6  /* untrusted, expired, another name or key */
#define FTPBRIDGE_FAILURE_TLS_OTHER           7  /* handshake, records, AUTH TLS/PROT refused */
#define FTPBRIDGE_FAILURE_LOCAL_FILE          8  /* a local file not opened, read or written */
#define FTPBRIDGE_FAILURE_STOPPED             9  /* the transfer was stopped (stopChannel) */
#define FTPBRIDGE_FAILURE_CUT_TRANSFER       10  /* data short of or beyond the known size */
#define FTPBRIDGE_FAILURE_GARBLED_REPLY      11  /* no reply code, too long, or unusable */
#define FTPBRIDGE_FAILURE_NOT_CONNECTED      12  /* no control connection (no logon, or lost) */
#define FTPBRIDGE_FAILURE_BAD_ARGUMENT       13  /* CR, LF or NUL in a text, no such scheme */
#define FTPBRIDGE_FAILURE_OTHER              14  /* another failure (no route, ...) */
#define FTPBRIDGE_FAILURE_VERIFICATION       15  /* SetVerify: the server's digest differs */
/* clang-format on */
FTPBRIDGE_API int32_t getLastErrorKind(ftpbridge_handle session);

/* The 3-digit code of the last reply the server sent on the session's
   control connection (the reply getLastReply gives), 0 when there was none
   or it had no valid code; -1 for a null handle. A poll that returns 5 sets
   it to the failed transfer's last reply code (0 when it had none). */
FTPBRIDGE_API int32_t getLastReplyCode(ftpbridge_handle session);

/* ---- Prefixed names ----
   Exports under a second name for hosts where the plain name clashes with a
   system function (see the top of this header). */

/* login, under a name that glibc's <utmp.h> does not use. */
FTPBRIDGE_API FTPBRIDGE_BOOL ftpbridge_login(ftpbridge_handle session, const char* host,
                                             int32_t port, const char* user, const char* password);

/* SetFileTime, under a name that the Windows API does not use. */
FTPBRIDGE_API FTPBRIDGE_BOOL ftpbridge_SetFileTime(ftpbridge_handle session, const char* path,
                                                   int64_t utc_seconds);

#ifdef __cplusplus
}
#endif

#endif /* FTPBRIDGE_H_ */
