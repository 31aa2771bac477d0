// FtpBridge.cs: libftpbridge (ftpbridge.dll on Windows, libftpbridge.so on
// Linux) for C#. One file: add it to a project, or compile it with the
// program (mcs Program.cs FtpBridge.cs). Written in C# 7, as Mono's mcs
// compiles it.
//
// FtpBridge.Native declares every export as include/ftpbridge.h does (the
// build's tests check each declaration against the header):
// - the session handle is pointer-sized: a SafeHandle (SessionHandle);
// - true/false answers are read as one byte (I1); the library fills the
//   whole register with 0 or 1, so a four-byte reading gives the same;
// - texts are NUL-terminated UTF-8 (LPUTF8Str), texts the library writes are
//   byte buffers decoded as UTF-8;
// - counts, sizes and times of the full listing are 64-bit (long).
// A new export is one line in Native.
//
// FtpBridge.FtpSession is the object API: IDisposable, FtpException with the
// reply, the reply code and the failure kind, Task-returning transfers with
// IProgress and CancellationToken, full listings as RemoteEntry objects.
//
// Mono finds libftpbridge.so beside the assembly, or through the DllMap of
// the FtpBridge.dll.config that the NuGet package and the tests place beside
// it; LD_LIBRARY_PATH is not needed then.
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using System.Threading.Tasks;

namespace FtpBridge
{
// One row of getFtpFileList: 136 bytes, no padding.
[StructLayout(LayoutKind.Sequential, Pack = 4)]
public struct FileListEntry
{
    // At most 127 bytes of the name (UTF-8 as the server sent it), then a NUL.
    [MarshalAs(UnmanagedType.ByValArray, SizeConst = 128)]
    public byte[] NameBytes;
    // Bytes; -1 for a folder or an unknown size; 2147483647 for anything larger.
    public int Size;
    public int LinkCount;

    public string Name { get { return Native.Utf8Text(NameBytes); } }
}

// One row of a full listing (getFtpFileListEx, getFileInfo): 1064 bytes.
[StructLayout(LayoutKind.Sequential, Pack = 8)]
public struct FileListEntryEx
{
    [MarshalAs(UnmanagedType.ByValArray, SizeConst = 1024)]
    public byte[] NameBytes;
    public long Size;     // -1 unknown
    public long Modified; // seconds since 1970 UTC; long.MinValue unknown
    public int Type;      // 0 file, 1 folder, 2 link, 3 other
    public int Flags;     // bit 0 name cut; bits 1-2 the time's kind
    [MarshalAs(UnmanagedType.ByValArray, SizeConst = 16)]
    public byte[] PermissionsBytes;
}

// Channel statuses of getBytes and getBytes64.
public static class ChannelStatus
{
    public const int Unknown = -1;
    public const int DownloadRunning = 1;
    public const int UploadRunning = 3;
    public const int Succeeded = 4;
    public const int Failed = 5;
}

// The session handle: released (releaseCFtpClient) when disposed or collected.
public sealed class SessionHandle : SafeHandle
{
    public SessionHandle() : base(IntPtr.Zero, true) {}
    public override bool IsInvalid { get { return handle == IntPtr.Zero; } }
    protected override bool ReleaseHandle()
    {
        Native.releaseCFtpClient(handle);
        return true;
    }
}

// direction 0: a command sent, 1: a reply line read; line is UTF-8.
[UnmanagedFunctionPointer(CallingConvention.Cdecl)]
public delegate void TraceCallback(IntPtr context, int direction, IntPtr line);

public static class Native
{
    // "ftpbridge" is ftpbridge.dll on Windows and libftpbridge.so elsewhere.
    public const string Library = "ftpbridge";
    const CallingConvention C = CallingConvention.Cdecl;
    const UnmanagedType Utf8 = UnmanagedType.LPUTF8Str;
    const UnmanagedType B = UnmanagedType.I1;

