"""Output directories whose file system locks unlike a local one (simulated by a preloaded
shim, lock_shim.c): where flock needs a descriptor open for writing, as on NFS, and where
no lock can be taken at all."""

import os
import subprocess
import time
from pathlib import Path

import pytest

from outdir_check import check_output_dir

SHIM_SOURCE = Path(__file__).with_name("lock_shim.c")


@pytest.fixture(scope="module")
def shims(tmp_path_factory):
    directory = tmp_path_factory.mktemp("shims")
    built = {}
    for kind, flags in (("nfs", []), ("no_locks", ["-DNO_LOCKS"])):
        built[kind] = directory / f"{kind}.so"
        subprocess.run(["cc", "-shared", "-fPIC", *flags, "-o", str(built[kind]),
                        str(SHIM_SOURCE), "-ldl"], check=True)
    return built


def preloaded(shim):
    # The sanitizer runtime refuses to start behind a library loaded ahead of it.
    asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    return {"LD_PRELOAD": str(shim), "ASAN_OPTIONS": asan}


@pytest.fixture
def large_repo(standard_repo):
    # Packages large enough that concurrent runs overlap while they write.
    standard_repo.add_package("rhel7/orv-large-11.7.8.100-1.el7.x86_64.rpm", size=2 << 20)
    standard_repo.add_package("rhel8/orv-large-11.7.8.100-1.el8.x86_64.rpm", size=2 << 20)
    return standard_repo


def test_concurrent_runs_on_nfs_like_locking_keep_md5sums_whole(large_repo, serve, divuruv,
                                                                 workdir, shims):
    server = serve(large_repo)
    out = workdir / "out"
    for _ in range(2):
        processes = [divuruv.start("--outdir", str(out), "--platform", "rhel7 rhel8", "dl",
                                   server=server, env=preloaded(shims["nfs"]))
                     for _ in range(3)]
        for process in processes:
            _, stderr = process.communicate(timeout=120)
            assert (process.returncode, stderr) == (0, b"")
        check_output_dir(out)
        assert len((out / "MD5SUMS").read_text().splitlines()) >= 2
        assert subprocess.run(["md5sum", "--quiet", "-c", "MD5SUMS"], cwd=out).returncode == 0


def test_without_locks_a_run_warns_once_and_its_live_directory_stays(large_repo, serve, divuruv,
                                                                      workdir, shims):
    out = workdir / "ORVLPackage"
    slow = serve(large_repo, rate=1 << 20)
    unlocked = divuruv.start("--platform", "rhel7 rhel8", "dl", server=slow,
                             env=preloaded(shims["no_locks"]))
    # Its temporary directory cannot be marked as live; a run that can lock, looking at it
    # meanwhile, must not take it for a dead run's.
    deadline = time.monotonic() + 30
    while not (out.is_dir() and [name for name in os.listdir(out) if name.startswith("tmp")]):
        assert unlocked.poll() is None and time.monotonic() < deadline
        time.sleep(0.01)
    (temp,) = [out / name for name in os.listdir(out) if name.startswith("tmp")]
    looker = divuruv("--outdir", str(out), "--platform", "rhel7", "ls", server=serve(large_repo))
    assert (looker.returncode, looker.stderr) == (0, "")
    assert temp.is_dir()

    _, stderr = unlocked.communicate(timeout=120)
    assert unlocked.returncode == 0, stderr
    assert stderr.decode() == (f"divuruv: warning: cannot lock {out}/MD5SUMS: No locks available;"
                               " going on without locking: runs writing into this directory at"
                               " the same time may lose each other's MD5SUMS lines\n")
    assert not temp.exists()
    check_output_dir(out)
    assert len((out / "MD5SUMS").read_text().splitlines()) == 2
