"""The Pythonic layer against pyftpdlib: logon, listings, transfers and
failures, through the real library."""
import os
import time

import pytest

import ftpbridge


def test_listdir_gives_names_sizes_and_folders(server):
    (server.root / "notes.txt").write_bytes(b"x" * 23)
    (server.root / "résumé final.txt").write_bytes(b"y" * 5)
    (server.root / "docs").mkdir()
    with ftpbridge.Session(*server.logon()) as ftp:
        entries = {e.name: e for e in ftp.listdir("/")}
    assert set(entries) == {"notes.txt", "résumé final.txt", "docs"}
    assert entries["notes.txt"].size == 23 and not entries["notes.txt"].is_dir
    assert entries["résumé final.txt"].size == 5
    assert entries["docs"].is_dir and entries["docs"].size is None
    assert isinstance(entries["docs"], tuple)


def test_listdir_returns_every_entry_of_a_large_folder(server):
    # More rows than the first table the binding offers (1024).
    big = server.root / "many"
    big.mkdir()
    for i in range(1500):
        (big / f"f{i:04}").touch()
    with ftpbridge.Session(*server.logon()) as ftp:
        if not _counts_every_row(ftp):
            pytest.xfail("this library writes at most 1024 rows and does not count the rest")
        names = [e.name for e in ftp.listdir("/many")]
    assert sorted(names) == [f"f{i:04}" for i in range(1500)]


def _counts_every_row(ftp):
    """Whether getFtpFileListN returns the listing's full row count when the
    rows do not fit (the folder /many has more than one)."""
    row = (ftpbridge.FileListEntry * 1)()
    return ftp._call("getFtpFileListN", b"/many", row, 1) > 1


def test_download_and_upload_round_trip_with_progress(server, tmp_path):
    # CR, LF and NUL bytes: an ASCII-mode transfer would change them.
    content = bytes(range(256)) * 8192 + b"\r\nend\n"
    (server.root / "data.bin").write_bytes(content)
    local = tmp_path / "data.bin"
    seen = []
    with ftpbridge.Session(*server.logon()) as ftp:
        ftp.set_buffer_size(64 * 1024)
        final = ftp.download("/data.bin", local).wait(seen.append, interval=0.001)
        assert final == ftpbridge.Progress(ftpbridge.SUCCEEDED, len(content), 0)
        assert local.read_bytes() == content
        assert seen[-1] == final
        assert all(p.transferred <= len(content) for p in seen)

        ftp.mkdir("/back")
        ftp.upload(local, "/back/copy.bin").wait()
    assert (server.root / "back" / "copy.bin").read_bytes() == content


def test_stop_ends_a_running_download_as_failed(slow_server, tmp_path):
    size = 8 * 1024 * 1024  # 32 s at the server's rate: still running when stopped
    (slow_server.root / "big.bin").write_bytes(b"z" * size)
    with ftpbridge.Session(*slow_server.logon()) as ftp:
        transfer = ftp.download("/big.bin", tmp_path / "big.bin")
        deadline = time.monotonic() + 30
        while transfer.progress().transferred == 0 and time.monotonic() < deadline:
            time.sleep(0.01)
        transfer.stop()
        with pytest.raises(ftpbridge.FtpError) as failure:
            transfer.wait(timeout=60)
        assert failure.value.call == "DownloadFile"
        assert transfer.progress().status == ftpbridge.FAILED
        assert 0 < transfer.progress().transferred < size
        ftp.noop()  # the session itself goes on


def test_refusals_raise_ftperror_naming_the_call(server):
    with pytest.raises(ftpbridge.FtpError) as refused:
        ftpbridge.Session(server.host, server.port, "ftpuser", "wrong")
    assert refused.value.call == "login"
    with ftpbridge.Session(*server.logon()) as ftp:
        with pytest.raises(ftpbridge.FtpError) as missing:
            ftp.delete("/no-such-file")
        assert missing.value.call == "Delete"
        if hasattr(ftpbridge.library(), "getLastError"):
            assert "550" in missing.value.reason
        with pytest.raises(ftpbridge.FtpError):
            ftp.download("/no-such-file", os.devnull + ".nope/x").wait(timeout=30)
        ftp.noop()


def test_session_block_logs_out_and_releases(server):
    with ftpbridge.Session(*server.logon()) as ftp:
        assert ftp.connected
    assert not ftp.connected
    with pytest.raises(ValueError):
        ftp.noop()
    ftp.close()  # a second close does nothing