    [DllImport(Library, CallingConvention = C)] public static extern SessionHandle getCFtpClient();
    [DllImport(Library, CallingConvention = C)] public static extern void releaseCFtpClient(IntPtr session);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool login(SessionHandle session, [MarshalAs(Utf8)] string host, int port, [MarshalAs(Utf8)] string user, [MarshalAs(Utf8)] string password);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool ftpbridge_login(SessionHandle session, [MarshalAs(Utf8)] string host, int port, [MarshalAs(Utf8)] string user, [MarshalAs(Utf8)] string password);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool loginEx(SessionHandle session, [MarshalAs(Utf8)] string host, int port, [MarshalAs(Utf8)] string user, [MarshalAs(Utf8)] string password, [MarshalAs(Utf8)] string account, [MarshalAs(Utf8)] string firewallHost, int firewallPort, [MarshalAs(Utf8)] string firewallUser, [MarshalAs(Utf8)] string firewallPassword, int firewallType);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool IsConnected(SessionHandle session);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool Logout(SessionHandle session);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool Noop(SessionHandle session);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool Abort(SessionHandle session);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool ChangeWorkingDirectory(SessionHandle session, [MarshalAs(Utf8)] string path);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool ChangeToParentDirectory(SessionHandle session);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool MakeDirectory(SessionHandle session, [MarshalAs(Utf8)] string path);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool RemoveDir(SessionHandle session, [MarshalAs(Utf8)] string path);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool Delete(SessionHandle session, [MarshalAs(Utf8)] string path);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool Rename(SessionHandle session, [MarshalAs(Utf8)] string oldPath, [MarshalAs(Utf8)] string newPath);
    // Note the order of UploadFile: local file first.
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool DownloadFile(SessionHandle session, [MarshalAs(Utf8)] string remoteFile, [MarshalAs(Utf8)] string localFile, out int channel);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool UploadFile(SessionHandle session, [MarshalAs(Utf8)] string localFile, [MarshalAs(Utf8)] string remoteFile, out int channel);
    [DllImport(Library, CallingConvention = C)] public static extern int getBytes(SessionHandle session, out int transferred, out int remaining, int channel);
    [DllImport(Library, CallingConvention = C)] public static extern int getBytes64(SessionHandle session, out long transferred, out long remaining, int channel);
    [DllImport(Library, CallingConvention = C)] public static extern int stopChannel(SessionHandle session, int channel);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool SetBufferSize(SessionHandle session, int bytes);
    // rows must hold 1024 entries.
    [DllImport(Library, CallingConvention = C)] public static extern int getFtpFileList(SessionHandle session, [MarshalAs(Utf8)] string path, [In, Out] FileListEntry[] rows);
    [DllImport(Library, CallingConvention = C)] public static extern int getFtpFileListN(SessionHandle session, [MarshalAs(Utf8)] string path, [In, Out] FileListEntry[] rows, int capacity);
    [DllImport(Library, CallingConvention = C)] public static extern int test([Out] byte[] buffer);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool SetTlsMode(SessionHandle session, int mode);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool SetTlsCaFile(SessionHandle session, [MarshalAs(Utf8)] string pemPath);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool SetTlsPin(SessionHandle session, [MarshalAs(Utf8)] string sha256Hex);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool SetTlsVerify(SessionHandle session, int on);
    [DllImport(Library, CallingConvention = C)] public static extern int getFtpFileListEx(SessionHandle session, [MarshalAs(Utf8)] string path, [Out] FileListEntryEx[] rows, int capacity);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool getFileInfo(SessionHandle session, [MarshalAs(Utf8)] string path, out FileListEntryEx row);
    [DllImport(Library, CallingConvention = C)] public static extern int getLastReply(SessionHandle session, [Out] byte[] buffer, int size);
    [DllImport(Library, CallingConvention = C)] public static extern int getLastError(SessionHandle session, [Out] byte[] buffer, int size);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool SetTraceCallback(SessionHandle session, TraceCallback callback, IntPtr context);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool SetTimeout(SessionHandle session, int seconds);
    // Static storage: read with Utf8Text(IntPtr), never freed.
    [DllImport(Library, CallingConvention = C)] public static extern IntPtr getLibraryVersion();
    [DllImport(Library, CallingConvention = C)] public static extern int getHomeDirectory(SessionHandle session, [Out] byte[] buffer, int size);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool SetResume(SessionHandle session, int on);
    // Exports of later libraries: an older one throws EntryPointNotFoundException.
    [DllImport(Library, CallingConvention = C)] public static extern int getLastErrorKind(SessionHandle session);
    [DllImport(Library, CallingConvention = C)] public static extern int getLastReplyCode(SessionHandle session);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool SetMaxConnections(SessionHandle session, int n);
    [DllImport(Library, CallingConvention = C)] public static extern int waitChannel(SessionHandle session, int channel, int timeoutMs);
    [DllImport(Library, CallingConvention = C)] public static extern int waitAnyChannel(SessionHandle session, int timeoutMs);
    [DllImport(Library, CallingConvention = C)] public static extern int getFileHash(SessionHandle session, [MarshalAs(Utf8)] string path, [MarshalAs(Utf8)] string algorithm, [Out] byte[] buffer, int size);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool SetVerify(SessionHandle session, int on);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool SetFileTime(SessionHandle session, [MarshalAs(Utf8)] string path, long utcSeconds);
    [DllImport(Library, CallingConvention = C)] [return: MarshalAs(B)] public static extern bool ftpbridge_SetFileTime(SessionHandle session, [MarshalAs(Utf8)] string path, long utcSeconds);

