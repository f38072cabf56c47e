"""The extract command: installer check, payload search, unpacking and its safety."""

import os
import random
import re
import shutil
import stat
import tarfile

import pytest

from fixture_repo import STANDARD_PACKAGES, md5_hex
from installer_parts import (entry, gnu_sparse_tar, has_candidate, member, padded,
                             pax_sparse_tar, stub_bytes, tar_archive, tar_header)
from program import run

STUB = stub_bytes()
UMASK = os.umask(0)
os.umask(UMASK)


def installer(workdir, *parts, name="LinuxInstaller.managed"):
    path = workdir / name
    path.write_bytes(b"".join(parts))
    return path


def extract(workdir, path, *options):
    return run([*options, "ex", str(path)], cwd=workdir)


def extract_dir(workdir, out="ORVLPackage"):
    found = list((workdir / out).glob("ext*"))
    assert len(found) == 1, found
    return found[0]


def extraction_text(result):
    text = result.stdout.decode()
    return text[text.index("\nExtracting"):]


def extracted_count(result):
    return int(re.search(r"^Extracted (\d+) payloads to ", result.stdout.decode(), re.M).group(1))


def snapshot(root, skip=None):
    """Every path below root with its kind, content or link text, and mode."""
    found = {}
    for directory, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(directory, name)
            if skip and (path == skip or path.startswith(skip + os.sep)):
                continue
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                found[path] = ("link", os.readlink(path))
            elif stat.S_ISDIR(info.st_mode):
                found[path] = ("dir", stat.S_IMODE(info.st_mode))
            else:
                with open(path, "rb") as handle:
                    found[path] = ("file", handle.read(), stat.S_IMODE(info.st_mode))
    return found


def files_in(directory):
    return {os.path.relpath(path, directory): value
            for path, value in snapshot(str(directory)).items()}


def test_tar_payload_is_unpacked_beside_the_stub(workdir):
    tar = tar_archive([
        ("manifest", b"product_id=VAVO\nproxy_host=\n"),
        entry("etc/", tarfile.DIRTYPE, mode=0o700),
        entry("etc/agent.conf", content=b"conf", mode=0o640),
        entry("bin/", tarfile.DIRTYPE),
        entry("bin/tool", content=b"\x7fELF tool", mode=0o4755),
        entry("current", tarfile.SYMTYPE, link="etc/agent.conf"),
        entry("old-style", tarfile.AREGTYPE, content=b"v7", mode=0o600),
        entry("deep/er/dir/", tarfile.DIRTYPE),
        entry("old-style-dir/", tarfile.AREGTYPE),
    ])
    path = installer(workdir, STUB, member(tar, name=b"package.tar"))
    result = extract(workdir, path)
    assert result.returncode == 0, result.stderr
    target = extract_dir(workdir)
    assert extraction_text(result) == f"\nExtracting {path} ...\nExtracted 1 payloads to {target}\n"
    assert result.stderr == b""
    files = files_in(target)
    assert files == {
        "LinuxInstaller": ("file", STUB, 0o755 & ~UMASK),
        "manifest": ("file", b"product_id=VAVO\nproxy_host=\n", 0o640 & ~UMASK),
        "etc": ("dir", 0o755 & ~UMASK),
        "etc/agent.conf": ("file", b"conf", 0o640 & ~UMASK),
        "bin": ("dir", 0o755 & ~UMASK),
        "bin/tool": ("file", b"\x7fELF tool", 0o755 & ~UMASK),  # never set-id bits
        "current": ("link", "etc/agent.conf"),
        "old-style": ("file", b"v7", 0o600 & ~UMASK),
        "deep": ("dir", 0o755 & ~UMASK),
        "deep/er": ("dir", 0o755 & ~UMASK),
        "deep/er/dir": ("dir", 0o755 & ~UMASK),
        "old-style-dir": ("dir", 0o755 & ~UMASK),
    }
    assert path.read_bytes() == STUB + member(tar, name=b"package.tar")


