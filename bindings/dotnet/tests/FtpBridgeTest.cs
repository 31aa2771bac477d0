// Runs the exports through FtpBridge.cs against a server on 127.0.0.1:
//   mono FtpBridgeTest.exe HOST PORT USER PASSWORD WORKDIR HEADER
// WORKDIR is the folder the server serves; it must hold hello.bin. HEADER is
// include/ftpbridge.h, whose prototypes every declaration must follow. Exits
// 0 when every check held.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using System.Text.RegularExpressions;
using System.Threading;
using FtpBridge;

static class FtpBridgeTest
{
    static int failures;

    static void Check(string what, bool held)
    {
        Console.WriteLine((held ? "ok   " : "FAIL ") + what);
        if (!held)
            failures++;
    }

    // Polls a channel until it ends; returns the final status.
    static int Wait(IntPtr session, int channel, out long transferred)
    {
        long remaining;
        for (int i = 0; i < 6000; i++)
        {
            int status = Native.getBytes64(session, out transferred, out remaining, channel);
            if (status != ChannelStatus.DownloadRunning && status != ChannelStatus.UploadRunning)
                return status;
            Thread.Sleep(10);
        }
        transferred = -1;
        return ChannelStatus.Unknown;
    }

    // The C# form each C type of the header must take.
    static readonly Dictionary<string, string> Forms = new Dictionary<string, string> {
        { "void", "Void" },       { "bool", "Boolean/I1" },         { "FTPBRIDGE_BOOL", "Boolean/I1" },
        { "int32_t", "Int32" },
        { "int64_t", "Int64" },   { "ftpbridge_handle", "IntPtr" }, { "const char*", "String/LPUTF8Str" },
        { "int32_t*", "Int32&" }, { "int64_t*", "Int64&" },         { "FileListEntry*", "FileListEntry[]" },
        { "char*", "Byte[]" },
    };

    static string Form(Type type, ICustomAttributeProvider marshalling)
    {
        var attribute = marshalling.GetCustomAttributes(typeof(MarshalAsAttribute), false)
                            .Cast<MarshalAsAttribute>()
                            .FirstOrDefault();
        return type.Name + (attribute == null ? "" : "/" + attribute.Value);
    }

    static string Spelled(string cType) => Regex.Replace(Regex.Replace(cType.Trim(), @"\s+", " "), @"\s*\*",
                                                         "*");

    // Every declaration of Native agrees with its prototype in the header.
    static void CheckDeclarations(string header)
    {
        string text = File.ReadAllText(header);
        text = Regex.Replace(text, @"/\*.*?\*/", " ", RegexOptions.Singleline);
        text = Regex.Replace(text, @"^[ \t]*#.*$", "", RegexOptions.Multiline);
        var prototypes = new Dictionary<string, string>();
        foreach (Match m in Regex.Matches(text, @"FTPBRIDGE_API\s+([^;(]*?)\s*\b(\w+)\s*\(([^;]*?)\)\s*;"))
        {
            var parameters =
                m.Groups[3]
                    .Value.Split(',')
                    .Select(p => p.Trim())
                    .Where(p => p != "void" && p != "")
                    .Select(p => Forms.TryGetValue(Spelled(Regex.Replace(p, @"\b\w+$", "")), out var f)
                                     ? f
                                     : "?" + p);
            string result = Forms.TryGetValue(Spelled(m.Groups[1].Value), out var r) ? r : "?";
            prototypes[m.Groups[2].Value] = result + "(" + string.Join(", ", parameters) + ")";
        }
        var methods = typeof(Native).GetMethods(BindingFlags.Public | BindingFlags.Static);
        Check("the header has prototypes", prototypes.ContainsKey("getCFtpClient"));
        foreach (var method in methods)
        {
            string declared =
                Form(method.ReturnType, method.ReturnTypeCustomAttributes) + "(" +
                string.Join(", ", method.GetParameters().Select(p => Form(p.ParameterType, p))) + ")";
            prototypes.TryGetValue(method.Name, out var expected);
            Check(method.Name + " is declared as " + (expected ?? "(not in the header)"),
                  declared == expected);
        }
    }

