"""The download cache (DIVURUV_CACHE_DIR): what a second run takes from it instead of the
network, and how bad entries, concurrent runs, signals, the size limit and an unsafe
directory are met."""

import gzip
import io
import os
import re
import shutil
import signal
import stat
import tarfile
import tempfile
import time
from pathlib import Path

import pytest

from fixture_repo import STANDARD_PACKAGES, STUB_PATH, md5_hex
from installer_parts import member, stub_bytes, tar_archive

MD5_NAME = re.compile(r"^[0-9a-f]{32}$")
CACHE_LINE = re.compile(r"^Taken from the download cache: (\d+) packages \( (.*) \)$", re.M)
STAMP = re.compile(r"\.\d{12}\b")


def cache_files(cache):
    """Every file in the cache: path relative to it -> bytes."""
    return {str(path.relative_to(cache)): path.read_bytes()
            for path in Path(cache).rglob("*") if path.is_file()}


def assert_cache_sound(cache):
    """Only whole entries, each under its own MD5 in <d1>/<d2>/, and no temporary file."""
    for name, data in cache_files(cache).items():
        parts = name.split("/")
        assert MD5_NAME.match(parts[-1]), name
        assert parts[:-1] == [parts[-1][0], parts[-1][1]], name
        assert md5_hex(data) == parts[-1], name


def package_requests(server, since=0):
    """The paths requested from index since on, but for the two lists."""
    return [path for path in server.requests[since:]
            if not path.endswith(("latest.txt", "md5.txt"))]


def bundles(outdir):
    """Per installer (time stamp dropped from the name): its bundle's entries and bytes."""
    found = {}
    for installer in sorted(Path(outdir).glob("LinuxInstaller*")):
        data = installer.read_bytes()
        start = data.index(b"\x1f\x8b\x08")
        with tarfile.open(fileobj=io.BytesIO(gzip.decompress(data[start:]))) as archive:
            found[STAMP.sub("", installer.name)] = {
                item.name: archive.extractfile(item).read() for item in archive}
    return found


def download(divuruv, server, cache, outdir, *options, **env):
    return divuruv("--platform", "rhel7 rhel8", *options, "--outdir", str(outdir), "dl",
                   server=server, env={"DIVURUV_CACHE_DIR": str(cache), **env})


def test_second_run_takes_every_file_from_the_cache(standard_repo, serve, divuruv, tmp_path):
    server = serve(standard_repo)
    cache = tmp_path / "home" / "cache"
    first = download(divuruv, server, cache, tmp_path / "one")
    assert (first.returncode, first.stderr) == (0, "")
    assert CACHE_LINE.findall(first.stdout) == [("0", "0 B")]
    assert stat.S_IMODE(cache.stat().st_mode) == 0o700
    assert stat.S_IMODE(cache.parent.stat().st_mode) == 0o700
    assert_cache_sound(cache)
    assert len(cache_files(cache)) == 9  # eight packages and the stub

    fetched = len(server.requests)
    second = download(divuruv, server, cache, tmp_path / "two")
    assert (second.returncode, second.stderr) == (0, "")
    assert sorted(server.requests[fetched:]) == [standard_repo.path("latest.txt"),
                                                 standard_repo.path("md5.txt")]
    assert CACHE_LINE.findall(second.stdout) == [("8", "36.00 KB")]
    totals = "\n\nDownloaded 8 packages ( 36.00 KB )\nTaken from the download cache:"
    assert totals in second.stdout

    def comparable(result, outdir):
        text = CACHE_LINE.sub("", result.stdout).replace(str(outdir), "OUT")
        return STAMP.sub(".STAMP", text)
    assert comparable(second, tmp_path / "two") == comparable(first, tmp_path / "one")
    assert bundles(tmp_path / "two") == bundles(tmp_path / "one")
    assert len(bundles(tmp_path / "two")) == 2


def test_debug_names_each_file_taken_from_the_cache(standard_repo, serve, divuruv, tmp_path):
    server = serve(standard_repo)
    cache = tmp_path / "cache"
    assert download(divuruv, server, cache, tmp_path / "one").returncode == 0
    result = download(divuruv, server, cache, tmp_path / "two", "--debug")
    assert (result.returncode, result.stderr) == (0, "")
    taken = re.findall(r"\nTaking (\S+) from the download cache to (\S+) \.\.\n", result.stdout)
    expected = [f"{directory}/{name}" for directory in sorted(STANDARD_PACKAGES)
                for name in sorted(STANDARD_PACKAGES[directory])] + [STUB_PATH]
    assert [url for url, _ in taken] == [server.url + standard_repo.path(p) for p in expected]
    assert [Path(local).name for _, local in taken] == [Path(p).name for p in expected]
    fetched = re.findall(r"\nDownloading (\S+) to ", result.stdout)
    assert [Path(url).name for url in fetched] == ["latest.txt", "md5.txt"]


