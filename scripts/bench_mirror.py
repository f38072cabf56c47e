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

With --fleet N, release day against the same mirror instead: one cold `download` with an
empty download cache, then N `repackage` runs of distinct customer installers with the
cache warm, then the same N runs without a cache. It prints each kind's median and total,
the peak RSS, the cold download's peak disk use (every file below its output directory,
linked files counted once, sampled as it runs) beside the installers it wrote, and one
line of ratios. The target: the N warm runs together <= 1.0 x the cold download, peak
RSS <= 64 MiB, peak disk use <= 1.3 x the installers.

    scripts/bench_mirror.py --fleet 10 [--binary build/divuruv]
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from fixture_repo import Repo  # noqa: E402
from installer_parts import member, stub_bytes, tar_archive  # noqa: E402
from loopback_server import LoopbackServer  # noqa: E402

DISTRIBUTIONS = ("rhel7", "rhel8", "ubuntu20")
PACKAGES = ("orv-agent", "orv-ktr", "orv-scanner", "orv-selinux")
PACKAGE_SIZE = 8 * 1024 * 1024
RATE = 4 * 1024 * 1024  # bytes per second, each response's body
DELAY = 0.040  # seconds before each response
TARGET_RATIO = 1.10
TARGET_RSS_MIB = 64
TARGET_FLEET_RATIO = 1.0
TARGET_DISK_RATIO = 1.3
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


def timed(command, cwd, server, env=None):
    """Runs command; returns (seconds, seconds until the server's last answer, peak RSS in
    MiB, CPU seconds). A failed command ends the bench.

    GNU time reads the peak: a child of this (large) Python process would inherit its
    high-water mark at fork, one started by time does not."""
    report = Path(cwd) / "peak-rss"
    started = time.monotonic()
    finished = subprocess.run([GNU_TIME, "-f", "%M %U %S", "-o", str(report), *command], cwd=cwd,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    seconds = time.monotonic() - started
    if finished.returncode != 0:
        sys.exit(f"bench_mirror: {command[0]} failed: "
                 f"{finished.stderr.decode(errors='replace').strip()}")
    fetched = server.last_answered - started
    peak, user, system = report.read_text().split()[-3:]
    return seconds, fetched, int(peak) / 1024, float(user) + float(system)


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


def customer_installer(path, number):
    """A managed installer whose credential files are this customer's own."""
    files = [("manifest", f"product_id=C{number:04d}\nproduct_version=11.7RU4\n".encode()),
             ("tavrix.xml", f"<tavrix customer='{number}'/>\n".encode()),
             ("orv.qzd", random.Random(number).randbytes(512)),
             ("norbek.dat", f"customer {number}\n".encode())]
    path.write_bytes(stub_bytes(seed=number) + member(tar_archive(files), name=b"package.tar"))
    return path


def disk_use(directory):
    """Bytes allocated to the files below directory, each inode counted once."""
    seen = {}
    for parent, _, names in os.walk(directory):
        for name in names:
            try:
                info = os.lstat(os.path.join(parent, name))
            except FileNotFoundError:
                continue
            seen[(info.st_dev, info.st_ino)] = info.st_blocks * 512
    return sum(seen.values())


class DiskPeak:
    """Samples disk_use(directory) in a thread until stopped; peak holds the most seen."""

    def __init__(self, directory):
        self.directory = directory
        self.peak = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._sample, daemon=True)

    def _sample(self):
        while True:
            self.peak = max(self.peak, disk_use(self.directory))
            if self._stop.wait(0.02):
                return

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()
        self.peak = max(self.peak, disk_use(self.directory))


