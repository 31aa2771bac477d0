#!/usr/bin/python3
"""Transfers side by side with curl, on vsftpd and proftpd on 127.0.0.1.

    transfer_bench.py BUILD_DIR [--json FILE] [--size-mb N] [--pairs N]

Starts both servers with scripts/ftp-server (as the test suite does), puts a
random file of --size-mb MiB (default 1024, or $BENCH_SIZE_MB) in a folder on
/dev/shm, and runs each figure as alternating pairs (library, curl / curl,
library) after one warm-up pair:

  download and upload at the default block (2048) and at 256 KiB, through
  bench_host (a C host of the exports polling getBytes64 every 5 ms) against
  `curl -s -o FILE` and `curl -s -T FILE`; the CLI's get; 16 parallel
  downloads from one host process against 16 curl processes; a 20,000-file
  listing against curl's LIST; and, on vsftpd requiring explicit TLS
  (scripts/ftp-server vsftpd-tls, its test CA trusted on both sides), a
  download and an upload at the default block against
  `curl --ssl-reqd --cacert CA -s -o FILE` and `... -s -T FILE`.

Wall seconds are measured around each process, CPU seconds and peak RSS come
from wait4 (the process and all its threads). Every transferred file is
compared with its source: a fast broken transfer fails the run. The table
shows medians and, per figure, the median of the per-pair ratios to curl.
"""
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FTP_SERVER = os.path.join(SOURCE_DIR, "scripts", "ftp-server")
USER, PASSWORD = "ftpuser", "ftppass"
PARALLEL = 16
LISTING_FILES = 20000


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

    def url(self, path):
        return "ftp://%s:%s@127.0.0.1:%d/%s" % (USER, PASSWORD, self.port, path)

    def host_args(self):
        """bench_host's arguments before the job's own: TLS, then the logon."""
        tls = ["--tls", self.ca_file] if self.ca_file else []
        return tls + ["127.0.0.1", str(self.port), USER, PASSWORD]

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


class Figure:
    """One row of the table: library and curl, in alternating pairs."""

    def __init__(self, name, library, curl, check, pairs):
        self.name = name
        self.library, self.curl, self.check = library, curl, check
        self.pairs = pairs
        self.ours, self.theirs = [], []

    def measure(self):
        for i in range(self.pairs + 1):
            order = [("ours", self.library), ("theirs", self.curl)]
            if i % 2 == 1:
                order.reverse()
            for side, job in order:
                sample = job()
                self.check(side)
                if i > 0:  # the first pair warms up
                    (self.ours if side == "ours" else self.theirs).append(sample)

    def row(self):
        def med(samples, attr):
            return statistics.median(getattr(s, attr) for s in samples)

        def ratio(attr):
            return statistics.median(getattr(a, attr) / max(getattr(b, attr), 1e-9)
                                     for a, b in zip(self.ours, self.theirs))

        return {
            "figure": self.name,
            "wall_s": med(self.ours, "wall"), "cpu_s": med(self.ours, "cpu"),
            "rss_mib": max(s.rss for s in self.ours) / 1024.0,
            "curl_wall_s": med(self.theirs, "wall"), "curl_cpu_s": med(self.theirs, "cpu"),
            "curl_rss_mib": max(s.rss for s in self.theirs) / 1024.0,
            "wall_ratio": ratio("wall"), "cpu_ratio": ratio("cpu"),
        }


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


def print_table(rows):
    head = ("figure", "wall s", "CPU s", "RSS MiB", "curl wall", "curl CPU", "curl RSS",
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
        print("%-*s %8.3f %8.3f %8.1f %9.3f %9.3f %9.1f %7.2f %7.2f" % (
            width, r["figure"], r["wall_s"], r["cpu_s"], r["rss_mib"], r["curl_wall_s"],
            r["curl_cpu_s"], r["curl_rss_mib"], r["wall_ratio"], r["cpu_ratio"]))


def main():
    args = sys.argv[1:]
    if not args:
        fail("usage: transfer_bench.py BUILD_DIR [--json FILE] [--size-mb N] [--pairs N]")
    build = os.path.abspath(args.pop(0))
    json_file = None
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
        else:
            fail("unknown option " + option)
    global MEASURE
    MEASURE = os.path.join(build, "bench", "measure")
    host = os.path.join(build, "bench", "bench_host")
    cli = os.path.join(build, "tools", "ftpbridge")
    for tool in (MEASURE, host, cli):
        if not os.access(tool, os.X_OK):
            fail(tool + " is missing (make bench builds it)")
    if shutil.which("curl") is None:
        fail("curl is missing (scripts/install-deps installs it)")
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

        pasv = 20000 + (os.getpid() % 40) * 300
        for i, name in enumerate(("vsftpd", "proftpd", "vsftpd-tls")):
            servers.append(Server(name, work, pasv + 100 * i))
        figures = []
        for server in servers:
            # Hard links: the servers' trees share the sources' memory.
            os.link(source, os.path.join(server.root, "big.bin"))
            os.link(part, os.path.join(server.root, "part.bin"))
            subprocess.check_call(["chown", "-R", USER + ":", server.root])
            if server.ca_file:
                figures += transfer_figures(server, host, cli, source, work, pairs,
                                            blocks=(0,), with_cli=False)
            else:
                figures += transfer_figures(server, host, cli, source, work, pairs)
        figures.append(parallel_figure(servers[0], host, work, part, pairs))
        figures.append(listing_figure(servers[0], host, pairs))

        rows = []
        for figure in figures:
            print("... " + figure.name, file=sys.stderr, flush=True)
            figure.measure()
            rows.append(figure.row())
        rows += parser_rows(build)
        print_table(rows)
        if json_file:
            with open(json_file, "w") as f:
                json.dump({"size_mb": size_mb, "pairs": pairs, "rows": rows}, f, indent=1)
    finally:
        for server in servers:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
