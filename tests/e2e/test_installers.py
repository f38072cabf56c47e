"""The download command's installers: stub + bundle, the bundle's gzip and tar layout,
its md5sum.txt, the MD5SUMS record and the file modes."""

import gzip
import hashlib
import io
import os
import re
import subprocess
import tarfile
import time
import zlib

import pytest

from fixture_repo import STANDARD_PACKAGES, STUB_PATH
from installer_parts import member, stub_bytes, tar_archive
from outdir_check import check_output_dir

CUSTOMER_FILES = ["manifest", "tavrix.xml", "orv.qzd", "norbek.dat"]
MANIFEST = (b"product_id=VAVO\nproduct_version=11.7RU8\nproxy_host=\nproxy_port=0\n"
            b"proxy_httpsport=0\nproxy_user=\nproxy_password=\nproxy_type=DISABLED\nrepo_url=\n")


def md5(data):
    return hashlib.md5(data).hexdigest()


def run_with_umask(divuruv, mask, *args, server):
    process = divuruv.start(*args, server=server, preexec_fn=lambda: os.umask(mask))
    stdout, stderr = process.communicate(timeout=120)
    return process.returncode, stdout.decode(), stderr.decode()


def split_installer(data, stub):
    """The bundle behind the stub; it must be exactly one gzip member, nothing after."""
    assert data[:len(stub)] == stub
    bundle = data[len(stub):]
    inflater = zlib.decompressobj(31)
    tar_stream = inflater.decompress(bundle) + inflater.flush()
    assert inflater.eof and inflater.unused_data == b""
    return bundle, tar_stream