def test_verbose_lines_trace_the_search_and_each_attempt(workdir):
    tar = tar_archive([("a.txt", b"alpha")])
    first = member(tar)
    second = member(b"just some notes\n", name=b"notes.txt")
    assert not has_candidate(first[10:] + second[10:])
    path = installer(workdir, STUB, first, second)
    result = extract(workdir, path, "--verbose")
    assert result.returncode == 0, result.stderr
    target = extract_dir(workdir)
    size, start, middle = path.stat().st_size, len(STUB), len(STUB) + len(first)
    lines = extraction_text(result).split("\n")
    expected = [
        "",
        f"Extracting {path} ...",
        f"{path} extract: File Size: {size}",
        f"findPayload: starting from offset 0 to end {size}",
        f" findPayload: found @ {start}",
        f"extract: First payload @ {start} . Remaining {size - start}",
        f"findPayload: starting from offset {start + 10} to end {size}",
        f" findPayload: found @ {middle}",
        f"Extract payload from {start} to {middle} , size {middle - start}",
        f"findPayload: starting from offset {middle + 10} to end {size}",
        f"Extract payload from {middle} to {size} , size {size - middle}",
        None,  # the tar reader's complaint
        f"extractPayload: Wrote payload {target}/notes.txt bytes 16",
        f"Extracted 2 payloads to {target}",
        f"Cleaning up tempdir {target}",
        "",
    ]
    assert len(lines) == len(expected), lines
    for line, want in zip(lines, expected):
        if want is None:
            assert line.startswith("extractPayload: notes.txt not a tar file. error: "), line
        else:
            assert line == want
    assert (target / "notes.txt").read_bytes() == b"just some notes\n"
    assert (target / "a.txt").read_bytes() == b"alpha"


MANIFEST = b"product_id=VAVO\nproduct_version=11.7RU8\nproxy_host=\nproxy_port=0\n"


@pytest.mark.parametrize("members, expected, count", [
    ([member(b"unnamed content")], {"payload.0": b"unnamed content"}, 1),
    ([member(b"named", name=b"notes.txt")], {"notes.txt": b"named"}, 1),
    ([member(b"latin", name=b"caf\xe9.txt")], {"caf\u00e9.txt": b"latin"}, 1),
    ([member(b"x", name=b"../escape.txt")], {"payload.0": b"x"}, 1),
    ([member(b"x", name=b"/abs.txt")], {"payload.0": b"x"}, 1),
    ([member(tar_archive([("t.txt", b"t")])), member(b"second")],
     {"t.txt": b"t", "payload.1": b"second"}, 2),
    # A single file with a manifest line is stored as the manifest, replacing an earlier one.
    ([member(tar_archive([("manifest", b"old")])), member(MANIFEST, name=b"settings")],
     {"manifest": MANIFEST}, 2),
    ([member(b"")], {}, 1),
    ([member(b"\0" * 1024)], {}, 1),  # a bare end marker
    ([member(b"\0" * 1024 + b"\0" * 70000)], {}, 1),
    ([member(b"\0" * 100)], {"payload.0": b"\0" * 100}, 1),  # under one tar block
    # Bytes after a leading end marker make it no empty archive.
    ([member(b"\0" * 512 + b"data")], {"payload.0": b"\0" * 512 + b"data"}, 1),
    ([member(b"\0" * 70000 + b"x", name=b"z.img")], {"z.img": b"\0" * 70000 + b"x"}, 1),
    # Names that cannot hold the file fall back to a payload name.
    ([member(b"dot", name=b".")], {"payload.0": b"dot"}, 1),
    ([member(b"x", name=b"nodir/x")], {"payload.0": b"x"}, 1),
    ([member(tar_archive([entry("etc/", tarfile.DIRTYPE)])), member(b"c", name=b"etc")],
     {"etc": None, "payload.1": b"c"}, 2),
    ([member(tar_archive([("f", b"f")])), member(b"c", name=b"f/x")],
     {"f": b"f", "payload.1": b"c"}, 2),
], ids=["unnamed", "named", "latin1-name", "climbing-name", "absolute-name", "after-tar",
        "manifest", "empty", "end-marker", "end-marker-zeros", "short-zeros",
        "end-marker-then-data", "zeros-then-byte", "dot-name", "missing-parent",
        "directory-name", "file-as-parent"])
