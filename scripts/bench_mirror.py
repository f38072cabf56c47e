#!/usr/bin/python3
"""Distant-mirror benchmark: the whole `download` against fetch-only curl.

Builds a repository of 3 distributions x 4 packages x 8 MiB of high-entropy data (plus
the catalogue, the checksum list and the stub), serves it on loopback with each
response's body capped at 4 MiB/s and 40 ms before each response, and times in
interleaved rounds:

  download        divuruv --quiet ... dl: fetch, verify, bundle and write the installers
  curl serial     one curl fetching the same files one after the other on one connection
  curl parallel   curl --parallel --parallel-max 4 fetching the same files

It prints each one's median wall time, when the server sent its last byte (for download,
the rest is verifying and building), and peak RSS, then one line of ratios. The target:
download <= 1.10 x curl parallel, and download's peak RSS <= 64 MiB; the exit status is
1 when it is missed.

    scripts/bench_mirror.py [--binary build/divuruv] [--rounds 3]
"""

import argparse
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from fixture_repo import Repo  # noqa: E402
from loopback_server import LoopbackServer  # noqa: E402

DISTRIBUTIONS = ("rhel7", "rhel8", "ubuntu20")
PACKAGES = ("orv-agent", "orv-ktr", "orv-scanner", "orv-selinux")
PACKAGE_SIZE = 8 * 1024 * 1024
RATE = 4 * 1024 * 1024  # bytes per second, each response's body
DELAY = 0.040  # seconds before each response
TARGET_RATIO = 1.10
TARGET_RSS_MIB = 64
GNU_TIME = "/usr/bin/time"


def build_repository(root):
    """The repository and the URL paths of every file a download fetches, in its order."""
    repo = Repo(root)
    paths = [repo.path("latest.txt"), repo.path("md5.txt")]
    for distribution in DISTRIBUTIONS:
        suffix = "deb" if distribution.startswith("ubuntu") else "rpm"
        for name in PACKAGES:
            url_path = f"{distribution}/{name}-11.7.8.100-1.{distribution}.x86_64.{suffix}"
            # High entropy, so compressing the bundle gains nothing, as with real packages.
            repo.add_package(url_path, content=random.Random(url_path).randbytes(PACKAGE_SIZE))
            paths.append(repo.path(url_path))
    paths.append(repo.path("misc/LinuxInstaller"))
    return paths


def timed(command, cwd, server):
    """Runs command; returns (seconds, seconds until the server's last answer, peak RSS in
    MiB). A failed command ends the bench.

    GNU time reads the peak: a child of this (large) Python process would inherit its
    high-water mark at fork, one started by time does not."""
    report = Path(cwd) / "peak-rss"
    started = time.monotonic()
    finished = subprocess.run([GNU_TIME, "-f", "%M", "-o", str(report), *command], cwd=cwd,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.monotonic() - started
    fetched = server.last_answered - started
    if finished.returncode != 0:
        sys.exit(f"bench_mirror: {command[0]} failed: "
                 f"{finished.stderr.decode(errors='replace').strip()}")
    return seconds, fetched, int(report.read_text().split()[-1]) / 1024


def commands(binary, origin, paths, scratch):
    outputs = []
    for path in paths:
        outputs += ["-o", str(scratch / path.strip("/").replace("/", "_")), origin + path]
    curl = ["curl", "--silent", "--show-error", "--fail"]
    return {
        "download": [str(binary), "--quiet", "--repo_url", origin, "--platform",
                     " ".join(DISTRIBUTIONS), "--outdir", str(scratch), "dl"],
        "curl serial": curl + outputs,
        "curl parallel": curl + ["--parallel", "--parallel-max", "4"] + outputs,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default=str(ROOT / "build" / "divuruv"))
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    for tool in (GNU_TIME, shutil.which("curl")):
        if tool is None or not Path(tool).is_file():
            sys.exit("bench_mirror: needs curl and GNU time (apt-get install curl time)")
    if not Path(options.binary).is_file():
        sys.exit(f"bench_mirror: no program at {options.binary} (cmake --preset release && "
                 "cmake --build --preset release)")

    work = Path(tempfile.mkdtemp(prefix="divuruv-bench-mirror-"))
    try:
        paths = build_repository(work / "repo")
        times = {}
        fetch_times = {}
        peaks = {}
        with LoopbackServer(work / "repo", rate=RATE, delay=DELAY) as server:
            env_note = f"{len(paths) - 3} x {PACKAGE_SIZE >> 20} MiB packages, " \
                       f"{RATE >> 20} MiB/s per response, {DELAY * 1000:.0f} ms per response"
            print(f"distant mirror: {env_note}, {options.rounds} interleaved rounds")
            for _ in range(options.rounds):
                for name, command in commands(options.binary, server.url, paths,
                                              work / "scratch").items():
                    (work / "scratch").mkdir()
                    seconds, fetched, peak = timed(command, work, server)
                    shutil.rmtree(work / "scratch")
                    times.setdefault(name, []).append(seconds)
                    fetch_times.setdefault(name, []).append(fetched)
                    peaks[name] = max(peaks.get(name, 0), peak)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    medians = {name: statistics.median(values) for name, values in times.items()}
    for name, median in medians.items():
        print(f"{name:<14} median {median:6.2f} s   last byte served at "
              f"{statistics.median(fetch_times[name]):6.2f} s   peak RSS {peaks[name]:6.1f} MiB   "
              f"(runs: {' '.join(f'{t:.2f}' for t in times[name])})")
    ratio = medians["download"] / medians["curl parallel"]
    print(f"ratios: download / curl parallel {ratio:.2f} (target <= {TARGET_RATIO:.2f}), "
          f"download / curl serial {medians['download'] / medians['curl serial']:.2f}, "
          f"download peak RSS {peaks['download']:.1f} MiB (target <= {TARGET_RSS_MIB})")
    return 0 if ratio <= TARGET_RATIO and peaks["download"] <= TARGET_RSS_MIB else 1


if __name__ == "__main__":
    sys.exit(main())
