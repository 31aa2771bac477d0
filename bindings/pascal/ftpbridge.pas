{ ftpbridge.pas: the exports of libftpbridge for Free Pascal and Delphi
  (64-bit). Every export uses cdecl, the header's convention on every
  platform. True/false answers are LongBool: the library fills the whole
  32-bit register with 0 or 1, so LongBool and Boolean read the same.
  Texts are NUL-terminated UTF-8 (PAnsiChar; pass UTF8String values).
  A session serves one call at a time.
  Abort, Delete and Rename are FtpAbort, FtpDelete and FtpRename here, so
  that SysUtils.Abort, System.Delete and System.Rename stay reachable.

  A new export is one line among the declarations below. }
unit ftpbridge;

{$IFDEF FPC}
{$MODE DELPHI}
{$PACKRECORDS C}
{$ENDIF}

interface

const
{$IFDEF MSWINDOWS}
  FtpBridgeLib = 'ftpbridge.dll';
{$ELSE}
  FtpBridgeLib = 'ftpbridge';
{$ENDIF}

  FTPBRIDGE_STATUS_UNKNOWN = -1;
  FTPBRIDGE_STATUS_DOWNLOADING = 1;
  FTPBRIDGE_STATUS_UPLOADING = 3;
  FTPBRIDGE_STATUS_SUCCEEDED = 4;
  FTPBRIDGE_STATUS_FAILED = 5;
  FTPBRIDGE_LIST_ROWS = 1024;
  FTPBRIDGE_ENTRY_FILE = 0;
  FTPBRIDGE_ENTRY_FOLDER = 1;
  FTPBRIDGE_ENTRY_LINK = 2;
  FTPBRIDGE_ENTRY_OTHER = 3;
  FTPBRIDGE_ENTRY_NAME_CUT = 1;
  FTPBRIDGE_ENTRY_TIME_MASK = 6;
  FTPBRIDGE_ENTRY_TIME_EXACT_UTC = 2;
  FTPBRIDGE_ENTRY_TIME_SERVER_LOCAL = 4;
  FTPBRIDGE_ENTRY_TIME_DAY_ONLY = 6;
  { Modified of a row whose time is unknown. }
  FTPBRIDGE_TIME_UNKNOWN = Low(Int64);

type
  { The session handle: a number the size of a pointer. }
  TFtpHandle = Pointer;
  PInt32 = ^Int32;
  PInt64 = ^Int64;

  { One row of getFtpFileList: 136 bytes, no padding. }
  TFileListEntry = packed record
    Name: array[0..127] of AnsiChar;
    Size: Int32;
    LinkCount: Int32;
  end;
  PFileListEntry = ^TFileListEntry;

  { One row of a full listing (getFtpFileListEx, getFileInfo): 1064 bytes. }
  TFileListEntryEx = packed record
    Name: array[0..1023] of AnsiChar;
    Size: Int64;
    Modified: Int64;
    EntryType: Int32;
    Flags: Int32;
    Permissions: array[0..15] of AnsiChar;
  end;
  PFileListEntryEx = ^TFileListEntryEx;

  TFtpTraceCallback = procedure(context: Pointer; direction: Int32; line: PAnsiChar); cdecl;