def test_single_file_payloads(workdir, members, expected, count):
    path = installer(workdir, STUB, *members)
    result = extract(workdir, path)
    assert result.returncode == 0, result.stderr
    assert extracted_count(result) == count
    files = files_in(extract_dir(workdir))
    del files["LinuxInstaller"]
    assert {name: value[1] if value[0] == "file" else None
            for name, value in files.items()} == expected
    for name, value in files.items():
        if name not in ("t.txt", "f") and value[0] == "file":  # tar entries have their own
            assert value[2] == 0o666 & ~UMASK, name


TAR = tar_archive([("one.txt", b"1"), ("two.txt", b"2")])


@pytest.mark.parametrize("parts, expected, count", [
    # A member that is no candidate belongs to the segment before it.
    ([member(b"first,"), member(b"second", flags=0x02)], {"payload.0": b"first,second"}, 1),
    ([member(b"first,"), member(b"second", extra=b"XY\x02\x00ab")],
     {"payload.0": b"first,second"}, 1),
    ([member(b"first,"), member(b"second", os_byte=20)], {"payload.0": b"first,second"}, 1),
    # After a tar payload the following stretch is never read.
    ([member(TAR), member(b"second", flags=0x01)], {"one.txt": b"1", "two.txt": b"2"}, 1),
    ([member(TAR), b"trailing junk"], {"one.txt": b"1", "two.txt": b"2"}, 1),
    ([member(b"single"), b"trailing junk"], {}, 0),
    # A damaged member blocks every later one.
    ([member(TAR), member(b"broken")[:-8] + b"\0" * 8, member(tar_archive([("late", b"")]))],
     {"one.txt": b"1", "two.txt": b"2"}, 1),
    # Entries unpacked before the member turned out to be cut short stay.
    ([member(TAR)[:-30]], {"one.txt": b"1"}, 0),
], ids=["fhcrc", "fextra", "unknown-os", "after-tar", "tar-then-junk", "single-then-junk",
        "damaged", "cut-short"])
def test_segments(workdir, parts, expected, count):
    path = installer(workdir, STUB, *parts)
    result = extract(workdir, path)
    assert result.returncode == 0, result.stderr
    assert extracted_count(result) == count
    files = files_in(extract_dir(workdir))
    assert files.pop("LinuxInstaller")[1] == STUB
    assert {name: value[1] for name, value in files.items()} == expected


SIZE = 256 << 20


