"""The verify command: installers checked in place, one result line each."""

import gzip
import io
import os
import shutil
import tarfile

import pytest

from fixture_repo import STANDARD_PACKAGES, STUB_PATH, md5_hex
from installer_parts import member, tar_archive

PACKAGE = STANDARD_PACKAGES["rhel7"][1]


@pytest.fixture
def built(standard_repo, serve, divuruv, workdir):
    """The two installers a download writes, MD5SUMS beside them, and the stub's length."""
    result = divuruv("--platform", "rhel7 rhel8", "dl", server=serve(standard_repo))
    assert result.returncode == 0, result.stderr
    out = workdir / "ORVLPackage"
    installers = sorted(path for path in out.iterdir() if path.name.startswith("LinuxInstaller"))
    assert len(installers) == 2
    return installers, len(standard_repo.files[STUB_PATH])


def split(installer, stub_length):
    data = installer.read_bytes()
    return data[:stub_length], gzip.decompress(data[stub_length:])


def rebuilt(stub, tar_bytes):
    return stub + member(tar_bytes, name=b"package.tar")


def flipped_in_package(installer, stub_length):
    stub, tar_bytes = split(installer, stub_length)
    with tarfile.open(fileobj=io.BytesIO(tar_bytes)) as archive:
        offset = archive.getmember(PACKAGE).offset_data + 100
    changed = bytearray(tar_bytes)
    changed[offset] ^= 0x01
    return rebuilt(stub, bytes(changed))


def entries(installer, stub_length):
    stub, tar_bytes = split(installer, stub_length)
    with tarfile.open(fileobj=io.BytesIO(tar_bytes)) as archive:
        return stub, [(item.name, archive.extractfile(item).read()) for item in archive]


def list_first(installer, stub_length):
    stub, files = entries(installer, stub_length)
    return rebuilt(stub, tar_archive(files[-1:] + files[:-1]))


def without_list(installer, stub_length):
    stub, files = entries(installer, stub_length)
    return rebuilt(stub, tar_archive(files[:-1]))


def flipped_compressed(installer, stub_length):
    data = bytearray(installer.read_bytes())
    data[stub_length + (len(data) - stub_length) // 2] ^= 0x40
    return bytes(data)


def cut(installer, stub_length):
    return installer.read_bytes()[:-100]


def test_verify_tells_each_installer_apart(built, divuruv, workdir):
    installers, stub_length = built
    good = installers[0]
    bad = workdir / "bad"
    bad.mkdir()
    (bad / "notes.txt").write_text("not an installer\n")
    # A copy beside an MD5SUMS whose line for it is wrong.
    listed = bad / good.name
    shutil.copyfile(good, listed)
    (bad / "MD5SUMS").write_text(f"{'0' * 32} {good.name}\n")

    cases = [
        (str(installers[0]), None),
        (str(installers[1]), None),
        ("list-first", list_first, None),
        ("package-flip", flipped_in_package, f"MD5 mismatch for {PACKAGE}"),
        ("no-list", without_list, "the bundle holds no md5sum.txt"),
        ("gzip-flip", flipped_compressed, "gzip: "),
        ("cut", cut, "gzip: unexpected end of data"),
        (str(listed), f"MD5 mismatch with {bad}/MD5SUMS"),
        (str(bad / "notes.txt"), f"Unknown file type {bad}/notes.txt: text"),
        (str(bad / "absent"), f"open {bad}/absent: No such file or directory"),
    ]
    paths, expected = [], []
    for case in cases:
        if len(case) == 3:
            name, make, reason = case
            path = bad / name
            path.write_bytes(make(good, stub_length))
            path = str(path)
        else:
            path, reason = case
        paths.append(path)
        expected.append((path, reason))

    before = {directory: sorted(os.listdir(directory)) for directory in (workdir, bad)}
    result = divuruv("vf", *paths)
    assert result.returncode == 1
    assert result.stderr == ""
    lines = result.stdout.splitlines()
    assert len(lines) == len(expected), result.stdout
    for line, (path, reason) in zip(lines, expected):
        if reason is None:
            assert line == f"OK {path}"
        elif reason.endswith(": "):
            assert line.startswith(f"FAILED {path}: {reason}"), line
        else:
            assert line == f"FAILED {path}: {reason}"
    # Nothing was unpacked or made anywhere.
    assert {directory: sorted(os.listdir(directory)) for directory in before} == before


def test_verify_of_sound_installers_succeeds(built, divuruv):
    installers, _ = built
    result = divuruv("verify", *map(str, installers))
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout == "".join(f"OK {path}\n" for path in installers)


def test_verify_needs_an_installer(divuruv):
    result = divuruv("verify")
    assert result.returncode == 1
    assert result.stdout == ""
    assert result.stderr == "\rdivuruv: No installer to verify\nRun -help to see usage\n"