    // The bytes before the first NUL, as UTF-8.
    public static string Utf8Text(byte[] bytes)
    {
        if (bytes == null)
            return "";
        int length = Array.IndexOf(bytes, (byte)0);
        return Encoding.UTF8.GetString(bytes, 0, length < 0 ? bytes.Length : length);
    }

    // A NUL-terminated UTF-8 text at an address the library owns.
    public static string Utf8Text(IntPtr text)
    {
        if (text == IntPtr.Zero)
            return "";
        int length = 0;
        while (Marshal.ReadByte(text, length) != 0)
            length++;
        var bytes = new byte[length];
        Marshal.Copy(text, bytes, 0, length);
        return Encoding.UTF8.GetString(bytes);
    }
}

public enum TlsMode { None = 0, Explicit = 1, Implicit = 2 }

// getLastErrorKind's values (FtpException.Kind), as the header names them.
public static class FailureKind
{
    public const int None = 0;
    public const int Timeout = 1;
    public const int ConnectionRefused = 2;
    public const int NameNotResolved = 3;
    public const int ClosedByServer = 4;
    public const int ServerRefusal = 5;
    public const int TlsCertificate = 6;
    public const int TlsOther = 7;
    public const int LocalFile = 8;
    public const int Stopped = 9;
    public const int CutTransfer = 10;
    public const int GarbledReply = 11;
    public const int NotConnected = 12;
    public const int BadArgument = 13;
    public const int Other = 14;
    public const int Verification = 15;
}
public enum EntryType { File = 0, Folder = 1, Link = 2, Other = 3 }

// One entry of a full listing.
public sealed class RemoteEntry
{
    public string Name { get; internal set; }
    public long? Size { get; internal set; }           // null: unknown
    public DateTimeOffset? Modified { get; internal set; } // null: unknown
    // True when Modified is exact UTC; false for the server's local time (or
    // a day only), given with offset 0 as the server wrote it.
    public bool ModifiedIsUtc { get; internal set; }
    public EntryType Type { get; internal set; }
    public string Permissions { get; internal set; }
    public bool NameCut { get; internal set; }
    public bool IsFolder { get { return Type == EntryType.Folder; } }
    public override string ToString() { return Name; }

