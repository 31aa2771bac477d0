// Runs FtpBridge.cs against a server on 127.0.0.1:
//   mono FtpBridgeTest.exe HOST PORT USER PASSWORD ROOT [tls CAFILE]
// ROOT is the folder the server serves; it must hold hello.bin and big.bin.
// Exits 0 when every check held.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Text;
using System.Threading;
using System.Threading.Tasks;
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

    static Exception Thrown(Action action)
    {
        try
        {
            action();
            return null;
        }
        catch (AggregateException e)
        {
            return e.InnerException;
        }
        catch (Exception e)
        {
            return e;
        }
    }

    sealed class Collect : IProgress<TransferProgress>
    {
        public readonly List<TransferProgress> Seen = new List<TransferProgress>();
        public void Report(TransferProgress value) { lock (Seen) Seen.Add(value); }
    }

    // Over explicit TLS: a refused certificate, then a logon trusting the
    // test CA, a listing and a download.
    static int Tls(string host, int port, string user, string password, string root, string caFile)
    {
        byte[] content = File.ReadAllBytes(Path.Combine(root, "hello.bin"));
        using (var untrusted = new FtpSession())
        {
            untrusted.SetTls(TlsMode.Explicit);
            var e = Thrown(() => untrusted.Login(host, port, user, password)) as FtpException;
            Check("an untrusted certificate is refused with a TLS reason",
                  e != null && e.Reply.StartsWith("TLS") &&
                  (e.Kind == null || e.Kind == FailureKind.TlsCertificate));
        }
        using (var ftp = new FtpSession())
        {
            ftp.SetTls(TlsMode.Explicit, caFile);
            ftp.Login(host, port, user, password);
            Check("a TLS logon trusting the test CA", ftp.IsConnected);
            Check("the TLS listing has hello.bin",
                  ftp.ListDirectory("/").Any(x => x.Name == "hello.bin" && x.Size == content.Length));
            string local = Path.Combine(Path.GetTempPath(), "ftpbridge-cs-tls-" + Guid.NewGuid().ToString("N"));
            var done = ftp.DownloadAsync("/hello.bin", local).Result;
            Check("a TLS download is byte-exact", done.Status == 4 && File.ReadAllBytes(local).SequenceEqual(content));
            File.Delete(local);
        }
        Console.WriteLine(failures == 0 ? "every check held" : failures + " checks failed");
        return failures == 0 ? 0 : 1;
    }

    static int Main(string[] args)
    {
        if (args.Length > 6 && args[5] == "tls")
            return Tls(args[0], int.Parse(args[1]), args[2], args[3], args[4], args[6]);
        string host = args[0], user = args[2], password = args[3], root = args[4];
        int port = int.Parse(args[1]);
        byte[] content = File.ReadAllBytes(Path.Combine(root, "hello.bin"));
        string work = Path.Combine(Path.GetTempPath(), "ftpbridge-cs-" + Guid.NewGuid().ToString("N"));
        Directory.CreateDirectory(work);

        Check("the library's version is MAJOR.MINOR.PATCH",
              System.Text.RegularExpressions.Regex.IsMatch(FtpSession.LibraryVersion, @"^\d+\.\d+\.\d+$"));

        using (var refused = new FtpSession())
        {
            var e = Thrown(() => refused.Login(host, port, user, "wrong")) as FtpException;
            Check("a wrong password throws FtpException with the server's reply",
                  e != null && e.Reply.StartsWith("530"));
            Check("the reply code and kind come when the library gives them",
                  e != null && (e.Code == null || e.Code == 530));
        }

        using (var ftp = new FtpSession())
        {
            var lines = new List<string>();
            ftp.Trace = (direction, line) => { lock (lines) lines.Add(direction + " " + line); };
            ftp.TimeoutSeconds = 20;
            ftp.Login(host, port, user, password);
            Check("IsConnected after Login", ftp.IsConnected);
            Check("the trace saw the logon with the password masked",
                  lines.Contains("0 USER " + user) && lines.Contains("0 PASS ****"));
            Check("the home folder is read", ftp.HomeDirectory == "/");

            string longName = new string('n', 150) + "-é.bin";
            File.WriteAllBytes(Path.Combine(root, longName), content);
            ftp.MakeDirectory("/cs");
            var entries = ftp.ListDirectory("/");
            var byName = entries.ToDictionary(x => x.Name, x => x);
            Check("a 150-byte UTF-8 name comes back whole", byName.ContainsKey(longName));
            Check("a file's size is exact", byName.ContainsKey("hello.bin") &&
                                                byName["hello.bin"].Size == content.Length);
            Check("a folder is a folder", byName.ContainsKey("cs") && byName["cs"].IsFolder);
            var stamp = new DateTime(2021, 3, 4, 5, 6, 7, DateTimeKind.Utc);
            File.SetLastWriteTimeUtc(Path.Combine(root, "hello.bin"), stamp);
            var info = ftp.GetInfo("/hello.bin");
            Check("GetInfo gives the size and the UTC time",
                  info != null && info.Size == content.Length && info.ModifiedIsUtc &&
                  info.Modified == new DateTimeOffset(stamp));
            Check("GetInfo of a missing file is null", ftp.GetInfo("/no-such-file") == null);

            // Upload, download back, overwrite by default.
            string local = Path.Combine(work, "up.bin");
            File.WriteAllBytes(local, content);
            var seen = new Collect();
            var up = ftp.UploadAsync(local, "/cs/up.bin", seen).Result;
            Check("UploadAsync succeeds with every byte", up.Status == 4 && up.Transferred == content.Length);
            string back = Path.Combine(work, "back.bin");
            File.WriteAllBytes(back, Encoding.ASCII.GetBytes("unrelated older bytes"));
            var down = ftp.DownloadAsync("/cs/up.bin", back).Result;
            Check("DownloadAsync overwrites an unrelated local file",
                  down.Status == 4 && File.ReadAllBytes(back).SequenceEqual(content));
            Check("the transfer's folder holds no temporary file",
                  Directory.GetFiles(work).Length == 2);

            // A failed download: no new file, an existing one as it was.
            string missing = Path.Combine(work, "missing.bin");
            var failed = Thrown(() => ftp.DownloadAsync("/no-such-file", missing).Wait()) as FtpException;
            Check("a failed download throws FtpException", failed != null && failed.Call == "DownloadFile");
            Check("a failed download leaves no new local file", !File.Exists(missing));
            Thrown(() => ftp.DownloadAsync("/no-such-file", back).Wait());
            Check("a failed download leaves an existing file as it was",
                  File.ReadAllBytes(back).SequenceEqual(content));

            // Cancellation stops the channel.
            using (var cancel = new CancellationTokenSource())
            {
                var slow = new Collect();
                string big = Path.Combine(work, "big.bin");
                var task = ftp.DownloadAsync("/big.bin", big, slow, cancel.Token);
                cancel.Cancel();
                var stopped = Thrown(() => task.Wait());
                Check("a cancelled download ends as cancelled", stopped is OperationCanceledException);
                Check("a cancelled download leaves no local file", !File.Exists(big));
            }

            ftp.Rename("/cs/up.bin", "/cs/résumé.bin");
            Check("a UTF-8 rename is listed", ftp.ListDirectory("/cs").Select(x => x.Name).SequenceEqual(
                                                  new[] { "résumé.bin" }));
            ftp.Delete("/cs/résumé.bin");
            ftp.RemoveDirectory("/cs");
            var cwd = Thrown(() => ftp.ChangeDirectory("/no-such-folder")) as FtpException;
            Check("a refused CWD throws with the 550 reply", cwd != null && cwd.Reply.StartsWith("550"));
            Check("a bad buffer size throws", Thrown(() => ftp.BufferSize = 1) is FtpException);
            ftp.Logout();
            Check("not connected after Logout", !ftp.IsConnected);
        }
        Directory.Delete(work, true);
        Console.WriteLine(failures == 0 ? "every check held" : failures + " checks failed");
        return failures == 0 ? 0 : 1;
    }
}