def minutes(start, end):
    """The local YYYYMMDDhhmm of a run that took well under a minute."""
    return {time.strftime("%Y%m%d%H%M", time.localtime(t)) for t in (start, end)}


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def test_one_installer_per_distribution(standard_repo, serve, divuruv, workdir, tmp_path):
    server = serve(standard_repo)
    (workdir / "md5sum.txt").write_bytes(b"the user's own list\n")
    stub = standard_repo.files[STUB_PATH]

    start = time.time()
    result = divuruv("--platform", "rhel7 rhel8", "--quiet", "dl", server=server)
    end = time.time()

    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    out = workdir / "ORVLPackage"
    # --quiet leaves the stub line and one installer line per distribution, in catalogue order.
    lines = result.stdout.splitlines()
    assert lines[0] == f"Downloading Stub from Repo: {server.url}/KTR/1.3/misc/LinuxInstaller"
    names = []
    for line, directory in zip(lines[1:], ["rhel7", "rhel8"], strict=True):
        match = re.fullmatch(
            re.escape(f"{directory.upper()} Installer: {out}/") +
            rf"(LinuxInstaller_unmanaged\.{directory}\.orv11\.7ru8\.(\d{{12}}))", line)
        assert match and match[2] in minutes(start, end), line
        names.append(match[1])
    assert sorted(os.listdir(out)) == sorted(names + ["MD5SUMS"])  # no temporary files
    assert (workdir / "md5sum.txt").read_bytes() == b"the user's own list\n"

    installers = {name: (out / name).read_bytes() for name in names}
    assert (out / "MD5SUMS").read_text() == "".join(
        f"{md5(data)} {name}\n" for name, data in installers.items())
    check = subprocess.run(["md5sum", "-c", "MD5SUMS"], cwd=out, capture_output=True)
    assert check.returncode == 0, check.stdout + check.stderr

    for name, data in installers.items():
        directory = name.split(".")[1]
        packages = STANDARD_PACKAGES[directory]
        bundle, tar_stream = split_installer(data, stub)
        # gzip member header: name flag only, time of the run, XFL 0, Unix, stored name.
        assert bundle[:4] == b"\x1f\x8b\x08\x08"
        assert int(start) - 1 <= int.from_bytes(bundle[4:8], "little") <= end + 1
        assert bundle[8:22] == b"\x00\x03package.tar\x00"
        (tmp_path / "packages.tgz").write_bytes(bundle)
        gzip_test = subprocess.run(["gzip", "-t", str(tmp_path / "packages.tgz")],
                                   capture_output=True)
        assert gzip_test.returncode == 0, gzip_test.stderr

        listing = subprocess.run(["tar", "-tvf", str(tmp_path / "packages.tgz")],
                                 capture_output=True, text=True)
        assert listing.returncode == 0 and listing.stderr == "", listing.stderr
        entries = CUSTOMER_FILES + packages + ["md5sum.txt"]
        assert [line.split()[-1] for line in listing.stdout.splitlines()] == entries
        assert all(line.startswith("-rw-r----- 0/0 ") for line in listing.stdout.splitlines())

        contents = {}
        with tarfile.open(fileobj=io.BytesIO(bundle), mode="r:gz") as archive:
            members = archive.getmembers()
            assert [m.name for m in members] == entries
            for member in members:
                assert member.isreg() and member.mode == 0o640
                assert (member.uid, member.gid, member.uname, member.gname) == (0, 0, "", "")
                contents[member.name] = archive.extractfile(member).read()
        # The tar stream ends in exactly two zero blocks, with no record padding.
        padded = sum(512 + -(-len(content) // 512) * 512 for content in contents.values())
        assert len(tar_stream) == padded + 1024 and tar_stream[-1024:] == bytes(1024)

        assert contents["manifest"] == MANIFEST
        assert all(contents[name] == b"" for name in CUSTOMER_FILES[1:])
        for package in packages:
            assert contents[package] == standard_repo.files[f"{directory}/{package}"]
        assert contents["md5sum.txt"].decode() == "".join(
            f"{md5(contents[entry])} {entry}\n" for entry in entries[:-1])


def test_md5sums_records_and_installers_are_0700_whatever_the_umask(standard_repo, serve, divuruv,
                                                                   workdir):
    server = serve(standard_repo)
    out = workdir / "ORVLPackage"
    out.mkdir()
    (out / "MD5SUMS").write_bytes(b"0123456789abcdef0123456789abcdef older-installer\n")
    stub = standard_repo.files[STUB_PATH]

    lines = [b"0123456789abcdef0123456789abcdef older-installer\n"]
    for mask in (0o000, 0o077):
        code, stdout, stderr = run_with_umask(divuruv, mask, "--platform", "rhel7", "--debug", "dl",
                                              server=server)
        assert code == 0, stderr
        installer = re.search(r"^RHEL7 Installer: (.*)$", stdout, re.M)[1]
        assert os.stat(installer).st_mode & 0o7777 == 0o700
        data = open(installer, "rb").read()
        # A run in the same minute writes the same name: its line replaces the earlier one.
        name = os.path.basename(installer)
        lines = [line for line in lines if not line.endswith(f" {name}\n".encode())]
        lines.append(f"{md5(data)} {name}\n".encode())
        assert (out / "MD5SUMS").read_bytes() == b"".join(lines)

        # --debug keeps the temporary directory: the installer is its stub + its bundle.
        temp = re.search(r"^Temp Dir:\s+(.*)$", stdout, re.M)[1]
        bundle = os.path.join(temp, "packages.tgz")
        assert data == stub + open(bundle, "rb").read()
        assert os.stat(bundle).st_mode & 0o7777 == 0o666 & ~mask
        assert not os.path.exists(os.path.join(temp, "md5sum.txt"))
        # Only files outside the catalogue are read to hash them.
        hashed = re.findall(r"^Calculating md5 of (.*)$", stdout, re.M)
        assert hashed == CUSTOMER_FILES + [installer]
        # The bundling lines, in order, between the stub and the installer's record.
        names = CUSTOMER_FILES + STANDARD_PACKAGES["rhel7"]
        assert ("\nBundling rhel7 packages..\n"
                f"Files to bundle (tgz): [{' '.join(names)}]\n" +
                "".join(f"Calculating md5 of {name}\n" for name in CUSTOMER_FILES) +
                "Archive created successfully\n"
                f"RHEL7 Installer: {installer}\n"
                f"Calculating md5 of {installer}\n") in stdout
    assert not [name for name in os.listdir(out) if name.endswith(".partial")]


def test_debug_keeps_the_stub_and_the_generated_customer_files(repo, serve, divuruv, workdir):
    repo.add_package("rhel7/orv-agent-11.7.8.100-1.el7.x86_64.rpm")
    server = serve(repo)
    result = divuruv("--platform", "rhel7", "--debug", "dl", server=server)
    assert result.returncode == 0, result.stderr
    out = workdir / "ORVLPackage"
    temp = [name for name in os.listdir(out) if name.startswith("tmp")]
    kept = out / temp[0]
    assert (kept / "LinuxInstaller").read_bytes() == repo.files[STUB_PATH]
    assert (kept / "manifest").read_bytes() == MANIFEST
    for name in CUSTOMER_FILES[1:]:
        assert (kept / name).read_bytes() == b""
        assert (kept / name).stat().st_mode & 0o777 == 0o640 & ~current_umask()


def test_missing_package_ends_in_the_log_exit(standard_repo, serve, divuruv, workdir):
    server = serve(standard_repo)
    stub_request = standard_repo.path(STUB_PATH)
    # Hold the stub back long enough to take a fetched package away before bundling. One
    # transfer at a time, the stub is asked for only once every package is in and checked.
    server.trickle(stub_request, pieces=2, delay=1.0)
    report = workdir.parent / "report.json"
    report.write_text("{}\n")  # an earlier run's
    process = divuruv.start("--platform", "rhel7", "dl", server=server,
                            env={"DIVURUV_PARALLEL": "1", "DIVURUV_REPORT": str(report)})
    deadline = time.time() + 60
    while stub_request not in server.requests:
        assert time.time() < deadline and process.poll() is None
        time.sleep(0.01)
    out = workdir / "ORVLPackage"
    temp = next(out.glob("tmp*"))
    package = STANDARD_PACKAGES["rhel7"][1]
    (temp / package).unlink()
    stdout, stderr = process.communicate(timeout=120)

    assert process.returncode == 1
    assert re.fullmatch(r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Error creating archive: open " +
                        re.escape(package) + r": No such file or directory\n", stderr.decode())
    assert b"Installer:" not in stdout
    # No clean-up: the temporary directory and the bundle's list stay; no installer, and
    # without --debug the bundle went into the installer alone.
    assert sorted(os.listdir(out)) == [temp.name]
    assert (temp / "md5sum.txt").exists() and not (temp / "packages.tgz").exists()
    # The installer was being written ahead, and the package bundled before the missing one
    # had already left (it was in its last bundle): the run still ends as building it in
    # the main flow would have, while the packages after it stay for inspection.
    assert not (temp / STANDARD_PACKAGES["rhel7"][0]).exists()
    assert all((temp / name).exists() for name in STANDARD_PACKAGES["rhel7"][2:])
    # The log exit writes no report, and none of an earlier run is left to be taken for it.
    assert not report.exists()


def test_bundle_of_package_bytes_reads_back_everywhere_and_stays_as_small(repo, serve, divuruv,
                                                                          workdir):
    # High-entropy packages, like real rpm and deb files, and one that compresses well.
    sizes = {"rhel7/big.rpm": 3 << 20, "rhel7/mid.rpm": 700_001, "rhel7/odd.rpm": 513}
    for path, size in sizes.items():
        repo.add_package(path, size=size)
    repo.add_package("rhel7/text.rpm", content=b"%files\n/usr/bin/orv\n" * 5000)
    server = serve(repo)
    result = divuruv("--platform", "rhel7", "--debug", "dl", server=server)
    assert result.returncode == 0, result.stderr
    installer = re.search(r"^RHEL7 Installer: (.*)$", result.stdout, re.M)[1]
    temp = re.search(r"^Temp Dir:\s+(.*)$", result.stdout, re.M)[1]
    bundle_path = os.path.join(temp, "packages.tgz")
    data = open(installer, "rb").read()
    bundle, tar_stream = split_installer(data, repo.files[STUB_PATH])
    assert bundle == open(bundle_path, "rb").read()

    assert subprocess.run(["gzip", "-t", bundle_path]).returncode == 0
    assert gzip.decompress(bundle) == tar_stream
    with tarfile.open(fileobj=io.BytesIO(tar_stream)) as archive:
        contents = {m.name: archive.extractfile(m).read() for m in archive.getmembers()}
    for path in list(sizes) + ["rhel7/text.rpm"]:
        assert contents[path.split("/")[1]] == repo.files[path]

    # As small as zlib's default level gives, within half a percent.
    zlib6 = zlib.compressobj(6, zlib.DEFLATED, 31)
    reference = len(zlib6.compress(tar_stream) + zlib6.flush())
    assert len(bundle) <= reference * 1.005, (len(bundle), reference)

    # The program's own extract finds the bundle again and unpacks the same files.
    extracted = divuruv("extract", installer)
    assert extracted.returncode == 0, extracted.stderr
    assert "Extracted 1 payloads to " in extracted.stdout
    (target,) = (workdir / "ORVLPackage").glob("ext*")
    for name, content in contents.items():
        assert (target / name).read_bytes() == content, name


def watch_hidden_installers(process, out):
    """Polls out while the program runs: (time, name, size) of every hidden file seen."""
    seen = []
    while process.poll() is None:
        for path in out.glob(".LinuxInstaller*.partial") if out.is_dir() else []:
            try:
                seen.append((time.monotonic(), path.name, path.stat().st_size))
            except FileNotFoundError:
                pass
        time.sleep(0.01)
    return seen


def trickle_rhel8(standard_repo, server):
    """rhel8's packages come slowly, so that rhel7's installer can be written meanwhile."""
    for name in STANDARD_PACKAGES["rhel8"]:
        server.trickle(standard_repo.path(f"rhel8/{name}"), pieces=4, delay=0.25)


@pytest.mark.parametrize("command, stem, bundling", [
    (["dl"], "LinuxInstaller_unmanaged", "Bundling {} packages.."),
    (["rp", "customer.installer"], "LinuxInstaller", "Repackaging {} packages with files.."),
])
def test_an_installer_is_written_while_later_packages_download(standard_repo, serve, divuruv,
                                                                 workdir, command, stem, bundling):
    (workdir / "customer.installer").write_bytes(
        stub_bytes(seed=3) + member(tar_archive([("manifest", MANIFEST)]), name=b"package.tar"))
    server = serve(standard_repo)
    trickle_rhel8(standard_repo, server)
    process = divuruv.start("--platform", "rhel7 rhel8", "--verbose", *command, server=server)
    seen = watch_hidden_installers(process, workdir / "ORVLPackage")
    stdout, stderr = process.communicate(timeout=60)
    assert (process.returncode, stderr) == (0, b""), stderr
    deadline = time.monotonic() + 10
    while server.in_flight and time.monotonic() < deadline:
        time.sleep(0.01)  # the server's side of the last response is ending

    # rhel7's installer stood whole under its hidden name before the last package was sent;
    # it is still reported, named and recorded after the stub line, in catalogue order.
    installer = re.search(rb"^RHEL7 Installer: (.*)$", stdout, re.M)[1].decode()
    size = os.path.getsize(installer)
    assert any(name.startswith(f".{stem}.rhel7.") and seen_size == size and
               when < server.last_answered for when, name, seen_size in seen), seen
    text = stdout.decode()
    order = [text.index(line) for line in
             ["Downloading rhel8 packages", "Downloading Stub from Repo:", bundling.format("rhel7"),
              "Files to bundle (tgz): [manifest", "Archive created successfully",
              "RHEL7 Installer:", bundling.format("rhel8"), "RHEL8 Installer:"]]
    assert order == sorted(order), text
    assert text.count("Archive created successfully") == 2
    check_output_dir(workdir / "ORVLPackage")


def test_a_later_failure_leaves_no_installer_written_ahead(standard_repo, serve, divuruv,
                                                            workdir):
    name = STANDARD_PACKAGES["rhel8"][-1]
    standard_repo.add_package(f"rhel8/{name}", md5="0" * 32)
    server = serve(standard_repo)
    trickle_rhel8(standard_repo, server)
    process = divuruv.start("--platform", "rhel7 rhel8", "--quiet", "dl", server=server)
    seen = watch_hidden_installers(process, workdir / "ORVLPackage")
    stdout, stderr = process.communicate(timeout=60)

    assert (process.returncode, stdout, stderr.decode()) == (
        1, b"", f"\rdivuruv: MD5 mismatch for package: {name}\n")
    assert any(name.startswith(".LinuxInstaller_unmanaged.rhel7.") for _, name, _ in seen), seen
    assert not (workdir / "ORVLPackage").exists()


def test_package_files_leave_the_temporary_directory_once_no_installer_needs_them(
        standard_repo, serve, divuruv, workdir):
    common = "orv-common-1.0.0.0-1.noarch.rpm"
    shared = b"the same package in two distributions\n" * 100
    standard_repo.add_package(f"rhel7/{common}", content=shared)
    standard_repo.add_package(f"rhel8/{common}", content=shared)
    server = serve(standard_repo)
    trickle_rhel8(standard_repo, server)
    rhel7_only = set(STANDARD_PACKAGES["rhel7"])
    out = workdir / "ORVLPackage"

    process = divuruv.start("--platform", "rhel7 rhel8", "--quiet", "dl", server=server)
    seen = []
    while process.poll() is None:
        for temp in out.glob("tmp*"):
            try:
                seen.append(set(os.listdir(temp)))
            except FileNotFoundError:
                pass
        time.sleep(0.01)
    assert process.wait() == 0
    # rhel7's own files went while rhel8 still downloaded; the file rhel8 shares stayed
    # for its bundle. No bundle was ever written beside the installers.
    assert any(common in names and not names & rhel7_only and
               set(STANDARD_PACKAGES["rhel8"]) & names for names in seen), seen
    assert not [names for names in seen if "packages.tgz" in names]
    rhel8 = next(out.glob("LinuxInstaller_unmanaged.rhel8.*")).read_bytes()
    _, tar_stream = split_installer(rhel8, standard_repo.files[STUB_PATH])
    with tarfile.open(fileobj=io.BytesIO(tar_stream)) as archive:
        assert archive.extractfile(common).read() == shared

    # --debug keeps them all, and the last bundle.
    result = divuruv("--platform", "rhel7 rhel8", "--debug", "dl", server=server)
    assert result.returncode == 0, result.stderr
    temp = re.search(r"^Temp Dir:\s+(.*)$", result.stdout, re.M)[1]
    assert rhel7_only | set(STANDARD_PACKAGES["rhel8"]) | {common, "packages.tgz"} <= \
        set(os.listdir(temp))
