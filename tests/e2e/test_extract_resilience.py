"""Installers that are hostile or no files at all, and a failing disk: extract in linear
time on crafted candidates, local write failures that end the run, and only regular files
taken as installers."""

import os
import resource
import signal
import socket
import subprocess
import time

import tarfile

import pytest

from installer_parts import (BLOCKING_DIRECTORY, claim_past_the_end, member, stub_bytes,
                             tar_archive, tar_header)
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


def timed_extract(workdir, data):
    path = workdir / "crafted"
    path.write_bytes(data)
    started = time.monotonic()
    result = run(["ex", str(path)], cwd=workdir, timeout=600)
    elapsed = time.monotonic() - started
    assert result.returncode == 0, result.stderr
    return result, elapsed


@pytest.mark.parametrize("size", [1 << 20])
def test_entry_claiming_more_than_an_uncreatable_payload_holds(workdir, size):
    # The member's stored name cannot be made, so it falls back to a payload name and the
    # members after it are payloads of their own.
    data, count = claim_past_the_end(size)
    result, elapsed = timed_extract(workdir, data)
    assert f"Extracted {count + 1} payloads to ".encode() in result.stdout
    (target,) = extract_dirs(workdir)
    assert (target / "payload.0").read_bytes() == tar_header("big", 1 << 30)
    assert (target / f"payload.{count}").read_bytes() == b"s"
    # Attempts started over from the member took minutes at 1 MiB.
    assert elapsed < 120, elapsed


@pytest.mark.parametrize("size", [1 << 20, 4 << 20])
def test_entry_claiming_more_than_a_blocked_payload_holds(workdir, size):
    # No single file can be made either, so every longer attempt reads the same archive
    # further: the reading goes on through every member, once.
    data, count = claim_past_the_end(size, blocked=True)
    result, elapsed = timed_extract(workdir, data)
    assert b"Extracted 0 payloads to " in result.stdout
    (target,) = extract_dirs(workdir)
    assert (target / "big").read_bytes() == b"s" * count
    assert elapsed < 60, elapsed


def tar_with_pax_comment(name):
    info = tarfile.TarInfo(name)
    info.pax_headers = {"comment": "c" * 300}
    return info.tobuf(format=tarfile.PAX_FORMAT)


PAX = tar_with_pax_comment("p")


@pytest.mark.parametrize("pieces, count, files", [
    # Cut inside an entry's data: the archive fails there and goes on in the next member.
    ([tar_header("big", 300) + b"a" * 100, b"b" * 100, b"c" * 100], 0,
     {"big": b"a" * 100 + b"b" * 100 + b"c" * 100}),
    # Cut inside a header, then the rest of it.
    ([tar_header("f", 0)[:100], tar_header("f", 0)[100:]], 1, {"f": b""}),
    # Cut inside the padding after an entry's data.
    ([tar_header("f", 10) + b"a" * 10 + b"\0" * 100, b"\0" * 100], 0, {"f": b"a" * 10}),
    # Cut where a header starts: the archive ends cleanly there.
    ([tar_header("f", 0), tar_header("g", 0), b"\0" * 1024], 3, {"f": b"", "g": b""}),
    # Cut between an extended header and the header it extends.
    ([PAX[:1024], PAX[1024:]], 1, {"p": b""}),
    # Cut after the first end-marker block, or inside it.
    ([tar_header("f", 0) + b"\0" * 512, b"\0" * 512, b"s"], 3, {"f": b"", "payload.2": b"s"}),
    ([tar_header("f", 0) + b"\0" * 100, b"\0" * 924, b"s"], 2, {"f": b"", "payload.1": b"s"}),
], ids=["in-data", "in-header", "in-padding", "at-header", "in-extended-header",
        "after-end-block", "in-end-block"])
def test_attempts_that_end_cleanly_inside_an_archive(workdir, pieces, count, files):
    pieces[0] = BLOCKING_DIRECTORY + pieces[0]
    path = workdir / "installer"
    path.write_bytes(STUB + b"".join(member(piece) for piece in pieces))
    result = run(["ex", str(path)], cwd=workdir)
    assert result.returncode == 0, result.stderr
    assert f"Extracted {count} payloads to ".encode() in result.stdout
    (target,) = extract_dirs(workdir)
    found = {name: (target / name).read_bytes() for name in os.listdir(target)
             if name not in ("LinuxInstaller", "payload.0")}
    assert found == files
    assert (target / "payload.0").is_dir()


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