def test_quiet_run_prints_no_cache_line(standard_repo, serve, divuruv, tmp_path):
    server = serve(standard_repo)
    cache = tmp_path / "cache"
    outputs = []
    for outdir in ("one", "two"):
        result = download(divuruv, server, cache, tmp_path / outdir, "--quiet")
        assert (result.returncode, result.stderr) == (0, "")
        outputs.append(STAMP.sub("", result.stdout.replace(str(tmp_path / outdir), "OUT")))
    assert outputs[0] == outputs[1]
    assert "cache" not in outputs[1]


def test_bad_entry_is_removed_named_and_fetched_again(standard_repo, serve, divuruv, tmp_path):
    server = serve(standard_repo)
    cache = tmp_path / "cache"
    assert download(divuruv, server, cache, tmp_path / "one").returncode == 0
    victim = "rhel8/" + sorted(STANDARD_PACKAGES["rhel8"])[1]
    md5 = standard_repo.md5_of(victim)
    entry = cache / md5[0] / md5[1] / md5
    entry.write_bytes(entry.read_bytes()[:-1] + b"!")  # same size, one byte changed
    bad = md5_hex(entry.read_bytes())
    fetched = len(server.requests)

    result = download(divuruv, server, f"{cache}/", tmp_path / "two")
    assert result.returncode == 0
    assert result.stderr == (f"divuruv: removed {entry} from the download cache: its MD5 is "
                             f"{bad}; fetching it again\n")
    assert package_requests(server, fetched) == [standard_repo.path(victim)]
    assert entry.read_bytes() == standard_repo.files[victim]
    assert_cache_sound(cache)
    assert bundles(tmp_path / "two") == bundles(tmp_path / "one")


@pytest.fixture
def other_fs_cache():
    """A cache directory on another file system than the temporary directory (tmpfs), so
    that entries are copied in and out rather than linked."""
    base = Path("/dev/shm")
    if not base.is_dir() or base.stat().st_dev == Path(tempfile.gettempdir()).stat().st_dev:
        pytest.skip("no tmpfs apart from the temporary directory")
    directory = Path(tempfile.mkdtemp(dir=base))
    yield directory / "cache"
    shutil.rmtree(directory)


def slow_repo(repo, size=64 * 1024):
    for directory, names in STANDARD_PACKAGES.items():
        for name in names:
            repo.add_package(f"{directory}/{name}", size=size)
    return repo


def test_two_runs_at_once_share_an_empty_cache(repo, serve, divuruv, tmp_path, other_fs_cache):
    server = serve(slow_repo(repo), rate=512 * 1024)
    runs = [divuruv.start("--platform", "rhel7 rhel8", "--quiet", "--outdir", str(tmp_path / name),
                          "dl", server=server, env={"DIVURUV_CACHE_DIR": str(other_fs_cache)})
            for name in ("one", "two")]
    for run in runs:
        out, err = run.communicate(timeout=60)
        assert (run.returncode, err) == (0, b""), out
    assert_cache_sound(other_fs_cache)
    assert len(cache_files(other_fs_cache)) == 9
    assert bundles(tmp_path / "one") == bundles(tmp_path / "two")

    fetched = len(server.requests)
    assert download(divuruv, server, other_fs_cache, tmp_path / "three").returncode == 0
    assert package_requests(server, fetched) == []
    assert bundles(tmp_path / "three") == bundles(tmp_path / "one")


def test_signal_during_a_run_leaves_only_whole_entries(repo, serve, divuruv, tmp_path,
                                                       other_fs_cache):
    server = serve(slow_repo(repo), rate=64 * 1024)
    run = divuruv.start("--platform", "rhel7 rhel8", "dl", server=server,
                        env={"DIVURUV_CACHE_DIR": str(other_fs_cache)})
    try:
        deadline = time.monotonic() + 30
        while not cache_files(other_fs_cache) and time.monotonic() < deadline:
            time.sleep(0.01)
        run.send_signal(signal.SIGTERM)
        run.communicate(timeout=60)
    finally:
        if run.poll() is None:
            run.kill()
            run.communicate()
    assert run.returncode == 143
    assert 1 <= len(cache_files(other_fs_cache)) < 9
    assert_cache_sound(other_fs_cache)