    internal static RemoteEntry From(FileListEntryEx row)
    {
        int time = row.Flags & 6;
        var entry = new RemoteEntry {
            Name = Native.Utf8Text(row.NameBytes),
            Size = row.Size < 0 ? (long?)null : row.Size,
            Type = (EntryType)Math.Max(0, Math.Min(3, row.Type)),
            Permissions = Native.Utf8Text(row.PermissionsBytes),
            NameCut = (row.Flags & 1) != 0,
            ModifiedIsUtc = time == 2,
        };
        if (time != 0 && row.Modified != long.MinValue)
            entry.Modified = DateTimeOffset.FromUnixTimeSeconds(row.Modified);
        return entry;
    }
}

public struct TransferProgress
{
    public int Status;
    public long Transferred;
    public long Remaining;
    public TransferProgress(int status, long transferred, long remaining)
    {
        Status = status;
        Transferred = transferred;
        Remaining = remaining;
    }
}

// A call the library refused or could not carry out.
public class FtpException : Exception
{
    public string Call { get; private set; }
    // The failing reply's text (getLastError), or the library's reason.
    public string Reply { get; private set; }
    // The last reply's 3-digit code (getLastReplyCode), null when not known.
    public int? Code { get; private set; }
    // getLastErrorKind's FTPBRIDGE_FAILURE_... value, null when not known.
    public int? Kind { get; private set; }
    public FtpException(string call, string reply, int? code, int? kind)
        : base(call + " failed" + (string.IsNullOrEmpty(reply) ? "" : ": " + reply))
    {
        Call = call;
        Reply = reply;
        Code = code;
        Kind = kind;
    }
}

// One FTP session. Every call into the library holds the session's lock, so
// one object may be shared between threads (calls are serialised).
public sealed class FtpSession : IDisposable
{
    readonly SessionHandle handle;
    readonly object gate = new object();
#pragma warning disable 414
    TraceCallback trace; // kept alive while the library holds it
#pragma warning restore 414
    static bool? hasWait, hasKinds;

    public FtpSession()
    {
        handle = Native.getCFtpClient();
        if (handle.IsInvalid)
            throw new OutOfMemoryException("getCFtpClient gave no session");
    }

    public static string LibraryVersion { get { return Native.Utf8Text(Native.getLibraryVersion()); } }

    public void Dispose()
    {
        lock (gate)
        {
            if (!handle.IsClosed && Native.IsConnected(handle))
                Native.Logout(handle);
            handle.Dispose();
        }
    }

    T Call<T>(Func<SessionHandle, T> call)
    {
        lock (gate)
        {
            if (handle.IsClosed)
                throw new ObjectDisposedException("FtpSession");
            return call(handle);
        }
    }

    void Check(string name, bool ok)
    {
        if (!ok)
            throw Failure(name);
    }

    FtpException Failure(string name)
    {
        lock (gate)
        {
            int? code = null, kind = null;
            if (hasKinds != false)
            {
                try
                {
                    int c = Native.getLastReplyCode(handle);
                    kind = Native.getLastErrorKind(handle);
                    code = c > 0 ? c : (int?)null;
                    hasKinds = true;
                }
                catch (EntryPointNotFoundException)
                {
                    hasKinds = false;
                }
            }
            return new FtpException(name, LastError, code, kind);
        }
    }

    delegate int TextExport(SessionHandle session, byte[] buffer, int size);

    string ReadText(TextExport export)
    {
        return Call(h => {
            int length = export(h, null, 0);
            if (length <= 0)
                return "";
            var buffer = new byte[length + 1];
            export(h, buffer, buffer.Length);
            return Native.Utf8Text(buffer);
        });
    }

    public string LastReply { get { return ReadText(Native.getLastReply); } }
    public string LastError { get { return ReadText(Native.getLastError); } }
    public string HomeDirectory { get { return ReadText(Native.getHomeDirectory); } }
    public bool IsConnected { get { return Call(h => Native.IsConnected(h)); } }

