"""Runs the built program as a user would."""

import os
import subprocess

BIN = os.environ.get("DIVURUV_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build-test", "divuruv")


def run(args, cwd, env=None, timeout=120, stdin=subprocess.DEVNULL):
    """Runs divuruv with args in cwd; returns the CompletedProcess with bytes output."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run([BIN, *args], cwd=cwd, env=full_env, stdin=stdin,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
