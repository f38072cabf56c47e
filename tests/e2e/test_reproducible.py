"""SOURCE_DATE_EPOCH: rebuilds of the same inputs give the same installers, byte for byte."""

import gzip
import io
import os
import re
import struct
import tarfile

import pytest

from fixture_repo import STUB_PATH
from installer_parts import member, stub_bytes, tar_archive

EPOCH = 1700000000  # 2023-11-14 22:13 UTC
CUSTOMER = [("norbek.dat", b"nb"), ("orv.qzd", b"\x00q"), ("tavrix.xml", b"<t/>"),
            ("manifest", b"product_id=VAVO\nproduct_version=11.7RU4\nrepo_url=\n")]
FIXED_ORDER = ["manifest", "tavrix.xml", "orv.qzd", "norbek.dat"]


def run(divuruv, server, outdir, umask, zone, *args):
    process = divuruv.start("--platform", "rhel7 rhel8", "--outdir", str(outdir), *args,
                            server=server, env={"SOURCE_DATE_EPOCH": str(EPOCH), "TZ": zone},
                            preexec_fn=lambda: os.umask(umask))
    stdout, stderr = process.communicate(timeout=120)
    assert (process.returncode, stderr) == (0, b""), stderr
    return stdout.decode()


def outputs(outdir):
    return {path.name: path.read_bytes() for path in outdir.iterdir()}


@pytest.mark.parametrize("command, stem", [("dl", "LinuxInstaller_unmanaged"),
                                           ("rp", "LinuxInstaller")])
def test_two_runs_give_byte_identical_installers(standard_repo, serve, divuruv, workdir, tmp_path,
                                                 command, stem):
    server = serve(standard_repo)
    args = [command]
    if command == "rp":
        given = workdir / "customer.installer"
        given.write_bytes(stub_bytes(seed=5) + member(tar_archive(CUSTOMER), name=b"package.tar"))
        args.append(str(given))
    first, second = tmp_path / "first", tmp_path / "second"
    stdout = run(divuruv, server, first, 0o022, "UTC0", *args)
    run(divuruv, server, second, 0o077, "XST-9", *args)

    # The name's stamp is the epoch in UTC, whatever the zone of the machine.
    names = [f"{stem}.{directory}.orv11.7ru8.202311142213" for directory in ("rhel7", "rhel8")]
    assert sorted(outputs(first)) == sorted(names + ["MD5SUMS"])
    assert outputs(first) == outputs(second)
    assert f"RHEL7 Installer: {first / names[0]}\nRHEL8 Installer: {first / names[1]}\n" in stdout

    stub = standard_repo.files[STUB_PATH]
    bundle = outputs(first)[names[0]][len(stub):]
    assert struct.unpack("<I", bundle[4:8])[0] == EPOCH
    with tarfile.open(fileobj=io.BytesIO(gzip.decompress(bundle))) as archive:
        # Every file was written during the run, later than the epoch: all clamped.
        assert {entry.mtime for entry in archive} == {EPOCH}
        # Customer files in their fixed order, not in the file system's listing order.
        assert archive.getnames()[:4] == FIXED_ORDER


@pytest.mark.parametrize("value", ["", "-1", "+5", "1.5", "17e8", " 1", "4294967296",
                                   "99999999999999999999999"])
def test_an_invalid_epoch_ends_the_run_before_anything_is_written(standard_repo, serve, divuruv,
                                                                  workdir, value):
    result = divuruv("--platform", "rhel7", "dl", server=serve(standard_repo),
                     env={"SOURCE_DATE_EPOCH": value})
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr == (f'\rdivuruv: SOURCE_DATE_EPOCH="{value}" is not a whole number of '
                             "seconds from 0 to 4294967295\n")
    assert not (workdir / "ORVLPackage").exists()
