#!/usr/bin/python3
"""Transfers side by side with curl (and lftp), on vsftpd and proftpd on 127.0.0.1.

    transfer_bench.py BUILD_DIR [--json FILE] [--size-mb N] [--pairs N] [--only TEXT]...

Starts the servers with scripts/ftp-server (as the test suite does), puts a
random file of --size-mb MiB (default 1024, or $BENCH_SIZE_MB) in a folder on
/dev/shm, and runs each figure as alternating pairs (ours, peer / peer, ours)
after one warm-up pair:

  download and upload at the default block (2048) and at 256 KiB, through
  bench_host (a C host of the exports, waiting with waitChannel) against
  `curl -s -o FILE` and `curl -s -T FILE`; the CLI's get; 16 parallel
  downloads from one host process against 16 curl processes; a 20,000-file
  listing against curl's LIST; and, on vsftpd requiring explicit TLS
  (scripts/ftp-server vsftpd-tls, its test CA trusted on both sides), a
  download and an upload at the default block against
  `curl --ssl-reqd --cacert CA -s -o FILE` and `... -s -T FILE`;

  200 files of 4 KiB each way, at most 8 at once (bench_host mget/mput: one
  session, SetMaxConnections(8), collected with waitAnyChannel) against one
  `curl --parallel --parallel-max 8` process, on vsftpd and proftpd; 20 URLs
  in one run of the CLI's get against one curl process with the same URLs;

  `ftpbridge mirror` of a 200-file tree, a second mirror with nothing
  changed, and `mirror -R`, against `lftp -e "mirror ...; quit"` (our side
  is skipped, with the reason, while `ftpbridge mirror --help` fails);

  on proftpd, a download with SetVerify(1) (its SHA-256 through HASH)
  against what a careful curl user does (curl, sha256sum of the file, one
  HASH request), and against the same download with SetVerify(0).

Wall seconds are measured around each process, CPU seconds and peak RSS come
from wait4 (the process and all its threads and children). Every
transferred file is compared with its source: a fast broken transfer fails
the run. The table shows medians and, per figure, the median of the per-pair
ratios to the peer. Below it: the control connections the server saw for
each side of the many-file, CLI and mirror figures (counted by a relay in
front of the control port, in one further unmeasured run of each side), the
files a second mirror wrote (none, when nothing changed), and the CPU of
hashing the big file once. --only runs the figures whose names hold TEXT.
"""
import filecmp
import json
import os
import pwd
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FTP_SERVER = os.path.join(SOURCE_DIR, "scripts", "ftp-server")
USER, PASSWORD = "ftpuser", "ftppass"
PARALLEL = 16
LISTING_FILES = 20000
SMALL_FILES, SMALL_SIZE, MANY_AT_ONCE = 200, 4096, 8
CLI_URLS = 20
TREE_FOLDERS = 10  # the mirrored tree: SMALL_FILES files in these folders


def fail(message):
    print("transfer_bench: " + message, file=sys.stderr)
    sys.exit(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, name, work, pasv_lo):
        self.name = name
        self.work = os.path.join(work, name)
        self.root = os.path.join(self.work, "root")
        self.port = free_port()
        os.makedirs(self.root)
        # "-tls" servers require explicit TLS; scripts/ftp-server makes their
        # test CA and a certificate for 127.0.0.1 under work/tls at start.
        self.ca_file = os.path.join(self.work, "tls", "ca.pem") if name.endswith("-tls") else None
        env = dict(os.environ, FTPBRIDGE_STOP_WITH_PARENT="1", FTPBRIDGE_TLS_CERT="good")
        self.log = open(os.path.join(work, name + ".log"), "w")
        self.process = subprocess.Popen(
            [FTP_SERVER, name, self.work, str(self.port), str(pasv_lo), str(pasv_lo + 99)],
            stdout=self.log, stderr=subprocess.STDOUT, env=env, start_new_session=True)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1) as c:
                    if c.recv(3) == b"220":
                        return
            except OSError:
                time.sleep(0.02)
        self.stop()
        fail("%s did not start (see %s.log)" % (name, name))

    def url(self, path, port=None):
        return "ftp://%s:%s@127.0.0.1:%d/%s" % (USER, PASSWORD, port or self.port, path)

    def host_args(self, port=None, verify=False):
        """bench_host's arguments before the job's own: options, then the
        logon (on port, when given, instead of the server's own)."""
        options = ["--tls", self.ca_file] if self.ca_file else []
        if verify:
            options.append("--verify")
        return options + ["127.0.0.1", str(port or self.port), USER, PASSWORD]

    def curl_args(self):
        return ["curl", "--ssl-reqd", "--cacert", self.ca_file] if self.ca_file else ["curl"]

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, 15)
            self.process.wait()
        self.log.close()