    static int Main(string[] args)
    {
        CheckDeclarations(args[5]);

        string host = args[0], user = args[2], password = args[3], root = args[4];
        int port = int.Parse(args[1]);
        byte[] content = File.ReadAllBytes(Path.Combine(root, "hello.bin"));

        var buffer = new byte[8];
        Check("test() writes kkk",
              Native.test(buffer) == 3 && Encoding.ASCII.GetString(buffer, 0, 3) == "kkk" && buffer[3] == 0);
        Check("the handle is pointer-sized", IntPtr.Size == 8);

        IntPtr session = Native.getCFtpClient();
        Check("getCFtpClient gives a session", session != IntPtr.Zero);
        // Each one-byte bool is checked for false as well as for true.
        Check("IsConnected is false before login", !Native.IsConnected(session));
        Check("a wrong password is refused", !Native.login(session, host, port, user, "wrong"));
        Check("login", Native.login(session, host, port, user, password));
        Check("IsConnected", Native.IsConnected(session));
        Check("Noop", Native.Noop(session));
        Check("Delete of a missing file is false", !Native.Delete(session, "/no-such-file"));
        Check("MakeDirectory", Native.MakeDirectory(session, "/dotnet"));
        Check("ChangeWorkingDirectory", Native.ChangeWorkingDirectory(session, "/dotnet"));

        // A background transfer logs on afresh, so its remote names are absolute.
        string local = Path.GetTempFileName();
        File.WriteAllBytes(local, content);
        int channel;
        long transferred;
        Check("UploadFile starts", Native.UploadFile(session, local, "/dotnet/up.bin", out channel));
        Check("the upload succeeds", Wait(session, channel, out transferred) == ChannelStatus.Succeeded &&
                                         transferred == content.Length);
        Check("the collected channel is unknown",
              Native.getBytes64(session, out transferred, out transferred, channel) == -1);
        Check("Rename", Native.Rename(session, "up.bin", "résumé.bin"));

        string back = local + ".back";
        Check("DownloadFile starts", Native.DownloadFile(session, "/dotnet/résumé.bin", back, out channel));
        Check("the download succeeds", Wait(session, channel, out transferred) == ChannelStatus.Succeeded);
        Check("the downloaded bytes are the uploaded ones", File.ReadAllBytes(back).SequenceEqual(content));

        var rows = new FileListEntry[4];
        for (int i = 0; i < rows.Length; i++)
            rows[i].NameBytes = new byte[128];
        int count = Native.getFtpFileListN(session, "/", rows, rows.Length);
        var names = rows.Take(Math.Min(count, rows.Length)).ToDictionary(r => r.Name, r => r);
        Check("getFtpFileListN lists the root",
              count == 2 && names.ContainsKey("hello.bin") && names.ContainsKey("dotnet"));
        Check("a file's row has its size",
              names.ContainsKey("hello.bin") && names["hello.bin"].Size == content.Length);
        Check("a folder's row has size -1", names.ContainsKey("dotnet") && names["dotnet"].Size == -1);
        count = Native.getFtpFileListN(session, "/dotnet", rows, rows.Length);
        Check("a UTF-8 name comes back whole", count == 1 && rows[0].Name == "résumé.bin");

        Check("Delete", Native.Delete(session, "résumé.bin"));
        Check("ChangeToParentDirectory", Native.ChangeToParentDirectory(session));
        Check("RemoveDir", Native.RemoveDir(session, "/dotnet"));
        Check("SetBufferSize refuses 1 byte", !Native.SetBufferSize(session, 1));
        Check("Logout", Native.Logout(session));
        Check("IsConnected is false after Logout", !Native.IsConnected(session));
        Native.releaseCFtpClient(session);
        File.Delete(local);
        File.Delete(back);

        Console.WriteLine(failures == 0 ? "every check held" : failures + " checks failed");
        return failures == 0 ? 0 : 1;
    }
}