function getCFtpClient: TFtpHandle; cdecl; external FtpBridgeLib;
procedure releaseCFtpClient(session: TFtpHandle); cdecl; external FtpBridgeLib;
function ftpbridge_login(session: TFtpHandle; host: PAnsiChar; port: Int32; user, password: PAnsiChar): LongBool; cdecl; external FtpBridgeLib;
function login(session: TFtpHandle; host: PAnsiChar; port: Int32; user, password: PAnsiChar): LongBool; cdecl; external FtpBridgeLib;
function loginEx(session: TFtpHandle; host: PAnsiChar; port: Int32; user, password, account, firewall_host: PAnsiChar; firewall_port: Int32; firewall_user, firewall_password: PAnsiChar; firewall_type: Int32): LongBool; cdecl; external FtpBridgeLib;
function IsConnected(session: TFtpHandle): LongBool; cdecl; external FtpBridgeLib;
function Logout(session: TFtpHandle): LongBool; cdecl; external FtpBridgeLib;
function Noop(session: TFtpHandle): LongBool; cdecl; external FtpBridgeLib;
function FtpAbort(session: TFtpHandle): LongBool; cdecl; external FtpBridgeLib name 'Abort';
function ChangeWorkingDirectory(session: TFtpHandle; path: PAnsiChar): LongBool; cdecl; external FtpBridgeLib;
function ChangeToParentDirectory(session: TFtpHandle): LongBool; cdecl; external FtpBridgeLib;
function MakeDirectory(session: TFtpHandle; path: PAnsiChar): LongBool; cdecl; external FtpBridgeLib;
function RemoveDir(session: TFtpHandle; path: PAnsiChar): LongBool; cdecl; external FtpBridgeLib;
function FtpDelete(session: TFtpHandle; path: PAnsiChar): LongBool; cdecl; external FtpBridgeLib name 'Delete';
function FtpRename(session: TFtpHandle; old_path, new_path: PAnsiChar): LongBool; cdecl; external FtpBridgeLib name 'Rename';
function DownloadFile(session: TFtpHandle; remote_file, local_file: PAnsiChar; channel: PInt32): LongBool; cdecl; external FtpBridgeLib;
function UploadFile(session: TFtpHandle; local_file, remote_file: PAnsiChar; channel: PInt32): LongBool; cdecl; external FtpBridgeLib;
function getBytes(session: TFtpHandle; transferred, remaining: PInt32; channel: Int32): Int32; cdecl; external FtpBridgeLib;
function getBytes64(session: TFtpHandle; transferred, remaining: PInt64; channel: Int32): Int32; cdecl; external FtpBridgeLib;
function stopChannel(session: TFtpHandle; channel: Int32): Int32; cdecl; external FtpBridgeLib;
function SetBufferSize(session: TFtpHandle; bytes: Int32): LongBool; cdecl; external FtpBridgeLib;
function getFtpFileList(session: TFtpHandle; path: PAnsiChar; rows: PFileListEntry): Int32; cdecl; external FtpBridgeLib;
function getFtpFileListN(session: TFtpHandle; path: PAnsiChar; rows: PFileListEntry; capacity: Int32): Int32; cdecl; external FtpBridgeLib;
function test(buffer: PAnsiChar): Int32; cdecl; external FtpBridgeLib;
function SetTlsMode(session: TFtpHandle; mode: Int32): LongBool; cdecl; external FtpBridgeLib;
function SetTlsCaFile(session: TFtpHandle; pem_path: PAnsiChar): LongBool; cdecl; external FtpBridgeLib;
function SetTlsPin(session: TFtpHandle; sha256_hex: PAnsiChar): LongBool; cdecl; external FtpBridgeLib;
function SetTlsVerify(session: TFtpHandle; on_: Int32): LongBool; cdecl; external FtpBridgeLib;
function getFtpFileListEx(session: TFtpHandle; path: PAnsiChar; rows: PFileListEntryEx; capacity: Int32): Int32; cdecl; external FtpBridgeLib;
function getFileInfo(session: TFtpHandle; path: PAnsiChar; row: PFileListEntryEx): LongBool; cdecl; external FtpBridgeLib;
function getLastReply(session: TFtpHandle; buffer: PAnsiChar; size: Int32): Int32; cdecl; external FtpBridgeLib;
function getLastError(session: TFtpHandle; buffer: PAnsiChar; size: Int32): Int32; cdecl; external FtpBridgeLib;
function SetTraceCallback(session: TFtpHandle; callback: TFtpTraceCallback; context: Pointer): LongBool; cdecl; external FtpBridgeLib;
function SetTimeout(session: TFtpHandle; seconds: Int32): LongBool; cdecl; external FtpBridgeLib;
function getLibraryVersion: PAnsiChar; cdecl; external FtpBridgeLib;
function getHomeDirectory(session: TFtpHandle; buffer: PAnsiChar; size: Int32): Int32; cdecl; external FtpBridgeLib;
function SetResume(session: TFtpHandle; on_: Int32): LongBool; cdecl; external FtpBridgeLib;
{ Exports of later libraries: a program that calls one needs a library that
  has it (an unused declaration costs nothing). }
function getLastErrorKind(session: TFtpHandle): Int32; cdecl; external FtpBridgeLib;
function getLastReplyCode(session: TFtpHandle): Int32; cdecl; external FtpBridgeLib;
function SetMaxConnections(session: TFtpHandle; n: Int32): LongBool; cdecl; external FtpBridgeLib;
function waitChannel(session: TFtpHandle; channel, timeout_ms: Int32): Int32; cdecl; external FtpBridgeLib;
function waitAnyChannel(session: TFtpHandle; timeout_ms: Int32): Int32; cdecl; external FtpBridgeLib;
function getFileHash(session: TFtpHandle; path, algorithm: PAnsiChar; buffer: PAnsiChar; size: Int32): Int32; cdecl; external FtpBridgeLib;
function SetVerify(session: TFtpHandle; on_: Int32): LongBool; cdecl; external FtpBridgeLib;
function SetFileTime(session: TFtpHandle; path: PAnsiChar; utc_seconds: Int64): LongBool; cdecl; external FtpBridgeLib;
function ftpbridge_SetFileTime(session: TFtpHandle; path: PAnsiChar; utc_seconds: Int64): LongBool; cdecl; external FtpBridgeLib;

{ A text the library writes (getLastReply, getLastError, getHomeDirectory),
  read whole whatever its length. }
type
  TFtpTextExport = function(session: TFtpHandle; buffer: PAnsiChar; size: Int32): Int32; cdecl;

function ReadText(export_: TFtpTextExport; session: TFtpHandle): UTF8String;
function RowName(const row: TFileListEntryEx): UTF8String;

implementation

function ReadText(export_: TFtpTextExport; session: TFtpHandle): UTF8String;
var
  length_: Int32;
begin
  Result := '';
  length_ := export_(session, nil, 0);
  if length_ <= 0 then
    Exit;
  SetLength(Result, length_);
  export_(session, PAnsiChar(Result), length_ + 1);
end;

function RowName(const row: TFileListEntryEx): UTF8String;
begin
  Result := UTF8String(PAnsiChar(@row.Name[0]));
end;

end.
