"""Transfers on a real network: retries with resume, time-outs, parallel fetches in
catalogue order, the DIVURUV_* settings, and credentials that never show."""

import base64
import socket
import time

import pytest

from fixture_repo import STANDARD_PACKAGES, STUB_PATH

AGENT = "rhel7/" + STANDARD_PACKAGES["rhel7"][0]  # first in catalogue order
SELINUX = "rhel7/" + STANDARD_PACKAGES["rhel7"][3]  # last of rhel7
FAST_RETRIES = {"DIVURUV_RETRY_BASE_MS": "10"}


def retry_line(url, attempt, attempts, reason):
    return f"divuruv: retrying {url} (attempt {attempt} of {attempts}): {reason}\n"


def fatal(text):
    return f"\rdivuruv: {text}\n"


def version(divuruv):
    return divuruv("--version").stdout.split()[-1]


def test_a_resume_past_the_end_starts_again_from_zero(standard_repo, serve, divuruv):
    # Every byte arrives, but the headers promised more: the resume from the end gets 416,
    # and the whole body is asked for again rather than the run ending.
    server = serve(standard_repo)
    path = standard_repo.path(AGENT)
    size = len(standard_repo.files[AGENT])
    server.drop(path, after=size, once=True, announced=size + 100)
    result = divuruv("--quiet", "--platform", "rhel7", "dl", server=server, env=FAST_RETRIES)
    url = server.url + path
    assert (result.returncode, result.stderr) == (0, (
        retry_line(url, 2, 4, "transfer closed with 100 bytes remaining to read") +
        retry_line(url, 3, 4, f"416 Range Not Satisfiable at byte {size}")))
    asked = [headers.get("range") for p, headers in zip(server.requests, server.request_headers)
             if p == path]
    assert asked == [None, f"bytes={size}-", None]


def test_a_missing_stub_holds_no_package_back(repo, serve, divuruv):
    # The stub is asked for right after rhel7's one package, which comes slowly; the stub's
    # 404 is only met after the pass, so rhel8's packages still start without waiting.
    packages = ["rhel7/orv-agent-1.0.0.0-1.x86_64.rpm"]
    packages += [f"rhel8/orv-{name}-1.0.0.0-1.x86_64.rpm"
                 for name in ("alpha", "beta", "gamma", "delta", "omega")]
    for package in packages:
        repo.add_package(package)
    slow, *later = [repo.path(package) for package in packages]
    repo.file(STUB_PATH).unlink()
    server = serve(repo)
    server.trickle(slow, pieces=4, delay=0.25)
    result = divuruv("--quiet", "--platform", "rhel7 rhel8", "dl", server=server,
                     env={"DIVURUV_PARALLEL": "3"})
    assert (result.returncode, result.stderr) == (
        1, fatal(f"GET {server.url}{repo.path(STUB_PATH)}: 404 Not Found"))
    # Three places: the slow package, the stub, then each freed place for the next one.
    arrived = dict(zip(server.requests, server.request_times))
    assert all(arrived[path] < server.answered[slow] for path in later), (arrived, server.answered)


@pytest.mark.parametrize("ranges", [True, False])
def test_dropped_body_is_fetched_again_from_where_it_stopped(standard_repo, serve, divuruv,
                                                             ranges):
    server = serve(standard_repo, ranges=ranges)
    path = standard_repo.path(AGENT)
    size = len(standard_repo.files[AGENT])
    server.drop(path, after=1000, once=True)
    result = divuruv("--quiet", "--platform", "rhel7", "dl", server=server, env=FAST_RETRIES)
    # The run succeeds, so the MD5 over the file covers every byte exactly once.
    assert (result.returncode, result.stderr) == (0, retry_line(
        server.url + path, 2, 4, f"transfer closed with {size - 1000} bytes remaining to read"))
    asked = [headers.get("range") for p, headers in zip(server.requests, server.request_headers)
             if p == path]
    assert asked == [None, "bytes=1000-"]
    assert {headers["user-agent"] for headers in server.request_headers} == {
        "divuruv/" + version(divuruv)}


