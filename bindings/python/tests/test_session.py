"""The Pythonic layer against pyftpdlib (in the test process) and real
servers (vsftpd and pyftpdlib, plain and TLS): logon, listings, transfers
and failures, through the real library."""
import ctypes
import os
import time
from datetime import datetime, timezone

import pytest

import ftpbridge


def _session(server, **options):
    """A Session logged on to server, over TLS when it asks for it."""
    if getattr(server, "tls", False):
        options.setdefault("tls", "explicit")
        options.setdefault("cafile", server.cafile)
    return ftpbridge.Session(*server.logon(), **options)


def test_listdir_gives_whole_names_exact_sizes_and_times(real_server):
    root = real_server.root
    long_name = "n" * 150 + "-é.bin"
    (root / long_name).write_bytes(b"x" * 23)
    (root / "résumé final.txt").write_bytes(b"y" * 5)
    (root / "docs").mkdir()
    os.chmod(root / "docs", 0o777)
    stamp = datetime(2021, 3, 4, 5, 6, 7, tzinfo=timezone.utc)
    os.utime(root / "résumé final.txt", (stamp.timestamp(), stamp.timestamp()))
    # Beyond 32 bits: a sparse file of 5 GiB.
    with open(root / "huge.bin", "wb") as f:
        f.truncate(5 * 1024 ** 3)
    with _session(real_server) as ftp:
        entries = {e.name: e for e in ftp.listdir("/")}
        info = ftp.stat("/résumé final.txt")
        with pytest.raises(ftpbridge.NotFound) as missing:
            ftp.stat("/no-such-file")
    assert set(entries) == {long_name, "résumé final.txt", "docs", "huge.bin"}
    assert entries[long_name].size == 23 and not entries[long_name].name_cut
    assert entries["huge.bin"].size == 5 * 1024 ** 3
    assert entries["docs"].is_dir and entries["docs"].type == "folder"
    assert entries[long_name].type == "file"
    when = entries["résumé final.txt"].modified
    if when is not None and when.tzinfo is not None:
        assert when == stamp  # exact UTC (MLSD)
    else:
        assert when is None or when.tzinfo is None  # a LIST line: the server's local time
    assert info.name == "résumé final.txt" and info.size == 5
    assert info.modified == stamp and info.modified.tzinfo is not None  # MLST/MDTM: exact UTC
    assert missing.value.call == "getFileInfo"


def test_listdir_returns_every_entry_of_a_large_folder(server):
    big = server.root / "many"
    big.mkdir()
    for i in range(1500):
        (big / f"f{i:04}").touch()
    with ftpbridge.Session(*server.logon()) as ftp:
        names = [e.name for e in ftp.listdir("/many")]
    assert sorted(names) == [f"f{i:04}" for i in range(1500)]


def test_download_and_upload_round_trip_with_progress(real_server, tmp_path):
    # CR, LF and NUL bytes: an ASCII-mode transfer would change them.
    content = bytes(range(256)) * 8192 + b"\r\nend\n"
    (real_server.root / "data.bin").write_bytes(content)
    local = tmp_path / "data.bin"
    seen = []
    with _session(real_server) as ftp:
        ftp.set_buffer_size(64 * 1024)
        final = ftp.download("/data.bin", local).wait(progress=seen.append)
        assert final == ftpbridge.Progress(ftpbridge.SUCCEEDED, len(content), 0)
        assert local.read_bytes() == content
        assert seen[-1] == final
        assert all(p.transferred <= len(content) for p in seen)
        ftp.mkdir("/back")
        ftp.upload(local, "/back/copy.bin").wait(timeout=60)
    assert (real_server.root / "back" / "copy.bin").read_bytes() == content


