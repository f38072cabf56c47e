"""Installers that are hostile or no files at all, and a failing disk: extract in linear
time on crafted candidates, local write failures that end the run, and only regular files
taken as installers."""

import os
import resource
import signal
import socket
import subprocess
import time

import pytest

from installer_parts import member, stub_bytes, tar_archive
from program import BIN, run

STUB = stub_bytes()
CHANCE = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03"


def crafted_content(size):
    """size bytes with a chance member header every 256 bytes."""
    block = CHANCE + b"x" * (256 - len(CHANCE))
    return block * (size // len(block))


def extract_dirs(workdir):
    out = workdir / "ORVLPackage"
    return sorted(out.glob("ext*")) if out.exists() else []


@pytest.mark.parametrize("as_tar", [False, True], ids=["single-file", "tar"])
def test_many_chance_candidates_in_one_member_extract_in_linear_time(workdir, as_tar):
    # Stored blocks keep every fake header as it is: 16384 candidates inside one member.
    content = crafted_content(4 * 1024 * 1024)
    data = tar_archive([("big.bin", content)]) if as_tar else content
    path = workdir / "crafted"
    path.write_bytes(STUB + member(data, name=b"big.bin", level=0) + member(b"tail", name=b"t"))
    started = time.monotonic()
    result = run(["ex", str(path)], cwd=workdir, timeout=300)
    elapsed = time.monotonic() - started
    assert result.returncode == 0, result.stderr
    assert b"Extracted 2 payloads to " in result.stdout
    (target,) = extract_dirs(workdir)
    assert (target / "big.bin").read_bytes() == content
    assert (target / "t").read_bytes() == b"tail"
    # Restarting every attempt from the member's start took minutes here; one pass takes
    # about a second even in the sanitizer build.
    assert elapsed < 30, elapsed


def limited_file_size(limit):
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


BIG = bytes(range(256)) * 2048  # 512 KiB that no limit below lets through


@pytest.mark.parametrize("parts, failing", [
    ([member(tar_archive([("small", b"s"), ("big", BIG)]))], "big"),
    ([member(BIG, name=b"single.bin")], "single.bin"),
    ([member(b"first", name=b"a.txt"), member(BIG)], "payload.1"),
], ids=["tar-entry", "single-file", "numbered-single-file"])
def test_write_refused_by_the_file_size_limit_ends_the_run(workdir, parts, failing):
    path = workdir / "installer"
    path.write_bytes(STUB + b"".join(parts))
    result = subprocess.run([BIN, "ex", str(path)], cwd=workdir, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=60,
                            preexec_fn=limited_file_size(256 * 1024))
    assert result.returncode == 1
    assert result.stderr.startswith(b"\rdivuruv: write ")
    assert result.stderr.endswith(f"/{failing}: File too large\n".encode())
    assert b"Extracted" not in result.stdout
    assert extract_dirs(workdir) == []


@pytest.mark.skipif(os.geteuid() != 0, reason="mounting a small file system needs root")
def test_extraction_onto_a_full_file_system_ends_the_run(tmp_path):
    mount = tmp_path / "small"
    mount.mkdir()
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", str(mount)], check=True)
    try:
        path = tmp_path / "installer"
        path.write_bytes(STUB + member(tar_archive([("a", BIG), ("b", BIG), ("c", BIG)])))
        result = run(["--outdir", str(mount / "out"), "ex", str(path)], cwd=tmp_path)
        assert result.returncode == 1
        assert result.stderr.startswith(b"\rdivuruv: ")
        assert result.stderr.endswith(b": No space left on device\n")
        assert os.listdir(mount) == []  # the temporary directory and the emptied output
    finally:
        subprocess.run(["umount", str(mount)], check=True)


def make_fifo(path):
    os.mkfifo(path)


def make_socket(path):
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(str(path))
    return listener


@pytest.mark.parametrize("command", ["ex", "rp"])
@pytest.mark.parametrize("make", [make_fifo, os.mkdir, make_socket, None],
                         ids=["fifo", "directory", "socket", "device"])
def test_installer_that_is_not_a_regular_file_is_refused_at_once(workdir, command, make):
    name = "/dev/null" if make is None else "given"
    keep = make(workdir / name) if make is not None else None
    result = run([command, name], cwd=workdir, timeout=20)
    assert (result.returncode, result.stderr) == (
        1, f"\rdivuruv: {name} is not a regular file\n".encode())
    assert not (workdir / "ORVLPackage").exists()
    if keep is not None:
        keep.close()
