"""The output directory stays consistent: concurrent download runs into one --outdir, and
writes that fail at a file-size limit, never leave an installer that MD5SUMS does not vouch
for, a partial file, or a torn MD5SUMS."""

import os
import re
import resource
import signal
import subprocess

import pytest

from fixture_repo import STUB_PATH, stub_bytes
from outdir_check import check_output_dir


@pytest.mark.parametrize("runs", [2, 3])
def test_concurrent_downloads_into_one_directory(standard_repo, serve, divuruv, workdir, runs):
    # Packages large enough that the runs overlap while they write.
    standard_repo.add_package("rhel7/orv-large-11.7.8.100-1.el7.x86_64.rpm", size=2 << 20)
    standard_repo.add_package("rhel8/orv-large-11.7.8.100-1.el8.x86_64.rpm", size=2 << 20)
    server = serve(standard_repo)
    out = workdir / "shared out"
    for _ in range(3):
        processes = [divuruv.start("--outdir", str(out), "--platform", "rhel7 rhel8", "dl",
                                   server=server) for _ in range(runs)]
        for process in processes:
            _, stderr = process.communicate(timeout=120)
            assert process.returncode == 0, stderr
        check_output_dir(out)
        assert subprocess.run(["md5sum", "--quiet", "-c", "MD5SUMS"], cwd=out).returncode == 0


def under_file_size_limit(limit):
    def preexec():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return preexec


def installer_and_bundle_sizes(standard_repo, serve, divuruv, tmp_path):
    """What a run writes, measured by a run without a limit in another directory."""
    result = divuruv("--platform", "rhel7", "--debug", "--outdir", str(tmp_path / "sizes"), "dl",
                     server=serve(standard_repo))
    assert result.returncode == 0, result.stderr
    installer = re.search(r"^RHEL7 Installer: (.*)$", result.stdout, re.M)[1]
    temp = re.search(r"^Temp Dir:\s+(.*)$", result.stdout, re.M)[1]
    return os.path.getsize(installer), os.path.getsize(os.path.join(temp, "packages.tgz"))


@pytest.mark.parametrize("where", ["bundle", "installer", "MD5SUMS"])
def test_a_write_failing_at_the_file_size_limit_leaves_the_directory_consistent(
        standard_repo, serve, divuruv, workdir, tmp_path, where):
    installer_size, bundle_size = installer_and_bundle_sizes(standard_repo, serve, divuruv,
                                                             tmp_path)
    stub_size = len(standard_repo.files[STUB_PATH])
    assert installer_size == stub_size + bundle_size
    out = workdir / "ORVLPackage"
    out.mkdir()
    # Earlier lines, and one for an installer of the same name that must survive a failure.
    earlier = [f"{i:032x} LinuxInstaller_unmanaged.rhel7.orv11.7ru8.2023010112{i % 60:02}\n"
               for i in range(8000 if where == "MD5SUMS" else 3)]
    (out / "MD5SUMS").write_text("".join(earlier))
    sums_size = (out / "MD5SUMS").stat().st_size
    limit = {
        "bundle": bundle_size - 4096,                # below the bundle's size
        "installer": bundle_size + stub_size // 2,   # the bundle fits, stub + bundle does not
        "MD5SUMS": sums_size + 10,                   # the installer fits, one more line does not
    }[where]
    assert max(len(data) for data in standard_repo.files.values()) < limit
    if where == "MD5SUMS":
        assert installer_size < limit

    process = divuruv.start("--platform", "rhel7", "dl", server=serve(standard_repo),
                            preexec_fn=under_file_size_limit(limit))
    stdout, stderr = process.communicate(timeout=120)

    assert process.returncode == 1
    assert "File too large" in stderr.decode() or where == "MD5SUMS", stderr
    if where == "MD5SUMS":
        assert stderr.decode() == f"\rdivuruv: Writing to {out}/MD5SUMS\n"
    assert (out / "MD5SUMS").read_text() == "".join(earlier)
    assert [name for name in os.listdir(out) if name.startswith("LinuxInstaller")] == []
    check_output_dir(out, earlier)


def test_a_failed_recording_puts_back_the_installer_it_replaced(standard_repo, serve, divuruv,
                                                                workdir):
    server = serve(standard_repo)
    out = workdir / "ORVLPackage"
    assert divuruv("--platform", "rhel7", "dl", server=server).returncode == 0
    # Lines of older runs make the list larger than an installer, so that the limit below
    # lets the installer be written and stops only the rewritten list.
    earlier = [f"{i:032x} LinuxInstaller_unmanaged.rhel7.orv11.7ru8.2023010112{i % 60:02}\n"
               for i in range(8000)]
    with open(out / "MD5SUMS", "a") as sums:
        sums.write("".join(earlier))
    before = {name: (out / name).read_bytes() for name in os.listdir(out)}
    standard_repo.set_stub(stub_bytes(3000))  # the next installer differs from the first
    limit = (out / "MD5SUMS").stat().st_size - 1  # the new list has the same size

    process = divuruv.start("--platform", "rhel7", "dl", server=server,
                            preexec_fn=under_file_size_limit(limit))
    _, stderr = process.communicate(timeout=120)

    assert process.returncode == 1, stderr
    # Within the same minute the second run replaced the first one's installer; either way
    # the directory holds exactly what the first run left.
    assert stderr.decode() == f"\rdivuruv: Writing to {out}/MD5SUMS\n"
    assert {name: (out / name).read_bytes() for name in os.listdir(out)} == before
    check_output_dir(out, earlier)