def test_size_limit_removes_the_least_recently_used(standard_repo, serve, divuruv, tmp_path):
    server = serve(standard_repo)
    cache = tmp_path / "cache"
    day = 24 * 3600
    now = time.time()

    def place(name, data, age):
        path = cache / name[0] / name[1] / name
        path.parent.mkdir(parents=True, exist_ok=True, mode=0o700)
        path.write_bytes(data)
        os.utime(path, (now - age, now - age))
        return path

    cache.mkdir(mode=0o700)
    # Three earlier entries of 400 KiB: together with this run's files they pass 1 MiB,
    # and the oldest goes. This run's package, older still, counts as just used.
    earlier = [place(md5_hex(data), data, age) for data, age in
               ((os.urandom(400 * 1024), 3 * day), (os.urandom(400 * 1024), 2 * day),
                (os.urandom(400 * 1024), 1 * day))]
    used = "rhel7/" + sorted(STANDARD_PACKAGES["rhel7"])[0]
    place(standard_repo.md5_of(used), standard_repo.files[used], 9 * day)
    # What a killed run left an hour ago goes; what a running one writes now stays.
    stale = place(".0123.AbCdEf.partial", b"x", 2 * 3600)
    fresh = place(".4567.AbCdEf.partial", b"x", 0)

    result = download(divuruv, server, cache, tmp_path / "out", env=None,
                      DIVURUV_CACHE_MAX_MIB="1")
    assert (result.returncode, result.stderr) == (0, "")
    assert CACHE_LINE.findall(result.stdout)[0][0] == "1"
    left = cache_files(cache)
    assert [path.exists() for path in earlier] == [False, True, True]
    assert not stale.exists() and fresh.exists()
    fresh.unlink()
    assert_cache_sound(cache)
    assert len(left) == 2 + 9 + 1


@pytest.mark.parametrize("make, reason", [
    (lambda path: path.mkdir(mode=0o777) or path.chmod(0o777), "group or others may write it"),
    (lambda path: path.mkdir() or path.chmod(0o720), "group or others may write it"),
    (lambda path: path.mkdir() or os.chown(path, 65534, -1), "another user owns it"),
], ids=["world-writable", "group-writable", "not-owned"])
def test_unsafe_cache_directory_is_refused(standard_repo, serve, divuruv, tmp_path, make, reason):
    if reason == "another user owns it" and os.geteuid() != 0:
        pytest.skip("only root can give a directory away")
    server = serve(standard_repo)
    cache = tmp_path / "cache"
    make(cache)
    result = download(divuruv, server, cache, tmp_path / "out")
    assert result.returncode == 1
    assert result.stderr == f"\rdivuruv: Refusing download cache {cache}: {reason}\n"
    assert server.requests == []
    assert list(cache.iterdir()) == []


@pytest.mark.parametrize("env, error", [
    ({"DIVURUV_CACHE_DIR": "cache"}, 'DIVURUV_CACHE_DIR="cache" is not an absolute path'),
    ({"DIVURUV_CACHE_MAX_MIB": "0"},
     'DIVURUV_CACHE_MAX_MIB="0" is not a whole number from 1 to 1073741824'),
])
def test_invalid_cache_settings_end_the_run(standard_repo, serve, divuruv, env, error):
    server = serve(standard_repo)
    result = divuruv("--platform", "rhel7", "dl", server=server, env=env)
    assert (result.returncode, result.stdout, result.stderr) == (1, "", f"\rdivuruv: {error}\n")
    assert server.requests == []


def test_repackage_after_a_download_takes_the_release_from_the_cache(standard_repo, serve,
                                                                      divuruv, tmp_path):
    server = serve(standard_repo)
    cache = tmp_path / "cache"
    assert download(divuruv, server, cache, tmp_path / "dl").returncode == 0
    customer = tmp_path / "customer"
    customer.write_bytes(stub_bytes(seed=3) + member(
        tar_archive([("manifest", b"product_id=C1\nproduct_version=11.7RU4\n"),
                     ("tavrix.xml", b"<tavrix/>\n")]), name=b"package.tar"))
    fetched = len(server.requests)
    result = divuruv("--platform", "rhel7 rhel8", "--outdir", str(tmp_path / "rp"), "rp",
                     str(customer), server=server, env={"DIVURUV_CACHE_DIR": str(cache)})
    assert (result.returncode, result.stderr) == (0, "")
    assert package_requests(server, fetched) == []
    assert CACHE_LINE.findall(result.stdout) == [("8", "36.00 KB")]
    downloaded = bundles(tmp_path / "dl")
    for name, entries in bundles(tmp_path / "rp").items():
        assert entries["tavrix.xml"] == b"<tavrix/>\n"
        unmanaged = downloaded[name.replace("LinuxInstaller.", "LinuxInstaller_unmanaged.")]
        packages = {key: data for key, data in unmanaged.items() if key.endswith(".rpm")}
        assert packages and packages.items() <= entries.items()
