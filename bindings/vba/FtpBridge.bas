Attribute VB_Name = "FtpBridge"
' FtpBridge.bas: the exports of ftpbridge.dll for VBA in 64-bit Office.
' Import this module (File > Import File...), put ftpbridge.dll where Office
' finds it (beside the workbook and ChDir there, or on PATH), and call the
' functions below. See FtpBridgeExample at the end.
'
' - handles are LongPtr; int32_t is Long, int64_t is LongLong;
' - true/false answers are read as Long (the library fills the whole 32-bit
'   register with 0 or 1) and compared with 0;
' - texts are passed ByVal As String: VBA hands the library an ANSI copy,
'   so use plain ASCII names, or pass the address of a UTF-8 byte array
'   (see Utf8) where a name holds other characters;
' - a session serves one call at a time.
' A new export is one Declare line below.
Option Explicit

Public Const FTPBRIDGE_STATUS_UNKNOWN As Long = -1
Public Const FTPBRIDGE_STATUS_DOWNLOADING As Long = 1
Public Const FTPBRIDGE_STATUS_UPLOADING As Long = 3
Public Const FTPBRIDGE_STATUS_SUCCEEDED As Long = 4
Public Const FTPBRIDGE_STATUS_FAILED As Long = 5
Public Const FTPBRIDGE_ENTRY_FOLDER As Long = 1

' One row of getFtpFileList: 136 bytes.
Public Type FileListEntry
    Name(0 To 127) As Byte
    Size As Long
    LinkCount As Long
End Type

' One row of a full listing (getFtpFileListEx, getFileInfo): 1064 bytes.
Public Type FileListEntryEx
    Name(0 To 1023) As Byte
    Size As LongLong
    Modified As LongLong
    EntryType As Long
    Flags As Long
    Permissions(0 To 15) As Byte
End Type

Public Declare PtrSafe Function getCFtpClient Lib "ftpbridge" () As LongPtr
Public Declare PtrSafe Sub releaseCFtpClient Lib "ftpbridge" (ByVal session As LongPtr)
Public Declare PtrSafe Function ftpbridge_login Lib "ftpbridge" (ByVal session As LongPtr, ByVal host As String, ByVal port As Long, ByVal user As String, ByVal password As String) As Long
Public Declare PtrSafe Function FtpLogin Lib "ftpbridge" Alias "login" (ByVal session As LongPtr, ByVal host As String, ByVal port As Long, ByVal user As String, ByVal password As String) As Long
Public Declare PtrSafe Function loginEx Lib "ftpbridge" (ByVal session As LongPtr, ByVal host As String, ByVal port As Long, ByVal user As String, ByVal password As String, ByVal account As String, ByVal firewallHost As String, ByVal firewallPort As Long, ByVal firewallUser As String, ByVal firewallPassword As String, ByVal firewallType As Long) As Long
Public Declare PtrSafe Function IsConnected Lib "ftpbridge" (ByVal session As LongPtr) As Long
Public Declare PtrSafe Function Logout Lib "ftpbridge" (ByVal session As LongPtr) As Long
Public Declare PtrSafe Function Noop Lib "ftpbridge" (ByVal session As LongPtr) As Long
Public Declare PtrSafe Function FtpAbort Lib "ftpbridge" Alias "Abort" (ByVal session As LongPtr) As Long
Public Declare PtrSafe Function ChangeWorkingDirectory Lib "ftpbridge" (ByVal session As LongPtr, ByVal path As String) As Long
Public Declare PtrSafe Function ChangeToParentDirectory Lib "ftpbridge" (ByVal session As LongPtr) As Long
Public Declare PtrSafe Function MakeDirectory Lib "ftpbridge" (ByVal session As LongPtr, ByVal path As String) As Long
Public Declare PtrSafe Function RemoveDir Lib "ftpbridge" (ByVal session As LongPtr, ByVal path As String) As Long
Public Declare PtrSafe Function FtpDelete Lib "ftpbridge" Alias "Delete" (ByVal session As LongPtr, ByVal path As String) As Long
Public Declare PtrSafe Function FtpRename Lib "ftpbridge" Alias "Rename" (ByVal session As LongPtr, ByVal oldPath As String, ByVal newPath As String) As Long
Public Declare PtrSafe Function DownloadFile Lib "ftpbridge" (ByVal session As LongPtr, ByVal remoteFile As String, ByVal localFile As String, ByRef channel As Long) As Long
Public Declare PtrSafe Function UploadFile Lib "ftpbridge" (ByVal session As LongPtr, ByVal localFile As String, ByVal remoteFile As String, ByRef channel As Long) As Long
Public Declare PtrSafe Function getBytes Lib "ftpbridge" (ByVal session As LongPtr, ByRef transferred As Long, ByRef remaining As Long, ByVal channel As Long) As Long
Public Declare PtrSafe Function getBytes64 Lib "ftpbridge" (ByVal session As LongPtr, ByRef transferred As LongLong, ByRef remaining As LongLong, ByVal channel As Long) As Long
Public Declare PtrSafe Function stopChannel Lib "ftpbridge" (ByVal session As LongPtr, ByVal channel As Long) As Long
Public Declare PtrSafe Function SetBufferSize Lib "ftpbridge" (ByVal session As LongPtr, ByVal bytes As Long) As Long
Public Declare PtrSafe Function getFtpFileList Lib "ftpbridge" (ByVal session As LongPtr, ByVal path As String, ByRef rows As FileListEntry) As Long
Public Declare PtrSafe Function getFtpFileListN Lib "ftpbridge" (ByVal session As LongPtr, ByVal path As String, ByRef rows As FileListEntry, ByVal capacity As Long) As Long
Public Declare PtrSafe Function FtpTest Lib "ftpbridge" Alias "test" (ByVal buffer As String) As Long
Public Declare PtrSafe Function SetTlsMode Lib "ftpbridge" (ByVal session As LongPtr, ByVal mode As Long) As Long
Public Declare PtrSafe Function SetTlsCaFile Lib "ftpbridge" (ByVal session As LongPtr, ByVal pemPath As String) As Long
Public Declare PtrSafe Function SetTlsPin Lib "ftpbridge" (ByVal session As LongPtr, ByVal sha256Hex As String) As Long
Public Declare PtrSafe Function SetTlsVerify Lib "ftpbridge" (ByVal session As LongPtr, ByVal on_ As Long) As Long
Public Declare PtrSafe Function getFtpFileListEx Lib "ftpbridge" (ByVal session As LongPtr, ByVal path As String, ByRef rows As FileListEntryEx, ByVal capacity As Long) As Long
Public Declare PtrSafe Function getFileInfo Lib "ftpbridge" (ByVal session As LongPtr, ByVal path As String, ByRef row As FileListEntryEx) As Long
Public Declare PtrSafe Function getLastReply Lib "ftpbridge" (ByVal session As LongPtr, ByVal buffer As String, ByVal size As Long) As Long
Public Declare PtrSafe Function getLastError Lib "ftpbridge" (ByVal session As LongPtr, ByVal buffer As String, ByVal size As Long) As Long
Public Declare PtrSafe Function SetTraceCallback Lib "ftpbridge" (ByVal session As LongPtr, ByVal callback As LongPtr, ByVal context As LongPtr) As Long
Public Declare PtrSafe Function SetTimeout Lib "ftpbridge" (ByVal session As LongPtr, ByVal seconds As Long) As Long
Public Declare PtrSafe Function getLibraryVersion Lib "ftpbridge" () As LongPtr
Public Declare PtrSafe Function getHomeDirectory Lib "ftpbridge" (ByVal session As LongPtr, ByVal buffer As String, ByVal size As Long) As Long
Public Declare PtrSafe Function SetResume Lib "ftpbridge" (ByVal session As LongPtr, ByVal on_ As Long) As Long
' Exports of later libraries: calling one needs a library that has it
' (run-time error 453 otherwise).
Public Declare PtrSafe Function getLastErrorKind Lib "ftpbridge" (ByVal session As LongPtr) As Long
Public Declare PtrSafe Function getLastReplyCode Lib "ftpbridge" (ByVal session As LongPtr) As Long
Public Declare PtrSafe Function SetMaxConnections Lib "ftpbridge" (ByVal session As LongPtr, ByVal n As Long) As Long
Public Declare PtrSafe Function waitChannel Lib "ftpbridge" (ByVal session As LongPtr, ByVal channel As Long, ByVal timeoutMs As Long) As Long
Public Declare PtrSafe Function waitAnyChannel Lib "ftpbridge" (ByVal session As LongPtr, ByVal timeoutMs As Long) As Long
Public Declare PtrSafe Function getFileHash Lib "ftpbridge" (ByVal session As LongPtr, ByVal path As String, ByVal algorithm As String, ByVal buffer As String, ByVal size As Long) As Long
Public Declare PtrSafe Function SetVerify Lib "ftpbridge" (ByVal session As LongPtr, ByVal on_ As Long) As Long
Public Declare PtrSafe Function SetFileTime Lib "ftpbridge" (ByVal session As LongPtr, ByVal path As String, ByVal utcSeconds As LongLong) As Long
Public Declare PtrSafe Function ftpbridge_SetFileTime Lib "ftpbridge" (ByVal session As LongPtr, ByVal path As String, ByVal utcSeconds As LongLong) As Long