    // TLS settings of the next Login.
    public void SetTls(TlsMode mode, string caFile = null, string pin = null, bool verify = true)
    {
        Check("SetTlsMode", Call(h => Native.SetTlsMode(h, (int)mode)));
        Check("SetTlsCaFile", Call(h => Native.SetTlsCaFile(h, caFile)));
        Check("SetTlsPin", Call(h => Native.SetTlsPin(h, pin)));
        Check("SetTlsVerify", Call(h => Native.SetTlsVerify(h, verify ? 1 : 0)));
    }

    public int TimeoutSeconds { set { Check("SetTimeout", Call(h => Native.SetTimeout(h, value))); } }
    public int BufferSize { set { Check("SetBufferSize", Call(h => Native.SetBufferSize(h, value))); } }

    // Each command sent (direction 0) and reply line read (1), on the thread
    // of the call (a transfer's own thread for its lines). Null turns it off.
    public Action<int, string> Trace
    {
        set {
            TraceCallback callback = null;
            if (value != null)
                callback = (context, direction, line) => value(direction, Native.Utf8Text(line));
            Check("SetTraceCallback", Call(h => Native.SetTraceCallback(h, callback, IntPtr.Zero)));
            trace = callback;
        }
    }

    // Exports of later libraries: an older one throws EntryPointNotFoundException.
    public int MaxConnections { set { Check("SetMaxConnections", Call(h => Native.SetMaxConnections(h, value))); } }
    public bool Verify { set { Check("SetVerify", Call(h => Native.SetVerify(h, value ? 1 : 0))); } }

    // The server's hash of a remote file as lower-case hex ("SHA-256", ...).
    public string FileHash(string path, string algorithm = "SHA-256")
    {
        string hash = ReadText((h, buffer, size) => Native.getFileHash(h, path, algorithm, buffer, size));
        if (hash.Length == 0)
            throw Failure("getFileHash");
        return hash;
    }

    public void SetFileTime(string path, DateTimeOffset modified)
    {
        Check("SetFileTime", Call(h => Native.SetFileTime(h, path, modified.ToUnixTimeSeconds())));
    }

    public void Login(string host, int port, string user, string password)
    {
        Check("login", Call(h => Native.ftpbridge_login(h, host, port, user, password)));
    }

    public void Logout() { Check("Logout", Call(h => Native.Logout(h))); }
    public void Noop() { Check("Noop", Call(h => Native.Noop(h))); }
    public void ChangeDirectory(string path) { Check("ChangeWorkingDirectory", Call(h => Native.ChangeWorkingDirectory(h, path))); }
    public void ChangeToParent() { Check("ChangeToParentDirectory", Call(h => Native.ChangeToParentDirectory(h))); }
    public void MakeDirectory(string path) { Check("MakeDirectory", Call(h => Native.MakeDirectory(h, path))); }
    public void RemoveDirectory(string path) { Check("RemoveDir", Call(h => Native.RemoveDir(h, path))); }
    public void Delete(string path) { Check("Delete", Call(h => Native.Delete(h, path))); }
    public void Rename(string oldPath, string newPath) { Check("Rename", Call(h => Native.Rename(h, oldPath, newPath))); }

    // Every entry of a folder with exact sizes, whole names and times.
    public List<RemoteEntry> ListDirectory(string path)
    {
        int capacity = 256;
        while (true)
        {
            var rows = new FileListEntryEx[capacity];
            int count = Call(h => Native.getFtpFileListEx(h, path, rows, capacity));
            if (count < 0)
                throw Failure("getFtpFileListEx");
            if (count <= capacity)
            {
                var entries = new List<RemoteEntry>(count);
                for (int i = 0; i < count; i++)
                    entries.Add(RemoteEntry.From(rows[i]));
                return entries;
            }
            capacity = count;
        }
    }

    // What the server says about one path; null when it does not exist.
    public RemoteEntry GetInfo(string path)
    {
        return Call(h => {
            FileListEntryEx row;
            return Native.getFileInfo(h, path, out row) ? RemoteEntry.From(row) : null;
        });
    }