class Sample:
    def __init__(self, wall, cpu, rss_kib):
        self.wall, self.cpu, self.rss = wall, cpu, rss_kib


MEASURE = None  # bench/measure of the build, set in main


def measured(argvs, capture=False):
    """Runs the commands at once under measure: (sample, stdout)."""
    result = os.path.join(tempfile.gettempdir(), "ftpbridge-bench-%d.result" % os.getpid())
    argv = [MEASURE, result]
    for a in argvs:
        argv += ["--"] + a
    process = subprocess.run(argv, stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    try:
        with open(result) as f:
            wall, cpu, rss, status = f.read().split()
        os.remove(result)
    except (OSError, ValueError):
        fail("measure failed: " + process.stderr.decode(errors="replace")[:300])
    if int(status) != 0 or process.returncode != 0:
        fail("%s exited %s: %s" % (" ".join(argvs[0][:2]), status,
                                   process.stderr.decode(errors="replace").strip()[:300]))
    return Sample(float(wall), float(cpu), int(rss)), process.stdout


def run(argv, quiet_stdout=True):
    return measured([argv], capture=not quiet_stdout)


def run_many(argvs):
    return measured(argvs)[0]


def same_file(a, b):
    return subprocess.call(["cmp", "-s", a, b]) == 0


def remove(path):
    if os.path.isdir(path):
        shutil.rmtree(path)
    elif os.path.exists(path):
        os.remove(path)


class ConnectionCounter:
    """A relay in front of a server's control port that counts the
    connections made to it (and the most open at once). Only the control
    connections pass through it: the data connections go to the address and
    port the server's PASV/EPSV replies name, the server's own."""

    def __init__(self, server_port):
        self.server_port = server_port
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(128)
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.total = self.open = self.peak = 0
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.total += 1
                self.open += 1
                self.peak = max(self.peak, self.open)
            threading.Thread(target=self.relay, args=(client,), daemon=True).start()

    def relay(self, client):
        try:
            upstream = socket.create_connection(("127.0.0.1", self.server_port))
        except OSError:
            client.close()
            with self.lock:
                self.open -= 1
            return

        def pump(a, b):
            try:
                while True:
                    data = a.recv(65536)
                    if not data:
                        break
                    b.sendall(data)
            except OSError:
                pass
            try:
                b.shutdown(socket.SHUT_WR)
            except OSError:
                pass

        back = threading.Thread(target=pump, args=(upstream, client), daemon=True)
        back.start()
        pump(client, upstream)
        back.join()
        client.close()
        upstream.close()
        with self.lock:
            self.open -= 1

    def settled(self):
        """(total, peak) once every relayed connection has closed."""
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            with self.lock:
                if self.open == 0:
                    break
            time.sleep(0.01)
        with self.lock:
            return self.total, self.peak

    def close(self):
        self.listener.close()


class Figure:
    """One row of the table: the library (or the CLI) and its peer (curl,
    unless peer names another), in alternating pairs. A job is called with
    no argument, or with the port to log on to when the control connections
    are counted (count_on: the server, through a ConnectionCounter, in one
    further unmeasured run of each side). skipped: why the library's side
    cannot run (the peer's side is still measured)."""

    def __init__(self, name, library, curl, check, pairs, peer="curl", count_on=None,
                 skipped=None):
        self.name = name
        self.library, self.curl, self.check = library, curl, check
        self.pairs = pairs
        self.peer, self.count_on, self.skipped = peer, count_on, skipped
        self.ours, self.theirs = [], []
        self.connections = {}

    def measure(self):
        sides = [("ours", self.library), ("theirs", self.curl)]
        if self.skipped:
            sides = sides[1:]
        for i in range(self.pairs + 1):
            order = list(sides)
            if i % 2 == 1:
                order.reverse()
            for side, job in order:
                sample = job()
                self.check(side)
                if i > 0:  # the first pair warms up
                    (self.ours if side == "ours" else self.theirs).append(sample)
        if self.count_on:
            for side, job in sides:
                counter = ConnectionCounter(self.count_on.port)
                try:
                    job(counter.port)
                    self.check(side)
                    self.connections[side] = counter.settled()
                finally:
                    counter.close()

    def row(self):
        def med(samples, attr):
            return statistics.median(getattr(s, attr) for s in samples)

        def ratio(attr):
            return statistics.median(getattr(a, attr) / max(getattr(b, attr), 1e-9)
                                     for a, b in zip(self.ours, self.theirs))

        row = {
            "figure": self.name, "peer": self.peer,
            "curl_wall_s": med(self.theirs, "wall"), "curl_cpu_s": med(self.theirs, "cpu"),
            "curl_rss_mib": max(s.rss for s in self.theirs) / 1024.0,
        }
        if self.skipped:
            row["skipped"] = self.skipped
        else:
            row.update({
                "wall_s": med(self.ours, "wall"), "cpu_s": med(self.ours, "cpu"),
                "rss_mib": max(s.rss for s in self.ours) / 1024.0,
                "wall_ratio": ratio("wall"), "cpu_ratio": ratio("cpu"),
            })
        for side, (total, peak) in self.connections.items():
            key = "connections" if side == "ours" else "curl_connections"
            row[key] = total
            row[key + "_peak"] = peak
        return row


def transfer_figures(server, host, cli, source, work, pairs, blocks=(0, 262144), with_cli=True):
    size_mb = os.path.getsize(source) >> 20
    remote_source = os.path.join(server.root, "big.bin")
    local = os.path.join(work, "local.bin")
    uploaded = os.path.join(server.root, "up.bin")

    def host_get(block):
        def job():
            remove(local)
            return run([host, "get"] + server.host_args() + [str(block), "big.bin", local])[0]
        return job

    def host_put(block):
        def job():
            remove(uploaded)
            return run([host, "put"] + server.host_args() + [str(block), source, "up.bin"])[0]
        return job

    def curl_get():
        remove(local)
        return run(server.curl_args() + ["-s", "-o", local, server.url("big.bin")])[0]

    def curl_put():
        remove(uploaded)
        return run(server.curl_args() + ["-s", "-T", source, server.url("up.bin")])[0]

    def cli_get():
        remove(local)
        return run([cli, "get", "-q", server.url("big.bin"), local])[0]

    def check_download(side):
        if not same_file(local, remote_source):
            fail("%s: a download (%s) differs from its source" % (server.name, side))
        remove(local)

    def check_upload(side):
        if not same_file(uploaded, source):
            fail("%s: an upload (%s) differs from its source" % (server.name, side))
        remove(uploaded)

    tag = "%s, %d MiB" % (server.name, size_mb)
    names = {0: "2048 B", 262144: "256 KiB"}
    figures = []
    for verb, job, curl_job, check in (("download", host_get, curl_get, check_download),
                                       ("upload", host_put, curl_put, check_upload)):
        for block in blocks:
            figures.append(Figure("%s %s blocks (%s)" % (verb, names[block], tag),
                                  job(block), curl_job, check, pairs))
    if with_cli:
        figures.append(Figure("CLI get (%s)" % tag, cli_get, curl_get, check_download, pairs))
    return figures


def parallel_figure(server, host, work, part, pairs):
    part_name = os.path.basename(part)
    locals_ = [os.path.join(work, "par-%02d.bin" % i) for i in range(PARALLEL)]

    def clear():
        for path in locals_:
            remove(path)

    def ours():
        clear()
        argv = [host, "get"] + server.host_args() + ["0"]
        for path in locals_:
            argv += [part_name, path]
        return run(argv)[0]

    def theirs():
        clear()
        return run_many([["curl", "-s", "-o", path, server.url(part_name)] for path in locals_])

    def check(side):
        for path in locals_:
            if not same_file(path, part):
                fail("%s: a parallel download (%s) differs from its source" % (server.name, side))
        clear()

    size = os.path.getsize(part) >> 20
    return Figure("%d parallel downloads of %d MiB (%s)" % (PARALLEL, size, server.name),
                  ours, theirs, check, pairs)


def listing_figure(server, host, pairs):
    folder = os.path.join(server.root, "many")
    os.makedirs(folder)
    for i in range(LISTING_FILES):
        open(os.path.join(folder, "file-%05d.txt" % i), "w").close()
    subprocess.check_call(["chown", "-R", USER + ":", folder])
    counted = {}

    def ours():
        sample, out = run([host, "list"] + server.host_args() + ["/many", str(LISTING_FILES + 10)],
                          quiet_stdout=False)
        counted["ours"] = int(out.strip() or b"0")
        return sample

    def theirs():
        sample, out = run(["curl", "-s", server.url("many/")], quiet_stdout=False)
        counted["theirs"] = out.count(b"\n")
        return sample

    def check(side):
        # A library whose table holds 1024 rows still reads the whole listing.
        if counted.get(side) != LISTING_FILES and not (side == "ours" and counted.get(side) == 1024):
            fail("%s: the listing (%s) had %s entries, not %d"
                 % (server.name, side, counted.get(side), LISTING_FILES))

    return Figure("%d-file listing (%s)" % (LISTING_FILES, server.name), ours, theirs, check, pairs)


def same_files(names, got, expected):
    """Whether each of names is in folder got as it is in folder expected."""
    return all(filecmp.cmp(os.path.join(got, n), os.path.join(expected, n), shallow=False)
               for n in names)


def tree_files(top):
    """The files below top, as paths relative to it."""
    found = []
    for folder, _, files in os.walk(top):
        found += [os.path.relpath(os.path.join(folder, f), top) for f in files]
    return sorted(found)


def same_tree(got, expected):
    return os.path.isdir(got) and tree_files(got) == tree_files(expected) and \
        same_files(tree_files(expected), got, expected)


def fresh_folder(path, owner=None):
    remove(path)
    os.makedirs(path)
    if owner:
        entry = pwd.getpwnam(owner)
        os.chown(path, entry.pw_uid, entry.pw_gid)


def many_file_figures(server, host, work, small, pairs):
    """SMALL_FILES files of SMALL_SIZE bytes each way, at most MANY_AT_ONCE at
    once: bench_host's mget/mput (one session, its pool limited with
    SetMaxConnections) against one curl process with --parallel."""
    names = sorted(os.listdir(small))
    got = os.path.join(work, "small-got")
    up = os.path.join(server.root, "small-up")
    at_once = str(MANY_AT_ONCE)

    def ours_get(port=None):
        fresh_folder(got)
        return run([host, "mget"] + server.host_args(port) + [at_once, "/small", got] + names)[0]

    def curl_get(port=None):
        fresh_folder(got)
        argv = ["curl", "-s", "--parallel", "--parallel-max", at_once]
        for n in names:
            argv += ["-o", os.path.join(got, n), server.url("small/" + n, port)]
        return run(argv)[0]

    def ours_put(port=None):
        fresh_folder(up, USER)
        return run([host, "mput"] + server.host_args(port) + [at_once, small, "/small-up"] +
                   names)[0]

    def curl_put(port=None):
        fresh_folder(up, USER)
        argv = ["curl", "-s", "--parallel", "--parallel-max", at_once]
        for n in names:
            argv += ["-T", os.path.join(small, n), server.url("small-up/" + n, port)]
        return run(argv)[0]

    def check_get(side):
        if not same_files(names, got, small):
            fail("%s: a download of the many files (%s) differs from its source"
                 % (server.name, side))
        remove(got)

    def check_put(side):
        if not same_files(names, up, small):
            fail("%s: an upload of the many files (%s) differs from its source"
                 % (server.name, side))
        remove(up)

    what = "%d x %d KiB %%s, %d at once (%s)" % (len(names), SMALL_SIZE >> 10, MANY_AT_ONCE,
                                                 server.name)
    return [Figure(what % "downloads", ours_get, curl_get, check_get, pairs, count_on=server),
            Figure(what % "uploads", ours_put, curl_put, check_put, pairs, count_on=server)]


def cli_urls_figure(server, cli, work, small, pairs):
    """CLI_URLS URLs in one run of the CLI against one curl process."""
    names = sorted(os.listdir(small))[:CLI_URLS]
    got = os.path.join(work, "cli-got")

    def ours(port=None):
        fresh_folder(got)
        return run([cli, "get", "-q"] + [server.url("small/" + n, port) for n in names] +
                   [got + "/"])[0]

    def theirs(port=None):
        fresh_folder(got)
        argv = ["curl", "-s"]
        for n in names:
            argv += ["-o", os.path.join(got, n), server.url("small/" + n, port)]
        return run(argv)[0]

    def check(side):
        if not same_files(names, got, small) or len(os.listdir(got)) != len(names):
            fail("%s: the CLI's downloads of %d URLs (%s) differ from their sources"
                 % (server.name, len(names), side))
        remove(got)

    return Figure("CLI get of %d URLs of %d KiB (%s)" % (len(names), SMALL_SIZE >> 10,
                                                        server.name),
                  ours, theirs, check, pairs, count_on=server)


def lftp(server, commands, port=None):
    return ["lftp", "-e", commands + "; quit", server.url("", port)]


def changed_files(top, before):
    """The files below top that were written, replaced, added or removed
    since before (a snapshot: path -> (inode, ctime)); a mirror that
    transfers no file changes none."""
    now = snapshot(top)
    return sum(1 for p in set(now) | set(before) if now.get(p) != before.get(p))


def snapshot(top):
    result = {}
    for path in tree_files(top):
        st = os.stat(os.path.join(top, path))
        result[path] = (st.st_ino, st.st_ctime_ns)
    return result


def mirror_figures(server, cli, work, tree, pairs, skipped):
    """The CLI's mirror of a tree both ways against lftp's, and a second
    mirror with nothing changed, into a copy made by the same program."""
    got = os.path.join(work, "mirror-got")
    up = os.path.join(server.root, "tree-up")
    copies = {"ours": os.path.join(work, "mirror-ours"),
              "theirs": os.path.join(work, "mirror-lftp")}
    rewritten = {}
    url = server.url("tree/")

    def ours_get(port=None):
        remove(got)
        return run([cli, "mirror", server.url("tree/", port), got])[0]

    def lftp_get(port=None):
        remove(got)
        return run(lftp(server, "mirror /tree " + got, port))[0]

    def check_get(side):
        if not same_tree(got, tree):
            fail("%s: a mirror (%s) differs from its source" % (server.name, side))
        remove(got)

    def again(side, argv):
        def job():
            copy = copies[side]
            if not os.path.isdir(copy):
                subprocess.check_call(argv, stdout=subprocess.DEVNULL)
            before = snapshot(copy)
            sample = run(argv)[0]
            rewritten[side] = max(rewritten.get(side, 0), changed_files(copy, before))
            return sample
        return job

    def check_again(side):
        if not same_tree(copies[side], tree):
            fail("%s: a second mirror (%s) differs from its source" % (server.name, side))

    def ours_put(port=None):
        remove(up)
        return run([cli, "mirror", "-R", tree, server.url("tree-up/", port)])[0]

    def lftp_put(port=None):
        remove(up)
        return run(lftp(server, "mirror -R %s /tree-up" % tree, port))[0]

    def check_put(side):
        if not same_tree(up, tree):
            fail("%s: a mirror -R (%s) differs from its source" % (server.name, side))
        remove(up)

    count = len(tree_files(tree))
    tag = "%d files, %s, vs lftp" % (count, server.name)
    second = Figure("mirror again, nothing changed (%s)" % tag,
                    again("ours", [cli, "mirror", url, copies["ours"]]),
                    again("theirs", lftp(server, "mirror /tree " + copies["theirs"])),
                    check_again, pairs, peer="lftp", skipped=skipped)
    second.rewritten = rewritten
    return [Figure("mirror (%s)" % tag, ours_get, lftp_get, check_get, pairs, peer="lftp",
                   count_on=server, skipped=skipped),
            second,
            Figure("mirror -R (%s)" % tag, ours_put, lftp_put, check_put, pairs, peer="lftp",
                   count_on=server, skipped=skipped)]


# What a careful curl user does to know a download is whole: the download,
# the local file's SHA-256, and the server's (one HASH request, with
# Python's ftplib), compared.
CAREFUL_CURL = r"""set -e
curl -s -o "$1" "$2"
here=$(sha256sum "$1" | cut -d" " -f1)
there=$(/usr/bin/python3 -c "$3" "$4" "$5" "$6" "$7" "$8")
[ "$here" = "$there" ]
"""
HASH_REQUEST = r"""import ftplib, sys
f = ftplib.FTP()
f.connect(sys.argv[1], int(sys.argv[2]))
f.login(sys.argv[3], sys.argv[4])
f.sendcmd("OPTS HASH SHA-256")
# The last line: 213 SHA-256 START-END DIGEST NAME
reply = f.sendcmd("HASH " + sys.argv[5]).splitlines()[-1].split()
f.quit()
print(reply[3] if len(reply) > 4 and reply[1] == "SHA-256" else "no digest")
"""


def verify_figures(server, host, source, work, pairs):
    """A verified download (SetVerify(1), the server's SHA-256 through HASH)
    against curl with sha256sum and a HASH request, and against the same
    download unverified (the client's extra CPU)."""
    local = os.path.join(work, "local.bin")
    remote_source = os.path.join(server.root, "big.bin")

    def get(verify):
        def job():
            remove(local)
            return run([host, "get"] + server.host_args(verify=verify) +
                       ["0", "big.bin", local])[0]
        return job

    def careful_curl():
        remove(local)
        return run(["/bin/sh", "-c", CAREFUL_CURL, "sh", local, server.url("big.bin"),
                    HASH_REQUEST, "127.0.0.1", str(server.port), USER, PASSWORD, "big.bin"])[0]

    def check(side):
        if not same_file(local, remote_source):
            fail("%s: a verified download (%s) differs from its source" % (server.name, side))
        remove(local)

    tag = "%s, %d MiB" % (server.name, os.path.getsize(source) >> 20)
    return [Figure("download SetVerify(1) vs curl+sha256sum+HASH (%s)" % tag, get(True),
                   careful_curl, check, pairs, peer="curl, sha256sum, HASH"),
            Figure("download SetVerify(1) vs SetVerify(0) (%s)" % tag, get(True), get(False),
                   check, pairs, peer="SetVerify(0)")]


def hashing_note(source):
    """The CPU of hashing the file once with OpenSSL (the library's own
    digests come from its EVP functions): the most a verified transfer
    should add to the client's CPU."""
    sample = run(["openssl", "dgst", "-sha256", source])[0]
    return "SHA-256 of the %d MiB file once (openssl dgst): %.3f s CPU" % (
        os.path.getsize(source) >> 20, sample.cpu)


def parser_rows(build):
    """The Google Benchmark programs of the build (the listing parser's and
    any other): one row per benchmark with its items per second."""
    rows = []
    for name in sorted(os.listdir(os.path.join(build, "bench"))):
        bench = os.path.join(build, "bench", name)
        if not name.endswith("_bench") or not os.access(bench, os.X_OK):
            continue
        out = subprocess.check_output([bench, "--benchmark_format=json"], stderr=subprocess.DEVNULL)
        for b in json.loads(out)["benchmarks"]:
            rows.append({"figure": name[:-len("_bench")] + " " + b["name"],
                         "items_per_s": b.get("items_per_second"),
                         "ns": b.get("real_time")})
    return rows


def print_table(rows, notes):
    head = ("figure", "wall s", "CPU s", "RSS MiB", "peer wall", "peer CPU", "peer RSS",
            "wall x", "CPU x")
    width = max(len(r["figure"]) for r in rows)
    print("%-*s %8s %8s %8s %9s %9s %9s %7s %7s" % ((width,) + head))
    for r in rows:
        if "items_per_s" in r:
            if r["items_per_s"]:
                print("%-*s %s items/s (lines for the parser; one core)"
                      % (width, r["figure"], "{:,.0f}".format(r["items_per_s"])))
            else:
                print("%-*s %.1f ns each" % (width, r["figure"], r["ns"] or 0))
            continue
        if "skipped" in r:
            print("%-*s %8s %8s %8s %9.3f %9.3f %9.1f %7s %7s" % (
                width, r["figure"], "skipped", "-", "-", r["curl_wall_s"], r["curl_cpu_s"],
                r["curl_rss_mib"], "-", "-"))
            continue
        print("%-*s %8.3f %8.3f %8.1f %9.3f %9.3f %9.1f %7.2f %7.2f" % (
            width, r["figure"], r["wall_s"], r["cpu_s"], r["rss_mib"], r["curl_wall_s"],
            r["curl_cpu_s"], r["curl_rss_mib"], r["wall_ratio"], r["cpu_ratio"]))
    print("The peer is curl unless the figure names another.")
    for note in notes:
        print(note)


def figure_notes(figure, row):
    """Lines below the table: what a figure counted besides its times."""
    notes = []
    if "curl_connections" in row:
        ours = ("%d (at most %d at once)" % (row["connections"], row["connections_peak"])
                if "connections" in row else "-")
        notes.append("%s: control connections the server saw: ours %s, %s %d (at most %d at "
                     "once)" % (figure.name, ours, figure.peer, row["curl_connections"],
                                row["curl_connections_peak"]))
    rewritten = getattr(figure, "rewritten", None)
    if rewritten is not None:
        notes.append("%s: files written by the second run: ours %s, %s %s" % (
            figure.name, rewritten.get("ours", "-"), figure.peer, rewritten.get("theirs", "-")))
    return notes


def mirror_missing(cli):
    """Why the CLI cannot mirror, or None when `ftpbridge mirror --help`
    works."""
    probe = subprocess.run([cli, "mirror", "--help"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE)
    if probe.returncode == 0:
        return None
    first = (probe.stderr.decode(errors="replace").strip().splitlines() or [""])[0]
    return "`ftpbridge mirror --help` failed (exit %d: %s)" % (probe.returncode, first[:80])


def write_random(path, size):
    with open(path, "wb") as f:
        f.write(os.urandom(size))


def make_small_files(work):
    """SMALL_FILES files of SMALL_SIZE bytes in one folder, and a tree of
    SMALL_FILES files of 1 to 16 KiB in TREE_FOLDERS folders (nested two
    deep) for the mirror."""
    small = os.path.join(work, "small")
    os.makedirs(small)
    for i in range(SMALL_FILES):
        write_random(os.path.join(small, "file-%03d.bin" % i), SMALL_SIZE)
    tree = os.path.join(work, "tree")
    for i in range(SMALL_FILES):
        k = i % TREE_FOLDERS
        folder = os.path.join(tree, "folder-%d" % (k // 2), "sub-%d" % (k % 2))
        os.makedirs(folder, exist_ok=True)
        write_random(os.path.join(folder, "file-%03d.txt" % i), 1024 * (1 + i % 16))
    return small, tree


def link_tree(source, target):
    """A copy of the folder source at target whose files are hard links."""
    for folder, _, files in os.walk(source):
        into = os.path.join(target, os.path.relpath(folder, source))
        os.makedirs(into, exist_ok=True)
        for f in files:
            os.link(os.path.join(folder, f), os.path.join(into, f))


def main():
    args = sys.argv[1:]
    if not args:
        fail("usage: transfer_bench.py BUILD_DIR [--json FILE] [--size-mb N] [--pairs N] "
             "[--only TEXT]...")
    build = os.path.abspath(args.pop(0))
    json_file = None
    only = []
    size_mb = int(os.environ.get("BENCH_SIZE_MB", "1024"))
    pairs = int(os.environ.get("BENCH_PAIRS", "3"))
    while args:
        option = args.pop(0)
        if option == "--json" and args:
            json_file = args.pop(0)
        elif option == "--size-mb" and args:
            size_mb = int(args.pop(0))
        elif option == "--pairs" and args:
            pairs = int(args.pop(0))
        elif option == "--only" and args:
            only.append(args.pop(0))
        else:
            fail("unknown option " + option)
    global MEASURE
    MEASURE = os.path.join(build, "bench", "measure")
    host = os.path.join(build, "bench", "bench_host")
    cli = os.path.join(build, "tools", "ftpbridge")
    for tool in (MEASURE, host, cli):
        if not os.access(tool, os.X_OK):
            fail(tool + " is missing (make bench builds it)")
    for peer in ("curl", "lftp"):
        if shutil.which(peer) is None:
            fail(peer + " is missing (scripts/install-deps installs it)")
    if os.geteuid() != 0:
        fail("vsftpd and proftpd need root")

    shm = "/dev/shm" if os.path.isdir("/dev/shm") else None
    work = tempfile.mkdtemp(prefix="ftpbridge-bench-", dir=shm)
    os.chmod(work, 0o755)
    servers = []
    try:
        source = os.path.join(work, "source.bin")
        with open(source, "wb") as f:
            for _ in range(size_mb):
                f.write(os.urandom(1 << 20))
        part = os.path.join(work, "part.bin")
        with open(part, "wb") as f:
            f.write(os.urandom(max(size_mb // PARALLEL, 1) << 20))
        small, tree = make_small_files(work)
        no_mirror = mirror_missing(cli)

        pasv = 20000 + (os.getpid() % 40) * 300
        for i, name in enumerate(("vsftpd", "proftpd", "vsftpd-tls")):
            servers.append(Server(name, work, pasv + 100 * i))
        figures = []
        for server in servers:
            # Hard links: the servers' trees share the sources' memory.
            os.link(source, os.path.join(server.root, "big.bin"))
            os.link(part, os.path.join(server.root, "part.bin"))
            link_tree(small, os.path.join(server.root, "small"))
            link_tree(tree, os.path.join(server.root, "tree"))
            subprocess.check_call(["chown", "-R", USER + ":", server.root])
            if server.ca_file:
                figures += transfer_figures(server, host, cli, source, work, pairs,
                                            blocks=(0,), with_cli=False)
            else:
                figures += transfer_figures(server, host, cli, source, work, pairs)
        figures.append(parallel_figure(servers[0], host, work, part, pairs))
        figures.append(listing_figure(servers[0], host, pairs))
        plain = [server for server in servers if not server.ca_file]
        for server in plain:
            figures += many_file_figures(server, host, work, small, pairs)
        figures.append(cli_urls_figure(servers[0], cli, work, small, pairs))
        for server in plain:
            figures += mirror_figures(server, cli, work, tree, pairs, no_mirror)
        figures += verify_figures(servers[1], host, source, work, pairs)
        if only:
            figures = [f for f in figures if any(text in f.name for text in only)]
            if not figures:
                fail("no figure's name holds " + " or ".join(only))

        rows, notes = [], []
        for figure in figures:
            print("... " + figure.name, file=sys.stderr, flush=True)
            figure.measure()
            rows.append(figure.row())
            notes += figure_notes(figure, rows[-1])
        skips = sorted(set(r["skipped"] for r in rows if "skipped" in r))
        notes = ["Our side of the figures marked skipped: %s" % reason for reason in skips] + notes
        if any("SetVerify" in f.name for f in figures):
            notes.append(hashing_note(source))
        if not only:
            rows += parser_rows(build)
        print_table(rows, notes)
        if json_file:
            with open(json_file, "w") as f:
                json.dump({"size_mb": size_mb, "pairs": pairs, "rows": rows, "notes": notes}, f,
                          indent=1)
    finally:
        for server in servers:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