def test_transfers_overwrite_by_default_and_resume_when_asked(server, tmp_path):
    content = b"remote bytes " * 1000
    (server.root / "r.bin").write_bytes(content)
    here = tmp_path / "local"
    here.mkdir()
    local = here / "r.bin"
    local.write_bytes(b"unrelated")  # shorter: resuming would keep it in front
    with ftpbridge.Session(*server.logon()) as ftp:
        ftp.download("/r.bin", local).wait()
        assert local.read_bytes() == content
        assert sorted(p.name for p in here.iterdir()) == ["r.bin"]  # no temporary left
        local.write_bytes(content[:100])  # a true start
        ftp.download("/r.bin", local, resume=True).wait()
        assert local.read_bytes() == content
        (server.root / "up.bin").write_bytes(b"old remote bytes, longer than nothing")
        small = here / "small.bin"
        small.write_bytes(b"new")
        ftp.upload(small, "/up.bin").wait()
    assert (server.root / "up.bin").read_bytes() == b"new"


@pytest.mark.parametrize("existing", [None, b"", b"kept bytes"])
def test_a_failed_download_leaves_the_local_file_as_it_was(server, tmp_path, existing):
    here = tmp_path / "local"
    here.mkdir()
    local = here / "local.bin"
    if existing is not None:
        local.write_bytes(existing)
    with ftpbridge.Session(*server.logon()) as ftp:
        for resume in (False, True):
            with pytest.raises(ftpbridge.NotFound) as failure:
                ftp.download("/no-such-file", local, resume=resume).wait(timeout=60)
            assert failure.value.call == "DownloadFile"
            assert "550" in failure.value.reply
            if existing is None:
                assert not local.exists()
            else:
                assert local.read_bytes() == existing
            assert [p.name for p in here.iterdir()] == ([] if existing is None else ["local.bin"])


def test_stop_ends_a_running_download_as_failed(slow_server, tmp_path):
    size = 8 * 1024 * 1024  # 32 s at the server's rate: still running when stopped
    (slow_server.root / "big.bin").write_bytes(b"z" * size)
    with ftpbridge.Session(*slow_server.logon()) as ftp:
        transfer = ftp.download("/big.bin", tmp_path / "big.bin")
        deadline = time.monotonic() + 30
        while transfer.progress().transferred == 0 and time.monotonic() < deadline:
            time.sleep(0.01)
        with pytest.raises(TimeoutError):
            transfer.wait(timeout=0.2)
        transfer.stop()
        with pytest.raises(ftpbridge.FtpError) as failure:
            transfer.wait(timeout=60)
        assert failure.value.call == "DownloadFile"
        assert transfer.progress().status == ftpbridge.FAILED
        assert 0 < transfer.progress().transferred < size
        assert not (tmp_path / "big.bin").exists()
        ftp.noop()  # the session itself goes on


def test_wait_without_waitchannel_polls_at_most_every_50_ms(slow_server, tmp_path, monkeypatch):
    (slow_server.root / "big.bin").write_bytes(b"z" * 256 * 1024)  # about 1 s
    with ftpbridge.Session(*slow_server.logon()) as ftp:
        polls = []
        transfer = ftp.download("/big.bin", tmp_path / "big.bin")
        monkeypatch.setattr(ftp, "_lib", _WithoutWait(ftp._lib))
        transfer.wait(progress=lambda p: polls.append(time.monotonic()))
    gaps = [b - a for a, b in zip(polls, polls[1:])]
    assert gaps and min(gaps) >= 0.045


class _WithoutWait:
    """The library as an older one shows itself: no waitChannel."""

    def __init__(self, lib):
        self._lib = lib

    def __getattr__(self, name):
        if name == "waitChannel":
            raise AttributeError(name)
        return getattr(self._lib, name)


def test_failures_raise_the_subclass_that_names_them(server, tmp_path):
    with pytest.raises(ftpbridge.LogonRefused) as refused:
        ftpbridge.Session(server.host, server.port, "ftpuser", "wrong")
    assert refused.value.call == "login" and refused.value.reply.startswith("530")
    assert refused.value.code in (None, 530)
    with ftpbridge.Session(*server.logon(), timeout=5) as ftp:
        with pytest.raises(ftpbridge.NotFound) as missing:
            ftp.delete("/no-such-file")
        assert missing.value.call == "Delete" and "550" in missing.value.reply
        assert isinstance(missing.value, ftpbridge.FtpError)
        ftp.noop()
    with server_that_never_answers() as port:
        with pytest.raises(ftpbridge.FtpTimeout) as slow:
            ftpbridge.Session("127.0.0.1", port, "u", "p", timeout=1)
        assert isinstance(slow.value, TimeoutError)


