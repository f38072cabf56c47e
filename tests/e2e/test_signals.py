"""A run held after start-up and then interrupted cleans up and reports the signal."""

import json
import os
import random
import re
import signal
import socket
import subprocess
import time

import pytest

from fixture_repo import md5_hex
from outdir_check import check_output_dir
from program import BIN


@pytest.mark.parametrize("signum, status", [(signal.SIGINT, 130), (signal.SIGTERM, 143)])
def test_signal_during_a_command(tmp_path, signum, status):
    # A server that takes the connection and never answers holds the run inside `list`.
    with socket.socket() as server:
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        server.settimeout(60)
        repo = "http://127.0.0.1:%d" % server.getsockname()[1]
        proc = subprocess.Popen([BIN, "--verbose", "--repo_url", repo, "--platform", "rhel7",
                                 "ls"], cwd=tmp_path, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            connection, _ = server.accept()
            with connection:
                proc.send_signal(signum)
                out, err = proc.communicate(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()

    assert proc.returncode == status, (out, err)
    temp = re.search(rb"Temp Dir:    (\S+)\n", out).group(1)
    assert os.path.basename(temp).startswith(b"tmp")
    assert b"Cleaning up tempdir " + temp + b"\n" in out
    assert err == b""
    assert os.listdir(tmp_path) == []


def test_signals_at_random_moments_of_a_download_leave_a_consistent_outdir(repo, serve, divuruv,
                                                                           workdir):
    for directory in ("rhel7", "rhel8", "rhel9"):
        for number in range(3):
            repo.add_package(f"{directory}/orv-agent-{number}-11.7.8.100-1.{directory}.rpm",
                             size=1 << 20)
    server = serve(repo)
    args = ("--platform", "rhel7 rhel8 rhel9", "dl")
    out = workdir / "ORVLPackage"

    # A whole run first: its MD5SUMS lines may only ever give way to newer lines for the
    # same installers, and its length spreads the signals over every step of a run.
    start = time.monotonic()
    assert divuruv(*args, server=server).returncode == 0
    length = time.monotonic() - start
    check_output_dir(out)

    chooser = random.Random(int(os.environ.get("SIGNAL_SEED", "20261217")))
    for trial in range(12):
        earlier_names = {line.split(" ", 1)[1] for line in (out / "MD5SUMS").read_text().splitlines()}
        signum = (signal.SIGINT, signal.SIGTERM)[trial % 2]
        delay = chooser.uniform(0, length)
        report_path = workdir.parent / "report.json"
        report_path.unlink(missing_ok=True)
        proc = divuruv.start(*args, server=server, env={"DIVURUV_REPORT": str(report_path)})
        # Once the temporary directory is there the run holds signals for its watcher.
        while not any(name.startswith("tmp") for name in os.listdir(out)):
            assert proc.poll() is None
            time.sleep(0.001)
        time.sleep(delay)
        proc.send_signal(signum)
        _, err = proc.communicate(timeout=60)
        context = (trial, delay, proc.returncode, err)
        assert proc.returncode in (0, 128 + signum), context
        assert err == b"", context
        assert os.listdir(workdir) == ["ORVLPackage"], context
        assert not [name for name in os.listdir(out) if name.startswith("tmp")], context
        check_output_dir(out)
        names = {line.split(" ", 1)[1] for line in (out / "MD5SUMS").read_text().splitlines()}
        assert earlier_names <= names, context
        # The report tells the same ending and names only installers that are there whole.
        report = json.loads(report_path.read_text())
        assert report["exit_status"] == proc.returncode, context
        if proc.returncode == 0:
            assert len(report["installers"]) == 3, context
        lines = (out / "MD5SUMS").read_text().splitlines()
        for entry in report["installers"]:
            data = open(entry["path"], "rb").read()
            assert (entry["size"], entry["md5"]) == (len(data), md5_hex(data)), context
            assert f"{entry['md5']} {os.path.basename(entry['path'])}" in lines, context