def test_retry_after_is_honoured_then_other_transient_statuses_retried(standard_repo, serve,
                                                                       divuruv):
    server = serve(standard_repo)
    path = standard_repo.path(AGENT)
    server.sequence(path, [(503, {"Retry-After": "1"}), 502])
    started = time.monotonic()
    result = divuruv("--quiet", "--platform", "rhel7", "dl", server=server, env=FAST_RETRIES)
    assert time.monotonic() - started >= 1.0  # the server's wait, not the 10 ms of ours
    url = server.url + path
    assert (result.returncode, result.stderr) == (
        0, retry_line(url, 2, 4, "503 Service Unavailable") + retry_line(url, 3, 4, "502 Bad Gateway"))
    assert server.requests.count(path) == 3


@pytest.mark.parametrize("fault", ["404", "md5"])
def test_permanent_failures_are_not_retried(repo, serve, divuruv, fault):
    data = repo.add_package(AGENT, md5="0" * 32 if fault == "md5" else True)
    server = serve(repo)
    path = repo.path(AGENT)
    if fault == "404":
        server.fail(path, 404)
    result = divuruv("--quiet", "--platform", "rhel7", "dl", server=server, env=FAST_RETRIES)
    expected = {"404": f"GET {server.url}{path}: 404 Not Found",
                "md5": f"MD5 mismatch for package: {AGENT.split('/')[1]}"}[fault]
    assert (result.returncode, result.stderr) == (1, fatal(expected))
    assert server.requests.count(path) == 1
    assert len(data) > 0


