"""A run held after start-up and then interrupted cleans up and reports the signal."""

import json
import os
import random
import resource
import re
import signal
import socket
import subprocess
import time

import pytest

from fixture_repo import md5_hex
from outdir_check import check_output_dir
from program import BIN

# What a user's session sends to end a run: ^C, kill, a closed terminal, ^\.
SESSION_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)


@pytest.mark.parametrize("signum, status", [(signal.SIGINT, 130), (signal.SIGTERM, 143),
                                            (signal.SIGHUP, 129), (signal.SIGQUIT, 131)])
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


def test_a_hang_up_ignored_at_start_as_under_nohup_stays_ignored(tmp_path):
    with socket.socket() as server:
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        server.settimeout(60)
        repo = "http://127.0.0.1:%d" % server.getsockname()[1]
        proc = subprocess.Popen([BIN, "--repo_url", repo, "--platform", "rhel7", "ls"],
                                cwd=tmp_path, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE,
                                preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        try:
            connection, _ = server.accept()
            with connection:
                proc.send_signal(signal.SIGHUP)
                with pytest.raises(subprocess.TimeoutExpired):
                    proc.wait(timeout=1)
                proc.send_signal(signal.SIGTERM)
                _, err = proc.communicate(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
    assert (proc.returncode, err) == (143, b"")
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
    for trial in range(16):
        earlier_names = {line.split(" ", 1)[1] for line in (out / "MD5SUMS").read_text().splitlines()}
        signum = SESSION_SIGNALS[trial % len(SESSION_SIGNALS)]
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


def test_writes_past_the_file_size_limit_end_with_their_message_at_random_sizes(repo, serve,
                                                                               divuruv, workdir):
    chooser = random.Random(int(os.environ.get("SIGNAL_SEED", "20261217")))
    # Packages that do not compress, so that the limits below fall on every kind of write:
    # a download, an installer's stub or its bundle.
    for directory in ("rhel7", "rhel8"):
        for name in ("orv-agent", "orv-tools"):
            repo.add_package(f"{directory}/{name}-11.7.8.100-1.{directory}.rpm",
                             content=chooser.randbytes(512 << 10))
    server = serve(repo)
    args = ("--platform", "rhel7 rhel8", "dl")
    out = workdir / "ORVLPackage"
    assert divuruv(*args, server=server).returncode == 0
    largest = max((out / name).stat().st_size for name in os.listdir(out))

    def temp_dirs():
        return {name for name in os.listdir(out) if name.startswith("tmp")}

    kept = set()
    failures = 0
    for trial in range(10):
        limit = chooser.randint(1, largest + 4096)
        # No SIGXFSZ handling here: the child starts with the signal's default action.
        proc = divuruv.start(*args, server=server, preexec_fn=lambda: resource.setrlimit(
            resource.RLIMIT_FSIZE, (limit, limit)))
        _, err = proc.communicate(timeout=60)
        err = err.decode()
        left = temp_dirs() - kept
        context = (trial, limit, proc.returncode, err, left)
        if proc.returncode == 0:
            assert (err, left) == ("", set()), context
        else:
            failures += 1
            assert proc.returncode == 1, context
            assert err.endswith(": File too large\n") and err.count("\n") == 1, context
            if re.match(r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ", err):
                # The log exit keeps what it was building for inspection, and no later run
                # takes that for a dead run's directory (its stderr would say so).
                assert len(left) == 1, context
                kept |= left
            else:
                assert err.startswith("\rdivuruv: ") and left == set(), context
        assert os.listdir(workdir) == ["ORVLPackage"], context
        check_output_dir(out)
    assert failures > 0