    // A download; resume: false overwrites (the local file is replaced only
    // when the download succeeded), true continues a partial local file.
    public Task<TransferProgress> DownloadAsync(string remote, string local, IProgress<TransferProgress> progress = null,
                                                CancellationToken cancel = default(CancellationToken), bool resume = false)
    {
        string target = local;
        bool existed = File.Exists(local);
        bool viaTemporary = !resume && !Directory.Exists(local) && !IsDevice(local);
        if (viaTemporary)
            target = Path.Combine(Path.GetDirectoryName(Path.GetFullPath(local)),
                                  "." + Path.GetFileName(local) + ".part-" + Guid.NewGuid().ToString("N"));
        int channel = Start("DownloadFile", resume, (h, ch) => Native.DownloadFile(h, remote, target, out ch.Value));
        return Run(channel, "DownloadFile", progress, cancel, ok => {
            if (viaTemporary)
            {
                if (ok)
                {
                    if (File.Exists(local))
                        File.Delete(local);
                    File.Move(target, local);
                }
                else if (File.Exists(target))
                    File.Delete(target);
            }
            else if (!ok && !existed && File.Exists(local) && new FileInfo(local).Length == 0)
                File.Delete(local);
        });
    }

    // A device (/dev/null, NUL) is written directly, never replaced.
    static bool IsDevice(string path)
    {
        string full = Path.GetFullPath(path);
        return full.StartsWith("/dev/", StringComparison.Ordinal) ||
               full.StartsWith("/proc/", StringComparison.Ordinal) ||
               full.StartsWith(@"\\.\", StringComparison.Ordinal);
    }

    public Task<TransferProgress> UploadAsync(string local, string remote, IProgress<TransferProgress> progress = null,
                                              CancellationToken cancel = default(CancellationToken), bool resume = false)
    {
        int channel = Start("UploadFile", resume, (h, ch) => Native.UploadFile(h, local, remote, out ch.Value));
        return Run(channel, "UploadFile", progress, cancel, ok => {});
    }

    sealed class Box { public int Value; }

    int Start(string name, bool resume, Func<SessionHandle, Box, bool> start)
    {
        var box = new Box();
        lock (gate)
        {
            Check("SetResume", Call(h => Native.SetResume(h, resume ? 1 : 0)));
            Check(name, Call(h => start(h, box)));
        }
        return box.Value;
    }

    Task<TransferProgress> Run(int channel, string name, IProgress<TransferProgress> progress,
                               CancellationToken cancel, Action<bool> finish)
    {
        return Task.Run(() => {
            using (cancel.Register(() => {
                       try { Call(h => Native.stopChannel(h, channel)); }
                       catch (ObjectDisposedException) {}
                   }))
            {
                while (true)
                {
                    Wait(channel);
                    long done = 0, left = 0;
                    int status = Call(h => Native.getBytes64(h, out done, out left, channel));
                    var state = new TransferProgress(status, done, left);
                    if (status == ChannelStatus.DownloadRunning || status == ChannelStatus.UploadRunning)
                    {
                        if (progress != null)
                            progress.Report(state);
                        continue;
                    }
                    bool ok = status == ChannelStatus.Succeeded;
                    finish(ok);
                    if (progress != null)
                        progress.Report(state);
                    if (ok)
                        return state;
                    cancel.ThrowIfCancellationRequested();
                    throw Failure(name);
                }
            }
        });
    }

    // Until the channel ends or 100 ms pass: waitChannel where the library
    // has it (it wakes at the end), else a 50 ms pause between polls.
    void Wait(int channel)
    {
        if (hasWait != false)
        {
            try
            {
                Native.waitChannel(handle, channel, 100);
                hasWait = true;
                return;
            }
            catch (EntryPointNotFoundException)
            {
                hasWait = false;
            }
        }
        Thread.Sleep(50);
    }
}
}