@pytest.mark.parametrize("make", [pax_sparse_tar, gnu_sparse_tar], ids=["pax", "gnu"])
def test_sparse_entry_is_written_with_holes(workdir, make):
    chunks = [(0, b"a" * 4096), (SIZE // 2, b"m" * 100), (SIZE - 4096, b"z" * 4096)]
    path = installer(workdir, STUB, member(make("big.img", SIZE, chunks)))
    result = extract(workdir, path)
    assert result.returncode == 0, result.stderr
    assert extracted_count(result) == 1
    big = extract_dir(workdir) / "big.img"
    info = big.stat()
    assert info.st_size == SIZE
    assert info.st_blocks * 512 < 1 << 20  # what it holds, not a quarter gigabyte of zeros
    with open(big, "rb") as handle:
        for offset, data in chunks + [(4096, b"\0" * 4096), (SIZE // 2 + 100, b"\0" * 10)]:
            handle.seek(offset)
            assert handle.read(len(data)) == data, offset


def test_sparse_entry_with_a_hole_at_the_end_keeps_its_size(workdir):
    path = installer(workdir, STUB, member(pax_sparse_tar("tail", SIZE, [(0, b"head")])))
    result = extract(workdir, path)
    assert result.returncode == 0, result.stderr
    big = extract_dir(workdir) / "tail"
    assert (big.stat().st_size, big.stat().st_blocks * 512 < 1 << 20) == (SIZE, True)


CHANCE = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03"
NOISE = random.Random(3).randbytes(100000)


@pytest.mark.parametrize("second", [
    # Cut short at a chance candidate first, so the first attempt's copy is skipped.
    member(tar_archive([("carrier", b"<" + CHANCE + b">")]), name=b"x", level=0),
    # Damaged at its end, past the first piece of input and with no end marker before:
    # the tar attempt and the single-file copy both fail on it.
    member(tar_header("carrier", len(NOISE)) + padded(NOISE), name=b"x", level=0)[:-8] +
    b"\0" * 8,
], ids=["candidate-inside", "damaged"])
def test_failed_copy_under_an_earlier_payloads_name_leaves_that_file(workdir, second):
    path = installer(workdir, STUB, member(b"first", name=b"x"), second)
    result = extract(workdir, path)
    assert result.returncode == 0, result.stderr
    files = files_in(extract_dir(workdir))
    assert files["x"][1] == b"first"
    assert not [name for name in files if name.startswith(".")]


def test_chance_candidate_in_the_stub_blocks_every_payload(workdir):
    chance = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03"
    stub = STUB[:100] + chance + STUB[100:]
    path = installer(workdir, stub, member(TAR))
    result = extract(workdir, path)
    assert result.returncode == 0, result.stderr
    target = extract_dir(workdir)
    assert extracted_count(result) == 0
    assert files_in(target) == {"LinuxInstaller": ("file", STUB[:100], 0o755 & ~UMASK)}


def test_chance_candidate_inside_a_member_is_covered_by_the_next_attempt(workdir):
    chance = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03"
    tar = tar_archive([("carrier.bin", b"before" + chance + b"after"), ("next.txt", b"n")])
    stored = member(tar, level=0)  # stored blocks keep the candidate's bytes as they are
    assert has_candidate(stored[10:])
    path = installer(workdir, STUB, stored, member(b"tail", name=b"tail.txt"))
    result = extract(workdir, path, "--verbose")
    assert result.returncode == 0, result.stderr
    assert extracted_count(result) == 2
    assert "extract: error extracting payload at offset" in result.stdout.decode()
    files = files_in(extract_dir(workdir))
    assert files["carrier.bin"][1] == b"before" + chance + b"after"
    assert files["next.txt"][1] == b"n"
    assert files["tail.txt"][1] == b"tail"


def test_file_in_an_uncreated_directory_fails_the_tar_attempt(workdir):
    tar = tar_archive([("first.txt", b"kept"), ("missing/second.txt", b"lost")])
    path = installer(workdir, STUB, member(tar, name=b"bundle.tar"))
    result = extract(workdir, path, "--verbose")
    assert result.returncode == 0, result.stderr
    assert extracted_count(result) == 1
    files = files_in(extract_dir(workdir))
    assert files["first.txt"][1] == b"kept"
    assert files["bundle.tar"][1] == tar  # written whole as a single file as well
    assert "missing" not in files
    assert "extractPayload: bundle.tar not a tar file. error: open " in result.stdout.decode()


def hostile_cases(outside):
    victim = os.path.join(outside, "victim.txt")
    return {
        "climbing": [("../../../outside/evil", b"x"), ("ok.txt", b"ok")],
        "absolute": [(os.path.join(outside, "abs-evil"), b"x"), ("ok.txt", b"ok")],
        "climbing-dir": [entry("../../../outside/newdir/", tarfile.DIRTYPE), ("ok.txt", b"ok")],
        "through-link": [entry("link", tarfile.SYMTYPE, link=outside),
                         ("link/evil", b"x"), entry("link/sub/", tarfile.DIRTYPE),
                         entry("link/ln", tarfile.SYMTYPE, link="/"), ("ok.txt", b"ok")],
        "through-relative-link": [entry("up", tarfile.SYMTYPE, link="../../.."),
                                  ("up/outside/evil", b"x"), ("ok.txt", b"ok")],
        "link-at-own-name": [entry("victim", tarfile.SYMTYPE, link=victim),
                             ("victim", b"replaced"), ("ok.txt", b"ok")],
        "hard-link": [("ok.txt", b"ok"), entry("hard", tarfile.LNKTYPE, link=victim)],
        "device": [("ok.txt", b"ok"), entry("dev", tarfile.CHRTYPE)],
        "fifo": [("ok.txt", b"ok"), entry("fifo", tarfile.FIFOTYPE)],
        # Types that a tar reader may take for regular files or directories.
        "contiguous": [("ok.txt", b"ok"), entry("cont", tarfile.CONTTYPE)],
        "dumpdir": [("ok.txt", b"ok"), entry("dump", b"D")],
        # A long name's own header and a large file before it, so the entry's header
        # lies well past the start of the stream.
        "unknown": [("ok.txt", b"ok"), ("big.bin", bytes(range(256)) * 800),
                    entry("n" * 150, b"Z")],
    }


@pytest.mark.parametrize("case", list(hostile_cases("/x")))
def test_hostile_archives_write_nothing_outside(tmp_path, workdir, case):
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "victim.txt").write_bytes(b"keep")
    tar = tar_archive(hostile_cases(str(outside))[case])
    path = installer(workdir, STUB, member(tar, name=b"bundle.tar"))
    before = snapshot(str(tmp_path), skip=str(workdir / "ORVLPackage"))
    result = extract(workdir, path, "--verbose")
    assert result.returncode == 0, result.stderr
    target = extract_dir(workdir)
    assert snapshot(str(tmp_path), skip=str(target)) == before | {
        str(workdir / "ORVLPackage"): ("dir", 0o755 & ~UMASK)}
    files = files_in(target)
    assert files["ok.txt"][1] == b"ok"
    assert extracted_count(result) == 1
    text = result.stdout.decode()
    if case == "link-at-own-name":
        assert files["victim"] == ("file", b"replaced", 0o640 & ~UMASK)
    failing = {"hard-link": ("1", "hard"), "device": ("3", "dev"), "fifo": ("6", "fifo"),
               "contiguous": ("7", "cont"), "dumpdir": ("D", "dump"), "unknown": ("Z", "n" * 150)}
    if case in failing:
        flag, name = failing[case]
        assert (f"extractPayload: bundle.tar not a tar file. error: "
                f"Unknown tar header type {flag} in {name}\n") in text
        assert files["bundle.tar"][1] == tar


def test_symlink_that_cannot_be_made_is_a_verbose_warning(workdir):
    tar = tar_archive([entry("ln", tarfile.SYMTYPE, link="a"),
                       entry("ln", tarfile.SYMTYPE, link="b"), ("after.txt", b"after")])
    path = installer(workdir, STUB, member(tar))
    quiet = extract(workdir, path)
    assert quiet.returncode == 0
    assert "Warning" not in quiet.stdout.decode()
    assert extracted_count(quiet) == 1
    loud = extract(workdir, path, "--verbose", "--outdir", "loud")
    target = extract_dir(workdir, "loud")
    assert f"Warning: Unable to create symlink b : symlink b {target}/ln: File exists\n" in \
        loud.stdout.decode()
    assert os.readlink(target / "ln") == "a"
    assert (target / "after.txt").read_bytes() == b"after"


def test_download_then_extract_gives_every_bundle_entry_back(standard_repo, serve, divuruv,
                                                            workdir):
    result = divuruv("--platform", "rhel7", "--quiet", "dl", server=serve(standard_repo))
    assert result.returncode == 0, result.stderr
    [built] = (workdir / "ORVLPackage").glob("LinuxInstaller_unmanaged.rhel7.orv11.7ru8.*")
    result = divuruv("--quiet", "ex", str(built))
    assert (result.returncode, result.stderr) == (0, "")
    target = extract_dir(workdir)
    assert result.stdout == f"\nExtracting {built} ...\nExtracted 1 payloads to {target}\n"
    files = files_in(target)
    assert files.pop("LinuxInstaller") == (
        "file", standard_repo.files["misc/LinuxInstaller"], 0o755 & ~UMASK)
    manifest = (b"product_id=VAVO\nproduct_version=11.7RU8\nproxy_host=\nproxy_port=0\n"
                b"proxy_httpsport=0\nproxy_user=\nproxy_password=\nproxy_type=DISABLED\n"
                b"repo_url=\n")
    entries = {"manifest": manifest, "tavrix.xml": b"", "orv.qzd": b"", "norbek.dat": b""}
    entries.update((name, standard_repo.files[f"rhel7/{name}"])
                   for name in STANDARD_PACKAGES["rhel7"])
    md5_lines = "".join(f"{md5_hex(data)} {name}\n" for name, data in entries.items())
    entries["md5sum.txt"] = md5_lines.encode()
    assert files == {name: ("file", data, 0o640 & ~UMASK) for name, data in entries.items()}


def test_extraction_without_payload_fails_and_leaves_no_directory(workdir):
    path = installer(workdir, STUB)
    result = extract(workdir, path)
    assert result.returncode == 1
    assert extraction_text(result) == f"\nExtracting {path} ...\nNo payload found in {path}\n"
    assert result.stderr == b"\rdivuruv: No payloads found\n"
    assert not (workdir / "ORVLPackage").exists()


def test_failed_extraction_with_debug_keeps_the_temporary_directory(workdir):
    result = extract(workdir, installer(workdir, STUB), "--debug")
    assert (result.returncode, result.stderr) == (1, b"\rdivuruv: No payloads found\n")
    assert os.listdir(extract_dir(workdir)) == []


def test_failed_extraction_keeps_an_output_directory_that_holds_files(workdir):
    out = workdir / "out"
    out.mkdir()
    (out / "MD5SUMS").write_bytes(b"")
    result = extract(workdir, installer(workdir, STUB), "--outdir", str(out))
    assert result.returncode == 1
    assert sorted(os.listdir(out)) == ["MD5SUMS"]


@pytest.mark.parametrize("content, kind", [
    (b"a", "text"),
    (b"\x00\x01", "text"),
    (b"\x1f\x8b\x08", "text"),
    (b"#!/bin/sh\necho installer\n", "text"),
    (b"#!/bin/sh\r\necho installer\r\n", "text/plain; charset=utf-8"),
    (member(b"data"), "application/x-gzip"),
    (b"PK\x03\x04\x14\x00\x00\x00\x08\x00", "application/zip"),
])
def test_files_that_are_not_generic_binary_are_refused(workdir, content, kind):
    (workdir / "given").write_bytes(content)
    result = run(["ex", "given"], cwd=workdir)
    assert result.returncode == 1
    assert result.stderr == f"\rdivuruv: Unknown file type given: {kind}\n".encode()
    assert not (workdir / "ORVLPackage").exists()


def test_empty_file_is_refused(workdir):
    (workdir / "given").write_bytes(b"")
    result = run(["ex", "given"], cwd=workdir)
    assert (result.returncode, result.stderr) == (1, b"\rdivuruv: Empty file given given\n")


def test_mutated_installers_never_write_outside(tmp_path, workdir):
    outside = tmp_path / "outside"
    outside.mkdir()
    tar = tar_archive([entry("link", tarfile.SYMTYPE, link=str(outside)),
                       entry("up", tarfile.SYMTYPE, link="../../.."),
                       ("link/evil", b"x"), ("up/outside/evil", b"x"),
                       ("../../../outside/evil", b"x"), ("ok.txt", b"ok" * 300)])
    good = STUB[:200] + member(tar, name=b"b.tar") + member(b"z" * 700, name=b"../z") + \
        member(tar, level=0)
    rng = random.Random(5)
    for _ in range(25):
        data = bytearray(good)
        for _ in range(rng.randint(1, 6)):
            position = rng.randrange(200, len(data))
            choice = rng.random()
            if choice < 0.6:
                data[position] = rng.randrange(256)
            elif choice < 0.8:
                data[position:position] = b"\x1f\x8b\x08\x08\x00\x00\x00\x00\x00\x03"
            else:
                del data[position:position + rng.randint(1, 40)]
        path = installer(workdir, bytes(data))
        result = extract(workdir, path)
        assert result.returncode in (0, 1), result.stderr
        assert b"Sanitizer" not in result.stderr and b"runtime error" not in result.stderr
        assert os.listdir(outside) == []
        assert sorted(os.listdir(tmp_path)) == ["outside", "work"]
        shutil.rmtree(workdir / "ORVLPackage", ignore_errors=True)