' The row's name: the bytes before the first NUL (ASCII names read as is).
Public Function RowName(row As FileListEntryEx) As String
    Dim n As Long
    n = 0
    Do While n < 1024
        If row.Name(n) = 0 Then Exit Do
        n = n + 1
    Loop
    If n = 0 Then
        RowName = ""
    Else
        Dim bytes() As Byte
        ReDim bytes(0 To n - 1)
        Dim i As Long
        For i = 0 To n - 1
            bytes(i) = row.Name(i)
        Next i
        RowName = StrConv(bytes, vbUnicode)
    End If
End Function

' Why the session's last call failed, whole.
Public Function LastError(ByVal session As LongPtr) As String
    Dim length As Long
    length = getLastError(session, vbNullString, 0)
    If length <= 0 Then
        LastError = ""
        Exit Function
    End If
    Dim buffer As String
    buffer = String$(length + 1, vbNullChar)
    getLastError session, buffer, length + 1
    LastError = Left$(buffer, length)
End Function

' A small example: log on, list the root, download one file, wait for it
' (the README's VBA example is this body).
Public Sub FtpBridgeExample()
    Dim session As LongPtr, channel As Long, status As Long
    Dim done As LongLong, remaining As LongLong
    Dim rows(0 To 255) As FileListEntryEx, count As Long, i As Long
    session = getCFtpClient()
    If ftpbridge_login(session, "127.0.0.1", 21, "user", "password") = 0 Then
        MsgBox "logon failed: " & LastError(session)
    Else
        count = getFtpFileListEx(session, "/", rows(0), 256)
        For i = 0 To count - 1
            If i > 255 Then Exit For
            Debug.Print RowName(rows(i)), rows(i).Size
        Next i
        SetResume session, 0
        If DownloadFile(session, "/readme.txt", Environ$("TEMP") & "\readme.txt", channel) <> 0 Then
            Do
                status = getBytes64(session, done, remaining, channel)
                DoEvents
            Loop While status = FTPBRIDGE_STATUS_DOWNLOADING
        End If
        Logout session
    End If
    releaseCFtpClient session
End Sub