def fleet(options):
    """Release day: see the module doc."""
    count = options.fleet
    work = Path(tempfile.mkdtemp(prefix="divuruv-bench-fleet-"))
    try:
        build_repository(work / "repo")
        customers = [customer_installer(work / f"customer{i}", i) for i in range(count)]
        platforms = " ".join(DISTRIBUTIONS)
        cache_env = {**os.environ, "DIVURUV_CACHE_DIR": str(work / "cache")}
        plain_env = {key: value for key, value in os.environ.items()
                     if not key.startswith("DIVURUV_CACHE_")}
        peaks = []
        cpu = {}
        with LoopbackServer(work / "repo", rate=RATE, delay=DELAY) as server:
            print(f"release day against a distant mirror: 12 x {PACKAGE_SIZE >> 20} MiB "
                  f"packages, {RATE >> 20} MiB/s and {DELAY * 1000:.0f} ms per response, "
                  f"{count} customers")

            def run(kind, command, outdir, env):
                outdir.mkdir()
                seconds, _, peak, used = timed([str(Path(options.binary).resolve()), "--quiet", "--repo_url",
                                                server.url, "--platform", platforms, "--outdir",
                                                str(outdir), *command], work, server, env)
                peaks.append(peak)
                cpu.setdefault(kind, []).append(used)
                return seconds

            with DiskPeak(work / "cold") as disk:
                cold = run("cold", ["dl"], work / "cold", cache_env)
            installers = sum(path.stat().st_size for path in (work / "cold").iterdir()
                             if path.name != "MD5SUMS")
            shutil.rmtree(work / "cold")
            warm = [run("warm", ["rp", str(path)], work / f"warm{i}", cache_env)
                    for i, path in enumerate(customers)]
            plain = [run("plain", ["rp", str(path)], work / f"plain{i}", plain_env)
                     for i, path in enumerate(customers)]
    finally:
        shutil.rmtree(work, ignore_errors=True)

    def line(name, values, kind):
        print(f"{name:<34} median {statistics.median(values):6.2f} s   total "
              f"{sum(values):7.2f} s   CPU median {statistics.median(cpu[kind]):5.2f} s   "
              f"(runs: {' '.join(f'{t:.2f}' for t in values)})")
    line("cold download, empty cache", [cold], "cold")
    line(f"{count} repackage runs, warm cache", warm, "warm")
    line(f"{count} repackage runs, no cache", plain, "plain")
    disk_ratio = disk.peak / installers
    print(f"cold download: peak disk use {disk.peak / 2**20:.1f} MiB below the output directory, "
          f"installers {installers / 2**20:.1f} MiB ({disk_ratio:.2f} x, target <= "
          f"{TARGET_DISK_RATIO:.1f}); peak RSS of any run {max(peaks):.1f} MiB "
          f"(target <= {TARGET_RSS_MIB})")
    ratio = sum(warm) / cold
    print(f"ratios: {count} warm repackages / cold download {ratio:.2f} (target <= "
          f"{TARGET_FLEET_RATIO:.1f}), {count} repackages without cache / cold download "
          f"{sum(plain) / cold:.2f}, warm / no cache {sum(warm) / sum(plain):.2f}")
    met = ratio <= TARGET_FLEET_RATIO and max(peaks) <= TARGET_RSS_MIB and \
        disk_ratio <= TARGET_DISK_RATIO
    return 0 if met else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default=str(ROOT / "build" / "divuruv"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--fleet", type=int, metavar="N",
                        help="release day for N customers (see above)")
    options = parser.parse_args()
    for tool in (GNU_TIME, shutil.which("curl")):
        if tool is None or not Path(tool).is_file():
            sys.exit("bench_mirror: needs curl and GNU time (apt-get install curl time)")
    if not Path(options.binary).is_file():
        sys.exit(f"bench_mirror: no program at {options.binary} (cmake --preset release && "
                 "cmake --build --preset release)")
    if options.fleet is not None:
        if options.fleet < 1:
            sys.exit("bench_mirror: --fleet needs a number of customers, at least 1")
        return fleet(options)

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
                    seconds, fetched, peak, _ = timed(command, work, server)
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
