"""What a run killed outright left in the output directory is removed by the next run, and
nothing else is."""

import os
import re
import signal
import time

DEAD_RUN = "divuruv: removed {}, left by a run that ended without cleaning up\n"


def temp_dirs(out):
    return {out / name for name in os.listdir(out) if name.startswith("tmp")}


def start_and_wait_for_packages(divuruv, out, server):
    """Starts a download and returns it with its temporary directory once a package is
    being fetched into it."""
    before = temp_dirs(out) if out.is_dir() else set()
    process = divuruv.start("--platform", "rhel7", "dl", server=server)
    deadline = time.monotonic() + 30
    while True:
        assert process.poll() is None and time.monotonic() < deadline
        new = temp_dirs(out) - before if out.is_dir() else set()
        if new:
            (temp,) = new
            if any("orv-agent" in name for name in os.listdir(temp)):
                return process, temp
        time.sleep(0.01)


def test_a_later_run_removes_only_the_directories_of_runs_that_are_gone(repo, serve, divuruv,
                                                                         workdir):
    for number in range(3):
        repo.add_package(f"rhel7/orv-agent-{number}-11.7.8.100-1.rhel7.rpm", size=1 << 20)
    fast = serve(repo)
    slow = serve(repo, rate=256 << 10)
    out = workdir / "ORVLPackage"

    debug = divuruv("--debug", "--platform", "rhel7", "ls", server=fast)
    kept = out / os.path.basename(re.search(r"^Temp Dir:\s+(.*)$", debug.stdout, re.M)[1])
    users_own = out / "tmp123"
    users_own.mkdir()
    (users_own / "notes").write_text("mine")
    live, alive = start_and_wait_for_packages(divuruv, out, slow)
    killed, dead = start_and_wait_for_packages(divuruv, out, slow)
    killed.kill()
    killed.communicate()

    try:
        later = divuruv("--platform", "rhel7", "ls", server=fast)
        assert (later.returncode, later.stderr) == (0, DEAD_RUN.format(dead))
        assert temp_dirs(out) == {kept, users_own, alive}
        assert (users_own / "notes").read_text() == "mine"
        assert (kept / "latest.txt").is_file()

        # Once gone, nothing is left to remove: the next run says nothing.
        again = divuruv("--platform", "rhel7", "ls", server=fast)
        assert (again.returncode, again.stderr) == (0, "")
    finally:
        live.send_signal(signal.SIGTERM)
        live.communicate(timeout=60)
    assert live.returncode == 128 + signal.SIGTERM
    assert temp_dirs(out) == {kept, users_own}
