// FtpBridge.cs: the exports of libftpbridge (ftpbridge.dll on Windows,
// libftpbridge.so on Linux) for C# through P/Invoke. One file: add it to a
// project, or compile it with the program (mcs Program.cs FtpBridge.cs).
//
// Marshalling, as include/ftpbridge.h declares the exports:
// - the session handle is a pointer: IntPtr, never int;
// - "bool" results are one byte: [return: MarshalAs(UnmanagedType.I1)]. The
//   default bool marshalling reads a four-byte Win32 BOOL; this library fills
//   the whole register with 0 or 1, so that would read the same answer, but
//   I1 is what the header declares (and what other C libraries need);
// - texts are NUL-terminated UTF-8 (LPUTF8Str);
// - getBytes64 counts are 64-bit (long);
// - a FileListEntry row is 136 bytes: 128 name bytes, two 32-bit integers.
// A session serves one call at a time: do not call into one session from two
// threads at once (use a lock, or one session per thread).
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace FtpBridge
{
[StructLayout(LayoutKind.Sequential, Pack = 4)]
public struct FileListEntry
{
    // At most 127 bytes of the name (UTF-8 as the server sent it), then a NUL.
    [MarshalAs(UnmanagedType.ByValArray, SizeConst = 128)]
    public byte[] NameBytes;
    // Bytes; -1 for a folder or an unknown size; 2147483647 for anything larger.
    public int Size;
    public int LinkCount;

    public string Name
    {
        get {
            if (NameBytes == null)
                return "";
            int length = Array.IndexOf(NameBytes, (byte)0);
            return Encoding.UTF8.GetString(NameBytes, 0, length < 0 ? NameBytes.Length : length);
        }
    }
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

public static class Native
{
    // "ftpbridge" is ftpbridge.dll on Windows and libftpbridge.so elsewhere.
    public const string Library = "ftpbridge";
    const CallingConvention Cdecl = CallingConvention.Cdecl;
    const UnmanagedType Utf8 = UnmanagedType.LPUTF8Str;

    [DllImport(Library, CallingConvention = Cdecl)]
    public static extern IntPtr getCFtpClient();

    [DllImport(Library, CallingConvention = Cdecl)]
    public static extern void releaseCFtpClient(IntPtr session);

    [DllImport(Library, CallingConvention = Cdecl)]
    [return:MarshalAs(UnmanagedType.I1)]
    public static extern bool login(IntPtr session, [MarshalAs(Utf8)] string host, int port,
                                    [MarshalAs(Utf8)] string user, [MarshalAs(Utf8)] string password);

    [DllImport(Library, CallingConvention = Cdecl)]
    [return:MarshalAs(UnmanagedType.I1)]
    public static extern bool loginEx(IntPtr session, [MarshalAs(Utf8)] string host, int port,
                                      [MarshalAs(Utf8)] string user, [MarshalAs(Utf8)] string password,
                                      [MarshalAs(Utf8)] string account, [MarshalAs(Utf8)] string firewallHost,
                                      int firewallPort, [MarshalAs(Utf8)] string firewallUser,
                                      [MarshalAs(Utf8)] string firewallPassword, int firewallType);

    [DllImport(Library, CallingConvention = Cdecl)]
    [return:MarshalAs(UnmanagedType.I1)]
    public static extern bool IsConnected(IntPtr session);

    [DllImport(Library, CallingConvention = Cdecl)]
    [return:MarshalAs(UnmanagedType.I1)]
    public static extern bool Logout(IntPtr session);

    [DllImport(Library, CallingConvention = Cdecl)]
    [return:MarshalAs(UnmanagedType.I1)]
    public static extern bool Noop(IntPtr session);

    [DllImport(Library, CallingConvention = Cdecl)]
    [return:MarshalAs(UnmanagedType.I1)]
    public static extern bool Abort(IntPtr session);

    [DllImport(Library, CallingConvention = Cdecl)]
    [return:MarshalAs(UnmanagedType.I1)]
    public static extern bool ChangeWorkingDirectory(IntPtr session, [MarshalAs(Utf8)] string path);

    [DllImport(Library, CallingConvention = Cdecl)]
    [return:MarshalAs(UnmanagedType.I1)]
    public static extern bool ChangeToParentDirectory(IntPtr session);

    [DllImport(Library, CallingConvention = Cdecl)]
    [return:MarshalAs(UnmanagedType.I1)]
    public static extern bool MakeDirectory(IntPtr session, [MarshalAs(Utf8)] string path);

    [DllImport(Library, CallingConvention = Cdecl)]
    [return:MarshalAs(UnmanagedType.I1)]
    public static extern bool RemoveDir(IntPtr session, [MarshalAs(Utf8)] string path);

    [DllImport(Library, CallingConvention = Cdecl)]
    [return:MarshalAs(UnmanagedType.I1)]
    public static extern bool Delete(IntPtr session, [MarshalAs(Utf8)] string path);

    [DllImport(Library, CallingConvention = Cdecl)]
    [return:MarshalAs(UnmanagedType.I1)]
    public static extern bool Rename(IntPtr session, [MarshalAs(Utf8)] string oldPath,
                                     [MarshalAs(Utf8)] string newPath);

    // Background transfers: the channel identifier comes back in channel.
    [DllImport(Library, CallingConvention = Cdecl)]
    [return:MarshalAs(UnmanagedType.I1)]
    public static extern bool DownloadFile(IntPtr session, [MarshalAs(Utf8)] string remoteFile,
                                           [MarshalAs(Utf8)] string localFile, out int channel);

    // Note the order: local file first.
    [DllImport(Library, CallingConvention = Cdecl)]
    [return:MarshalAs(UnmanagedType.I1)]
    public static extern bool UploadFile(IntPtr session, [MarshalAs(Utf8)] string localFile,
                                         [MarshalAs(Utf8)] string remoteFile, out int channel);

    [DllImport(Library, CallingConvention = Cdecl)]
    public static extern int getBytes(IntPtr session, out int transferred, out int remaining, int channel);

    [DllImport(Library, CallingConvention = Cdecl)]
    public static extern int getBytes64(IntPtr session, out long transferred, out long remaining,
                                        int channel);

    [DllImport(Library, CallingConvention = Cdecl)]
    public static extern int stopChannel(IntPtr session, int channel);

    [DllImport(Library, CallingConvention = Cdecl)]
    [return:MarshalAs(UnmanagedType.I1)]
    public static extern bool SetBufferSize(IntPtr session, int bytes);

    // rows must hold 1024 entries.
    [DllImport(Library, CallingConvention = Cdecl)]
    public static extern int getFtpFileList(IntPtr session, [MarshalAs(Utf8)] string path,
                                            [In, Out] FileListEntry[] rows);

    [DllImport(Library, CallingConvention = Cdecl)]
    public static extern int getFtpFileListN(IntPtr session, [MarshalAs(Utf8)] string path,
                                             [In, Out] FileListEntry[] rows, int capacity);

    // buffer: at least 4 bytes.
    [DllImport(Library, CallingConvention = Cdecl)]
    public static extern int test([Out] byte[] buffer);
}
}
