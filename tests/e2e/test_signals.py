"""A run held after start-up and then interrupted cleans up and reports the signal."""

import os
import re
import signal
import socket
import subprocess

import pytest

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
