"""Standard output that cannot be written: a full device fails the run after its clean-up,
a closed pipe ends it quietly, as either ends standard tools."""

import os
import subprocess

import pytest

from conftest import program_args, program_env
from installer_parts import member, stub_bytes, tar_archive

NO_SPACE = "\rdivuruv: write error: No space left on device\n"


def run_into(stdout, args, server, cwd):
    return subprocess.run(program_args(args, server), cwd=cwd, env=program_env(server),
                          stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                          timeout=60)


def long_listing(repo):
    # Far more than one buffer of output: the failure comes while the run is going on.
    for number in range(400):
        repo.add_line(f"rhel7/orv-part{number}-11.7.8.{number}-1.el7.x86_64.rpm")


def closed_pipe():
    reader, writer = os.pipe()
    os.close(reader)
    return writer


@pytest.mark.parametrize("output", ["full device", "closed pipe"])
@pytest.mark.parametrize("args, listing", [
    (["--platform", "rhel7", "ls"], "short"),  # lost at the last flush
    (["--platform", "rhel7", "ls"], "long"),
    (["--verbose", "--platform", "rhel7 rhel8", "dl"], "short"),
    (["ex", "LinuxInstaller"], "short"),  # an extraction that would end with 0 whatever
])
def test_output_that_cannot_be_written_ends_the_run_after_its_clean_up(
        standard_repo, serve, workdir, output, args, listing):
    if listing == "long":
        long_listing(standard_repo)
    server = serve(standard_repo)
    installer = stub_bytes() + member(tar_archive([("manifest", b"m\n")]))
    (workdir / "LinuxInstaller").write_bytes(installer)
    target = os.open("/dev/full", os.O_WRONLY) if output == "full device" else closed_pipe()
    try:
        result = run_into(target, args, server, workdir)
    finally:
        os.close(target)
    if output == "full device":
        assert (result.returncode, result.stderr) == (1, NO_SPACE.encode())
    else:
        # 128 + SIGPIPE, with nothing to say: the reader has what it wanted.
        assert (result.returncode, result.stderr) == (141, b"")
    out = workdir / "ORVLPackage"
    left = sorted(p.name for p in out.iterdir()) if out.exists() else []
    assert not any(name.startswith("tmp") for name in left)
    assert (workdir / "LinuxInstaller").read_bytes() == installer
    if args[-1] == "dl":  # complete and recorded before the output was lost: they stay
        assert len(left) == 3 and "MD5SUMS" in left


def test_a_reader_that_stops_after_one_line(standard_repo, serve, workdir):
    # More than a pipe holds: the program is still writing when the reader has gone.
    standard_repo.set_latest_bytes(b"".join(
        f"rhel7/orv-part{n}-11.7.8.{n}-1.el7.x86_64.rpm\n".encode() for n in range(4000)))
    server = serve(standard_repo)
    command = " ".join(f"'{arg}'" for arg in program_args(["--platform", "rhel7", "ls"], server))
    result = subprocess.run(["bash", "-c", f"set -o pipefail; {command} | head -1"], cwd=workdir,
                            env=program_env(server), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=60)
    assert (result.returncode, result.stdout, result.stderr) == (141, b"Command :    list\n", b"")
    assert list(workdir.iterdir()) == []
