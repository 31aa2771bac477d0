{ Runs the Pascal unit against a server on 127.0.0.1:
    ftpbridge_test HOST PORT USER PASSWORD ROOT
  ROOT is the folder the server serves; it must hold hello.bin. Exits 0 when
  every check held. }
program ftpbridge_test;

{$MODE DELPHI}

uses
  SysUtils, Classes, ftpbridge;

var
  failures: Integer = 0;

procedure Check(const what: string; held: Boolean);
begin
  if held then
    WriteLn('ok   ', what)
  else
  begin
    WriteLn('FAIL ', what);
    Inc(failures);
  end;
end;

function ReadFileBytes(const name: string): RawByteString;
var
  stream: TFileStream;
begin
  stream := TFileStream.Create(name, fmOpenRead);
  try
    SetLength(Result, stream.Size);
    if stream.Size > 0 then
      stream.ReadBuffer(Result[1], stream.Size);
  finally
    stream.Free;
  end;
end;

var
  session: TFtpHandle;
  host, user, password, root, local, longName: UTF8String;
  port, count, i, channel, status: Int32;
  rows: array of TFileListEntryEx;
  row: TFileListEntryEx;
  done, left: Int64;
  foundHello, foundLong, foundFolder: Boolean;
  content: RawByteString;
  buffer: array[0..7] of AnsiChar;
begin
  host := ParamStr(1);
  port := StrToInt(ParamStr(2));
  user := ParamStr(3);
  password := ParamStr(4);
  root := ParamStr(5);
  content := ReadFileBytes(root + '/hello.bin');
  longName := StringOfChar('n', 150) + '-é.bin';
  with TFileStream.Create(root + '/' + longName, fmCreate) do
    Free;
  CreateDir(root + '/sub');

  Check('the row sizes are the header''s', (SizeOf(TFileListEntry) = 136) and (SizeOf(TFileListEntryEx) = 1064));
  Check('test() writes kkk', (test(@buffer[0]) = 3) and (buffer[0] = 'k') and (buffer[3] = #0));
  Check('the version is given', Length(UTF8String(getLibraryVersion)) >= 5);

  session := getCFtpClient;
  Check('getCFtpClient gives a session', session <> nil);
  Check('IsConnected is false before the logon', not IsConnected(session));
  Check('a wrong password is refused', not ftpbridge_login(session, PAnsiChar(host), port, PAnsiChar(user), 'wrong'));
  Check('getLastError gives the 530 reply', Copy(ReadText(getLastError, session), 1, 3) = '530');
  Check('ftpbridge_login', ftpbridge_login(session, PAnsiChar(host), port, PAnsiChar(user), PAnsiChar(password)));
  Check('the home folder is read', ReadText(getHomeDirectory, session) = '/');

  count := getFtpFileListEx(session, '/', nil, 0);
  SetLength(rows, count);
  if count > 0 then
    count := getFtpFileListEx(session, '/', @rows[0], count);
  foundHello := False;
  foundLong := False;
  foundFolder := False;
  for i := 0 to count - 1 do
  begin
    if (RowName(rows[i]) = 'hello.bin') and (rows[i].Size = Length(content)) and (rows[i].EntryType = FTPBRIDGE_ENTRY_FILE) then
      foundHello := True;
    if (RowName(rows[i]) = longName) and (rows[i].Flags and FTPBRIDGE_ENTRY_NAME_CUT = 0) then
      foundLong := True;
    if (RowName(rows[i]) = 'sub') and (rows[i].EntryType = FTPBRIDGE_ENTRY_FOLDER) then
      foundFolder := True;
  end;
  Check('the full listing has three rows', count = 3);
  Check('a file''s row has its exact size', foundHello);
  Check('a 150-byte UTF-8 name comes back whole', foundLong);
  Check('a folder''s row says folder', foundFolder);
  Check('getFileInfo gives the size', getFileInfo(session, '/hello.bin', @row) and (row.Size = Length(content)) and (RowName(row) = 'hello.bin'));
  Check('getFileInfo of a missing file is false', not getFileInfo(session, '/no-such-file', @row));

  local := GetTempFileName('', 'ftpbridge-pascal');
  Check('SetResume(0)', SetResume(session, 0));
  Check('DownloadFile starts', DownloadFile(session, '/hello.bin', PAnsiChar(local), @channel));
  repeat
    status := getBytes64(session, @done, @left, channel);
    Sleep(10);
  until (status <> FTPBRIDGE_STATUS_DOWNLOADING);
  Check('the download succeeds with every byte', (status = FTPBRIDGE_STATUS_SUCCEEDED) and (done = Length(content)));
  Check('the local file holds the remote bytes', ReadFileBytes(local) = content);
  DeleteFile(local);

  Check('FtpRename', FtpRename(session, '/hello.bin', '/hello2.bin'));
  Check('FtpDelete', FtpDelete(session, '/hello2.bin'));
  Check('FtpDelete of a missing file is false', not FtpDelete(session, '/hello2.bin'));
  Check('Logout', Logout(session));
  releaseCFtpClient(session);
  if failures = 0 then
    WriteLn('every check held')
  else
    WriteLn(failures, ' checks failed');
  if failures <> 0 then
    Halt(1);
end.