@pytest.fixture
def silent_port():
    """A loopback port whose connections are accepted (by the kernel) and never answered."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    yield listener.getsockname()[1]
    listener.close()


@pytest.mark.parametrize("silence", ["before the headers", "in the body"])
def test_a_stalled_transfer_fails_in_seconds_naming_its_url(standard_repo, serve, divuruv,
                                                            silent_port, silence):
    if silence == "in the body":
        server = serve(standard_repo)
        server.stall(standard_repo.path("latest.txt"), after=100)
        origin, args = server.url, {"server": server}
    else:
        origin = f"http://127.0.0.1:{silent_port}"
        args = {"server": None}
    env = {"DIVURUV_STALL_SECONDS": "2", "DIVURUV_RETRIES": "1", **FAST_RETRIES}
    options = [] if args["server"] else ["--repo_url", origin]
    started = time.monotonic()
    result = divuruv(*options, "--quiet", "--platform", "rhel7", "ls", env=env, **args)
    elapsed = time.monotonic() - started
    url = origin + "/KTR/1.3/latest.txt"
    assert (result.returncode, result.stderr) == (
        1, retry_line(url, 2, 2, "stalled: no data for 2 s")
        + fatal(f"GET {url}: stalled: no data for 2 s"))
    assert 4 <= elapsed < 30
    assert list(result.cwd.iterdir()) == []


@pytest.mark.parametrize("parallel", [1, 3, 4])
def test_transfers_overlap_up_to_the_limit(standard_repo, serve, divuruv, parallel):
    server = serve(standard_repo)
    for directory, names in STANDARD_PACKAGES.items():
        for name in names:
            server.trickle(standard_repo.path(f"{directory}/{name}"), pieces=2, delay=0.2)
    env = {"DIVURUV_PARALLEL": str(parallel)}
    result = divuruv("--quiet", "--platform", "rhel7 rhel8", "dl", server=server, env=env)
    assert (result.returncode, result.stderr) == (0, "")
    assert server.max_in_flight == parallel


def test_the_earliest_failure_in_catalogue_order_wins(standard_repo, serve, divuruv):
    """Two wrong checksums, the earlier package the slower: a pass fetching one file after
    the other would meet the earlier one first, and so must this one."""
    for package in (AGENT, SELINUX):
        standard_repo.md5_lines = [line for line in standard_repo.md5_lines
                                   if not line.endswith(package)]
        standard_repo.add_md5_line(f"{'0' * 32}  ./{package}")
    server = serve(standard_repo)
    server.trickle(standard_repo.path(AGENT), pieces=3, delay=0.3)
    result = divuruv("--debug", "--platform", "rhel7", "dl", server=server)
    assert (result.returncode, result.stderr) == (
        1, fatal("MD5 mismatch for package: " + AGENT.split("/")[1]))
    (temp_dir,) = (result.cwd / "ORVLPackage").iterdir()
    assert result.stdout.endswith(
        f"\nDownloading {server.url}/KTR/1.3/{AGENT} to {temp_dir}/{AGENT.split('/')[1]} ..\n")
    # What stays for inspection is what the one-by-one pass would have left.
    assert sorted(p.name for p in temp_dir.iterdir()) == [
        "latest.txt", "md5.txt", AGENT.split("/")[1]]
    assert server.requests.count(standard_repo.path(SELINUX)) == 1  # it was fetched meanwhile


@pytest.mark.parametrize("variable, value, lowest, highest", [
    ("DIVURUV_PARALLEL", "0", 1, 16),
    ("DIVURUV_PARALLEL", "17", 1, 16),
    ("DIVURUV_PARALLEL", " 4", 1, 16),
    ("DIVURUV_RETRIES", "-1", 0, 10),
    ("DIVURUV_RETRIES", "", 0, 10),
    ("DIVURUV_STALL_SECONDS", "2.5", 1, 3600),
    ("DIVURUV_CONNECT_SECONDS", "99999999999999999999", 1, 3600),
    ("DIVURUV_RETRY_BASE_MS", "1s", 0, 60000),
])
def test_an_invalid_setting_ends_the_run(standard_repo, serve, divuruv, variable, value, lowest,
                                         highest):
    server = serve(standard_repo)
    result = divuruv("--platform", "rhel7", "dl", server=server, env={variable: value})
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr == fatal(
        f'{variable}="{value}" is not a whole number from {lowest} to {highest}')
    assert server.requests == []
    assert list(result.cwd.iterdir()) == []


def test_a_password_is_never_shown(standard_repo, serve, divuruv):
    server = serve(standard_repo)
    origin = server.url.replace("http://", "http://agent:s3cr%40t@")
    shown = server.url.replace("http://", "http://agent:***@")
    secret = ("s3cr", "%40t")
    server.sequence(standard_repo.path(AGENT), [503])

    ok = divuruv("--debug", "--repo_url", origin, "--platform", "rhel7", "dl", env=FAST_RETRIES)
    assert ok.returncode == 0
    assert f"Repo URL:    {shown}/KTR/1.3\n" in ok.stdout
    assert f"Downloading Stub from Repo: {shown}/KTR/1.3/misc/LinuxInstaller\n" in ok.stdout
    assert f"\nDownloading {shown}/KTR/1.3/latest.txt to " in ok.stdout
    assert ok.stderr == retry_line(f"{shown}/KTR/1.3/{AGENT}", 2, 4, "503 Service Unavailable")
    # The requests still carry it.
    assert {headers.get("authorization") for headers in server.request_headers} == {
        "Basic " + base64.b64encode(b"agent:s3cr@t").decode()}

    server.fail(standard_repo.path(AGENT), 404)
    failed = divuruv("--repo_url", origin, "--platform", "rhel7", "dl")
    assert failed.stderr == fatal(f"GET {shown}/KTR/1.3/{AGENT}: 404 Not Found")

    bad = origin.replace("127.0.0.1", "127.0.0.1 ") + "/"
    invalid = divuruv("--repo_url", bad, "--platform", "rhel7", "dl")
    assert invalid.stderr == fatal("Invalid Repo URL: " + bad.replace("s3cr%40t", "***"))
    assert "invalid character" in invalid.stdout and "***" in invalid.stdout

    # Left unescaped, "/" and "#" make an address the parser refuses: it still never shows.
    unescaped = []
    for password in ("s3cr/t", "s3cr#t"):
        typed = server.url.replace("http://", f"http://agent:{password}@")
        result = divuruv("--repo_url", typed, "--platform", "rhel7", "dl")
        assert result.stderr == fatal(f"Invalid Repo URL: {shown}"), password
        assert f'parse "{shown}": net/url: invalid userinfo' in result.stdout, password
        unescaped.append(result)

    for result in (ok, failed, invalid, *unescaped):
        for text in (result.stdout, result.stderr):
            assert not any(piece in text for piece in secret)