class server_that_never_answers:
    """A server that greets and then never answers."""

    def __enter__(self):
        import socket
        import threading
        self._socket = socket.socket()
        self._socket.bind(("127.0.0.1", 0))
        self._socket.listen(4)
        self._held = []

        def serve():
            try:
                while True:
                    connection, _ = self._socket.accept()
                    connection.sendall(b"220 hello\r\n")
                    self._held.append(connection)
            except OSError:
                pass

        threading.Thread(target=serve, daemon=True).start()
        return self._socket.getsockname()[1]

    def __exit__(self, *exc):
        self._socket.close()
        for connection in self._held:
            connection.close()


def test_tls_certificate_refusals_and_options():
    from conftest import start_real_server
    server = start_real_server("pyftpdlib-tls")
    try:
        with pytest.raises(ftpbridge.TlsCertificateError):
            ftpbridge.Session(*server.logon(), tls="explicit")  # the test CA is not trusted
        with ftpbridge.Session(*server.logon(), tls="explicit", verify=False) as ftp:
            assert ftp.listdir("/") == []
        with pytest.raises(ftpbridge.FtpError):
            ftpbridge.Session(*server.logon(), tls="explicit", pin="00" * 32)
        with pytest.raises(ValueError):
            ftpbridge.Session(tls="sometimes")
    finally:
        server.close()


def test_diagnostics_trace_home_and_version(server):
    lines = []
    with ftpbridge.Session(*server.logon(), trace=lambda d, line: lines.append((d, line))) as ftp:
        assert ftp.home == "/"
        with pytest.raises(ftpbridge.FtpError):
            ftp.cwd("/no-such-folder")
        assert ftp.last_reply.startswith("550") and ftp.last_error.startswith("550")
        ftp.noop()
        assert ftp.last_error == "" and ftp.last_reply.startswith("200")
        assert ftp.timeout == 10 and ftp.trace is not None
        ftp.trace = None
        ftp.noop()
    assert (0, "PASS ****") in lines and (0, "USER ftpuser") in lines
    assert lines.count((0, "NOOP")) == 1
    assert ftpbridge.library_version() == ftpbridge.__version__


def test_session_block_logs_out_and_releases(server):
    with ftpbridge.Session(*server.logon()) as ftp:
        assert ftp.connected
    assert not ftp.connected
    with pytest.raises(ValueError):
        ftp.noop()
    ftp.close()  # a second close does nothing


def test_full_rows_as_the_header_lays_them_out():
    row = ftpbridge.FileListEntryEx
    assert ctypes.sizeof(row) == 1064
    assert (row.Size.offset, row.Modified.offset, row.Type.offset, row.Flags.offset,
            row.Permissions.offset) == (1024, 1032, 1040, 1044, 1048)


def test_a_download_that_ended_unpolled_keeps_its_file_when_the_session_closes(server, tmp_path):
    (server.root / "small.bin").write_bytes(b"s" * 1000)
    local = tmp_path / "small.bin"
    link = tmp_path / "link.bin"
    link.symlink_to(local)
    local.write_bytes(b"old")
    ftp = ftpbridge.Session(*server.logon())
    transfer = ftp.download("/small.bin", link)
    # Until it has ended, without collecting it.
    if hasattr(ftp._lib, "waitChannel"):
        assert ftp._lib.waitChannel(ftp._handle, transfer.channel, 30000) == ftpbridge.SUCCEEDED
    else:
        deadline = time.monotonic() + 30
        while not any(p.stat().st_size == 1000 for p in tmp_path.glob(".small.bin.part-*")) \
                and time.monotonic() < deadline:
            time.sleep(0.01)
        time.sleep(1)  # the final reply and the goodbye
    ftp.close()
    assert transfer.progress().status == ftpbridge.SUCCEEDED
    assert link.is_symlink() and local.read_bytes() == b"s" * 1000
