"""Only whole answers count: a status that carries no file fails the fetch, and a resumed
transfer goes on only while the server still has the version it began with."""

import email.utils

import pytest

from fixture_repo import STANDARD_PACKAGES, md5_hex

AGENT = "rhel7/" + STANDARD_PACKAGES["rhel7"][0]
FAST_RETRIES = {"DIVURUV_RETRY_BASE_MS": "10"}


def fatal(text):
    return f"\rdivuruv: {text}\n"


@pytest.mark.parametrize("resource", ["latest.txt", "md5.txt", AGENT])
@pytest.mark.parametrize("status, reason", [
    (101, "Switching Protocols"),  # an informational status left as the last answer
    (204, "No Content"),
    (205, "Reset Content"),
    (206, "Partial Content"),  # a part nobody asked for
    (300, "Multiple Choices"),
    (302, "Found"),  # no Location to follow
    (304, "Not Modified"),
])
def test_a_status_without_the_file_fails_the_run(standard_repo, serve, divuruv, resource,
                                                 status, reason):
    server = serve(standard_repo)
    path = standard_repo.path(resource)
    server.fail(path, status)
    result = divuruv("--quiet", "--platform", "rhel7", "dl", server=server, env=FAST_RETRIES)
    # Not retried: the same server gives the same answer.
    assert (result.returncode, result.stderr) == (
        1, fatal(f"GET {server.url}{path}: {status} {reason}"))
    assert server.requests.count(path) == 1
    assert list(result.cwd.iterdir()) == []


@pytest.mark.parametrize("validators, if_range", [
    (("etag", "last-modified"), "etag"),
    (("last-modified",), "last-modified"),
    ((), None),
    (("weak-etag", "last-modified"), None),  # a weak tag vouches for no byte, nor may a date
])
def test_a_file_changed_between_attempts_comes_back_whole(repo, serve, divuruv, validators,
                                                          if_range):
    old = repo.add_package(AGENT, size=8192)
    new = bytes(reversed(old))
    # The repository publishes the new version's checksum: only the whole new file passes.
    repo.md5_lines = [line for line in repo.md5_lines if not line.endswith(AGENT)]
    repo.add_md5_line(f"{md5_hex(new)}  ./{AGENT}")
    first = repo.file(AGENT).stat()
    expected_if_range = {
        "etag": f'"{first.st_mtime_ns:x}-{first.st_size:x}"',
        "last-modified": email.utils.formatdate(first.st_mtime, usegmt=True),
        None: None,
    }[if_range]
    server = serve(repo, validators=validators)
    path = repo.path(AGENT)
    server.drop(path, after=1000, once=True, replace=new)

    result = divuruv("--quiet", "--platform", "rhel7", "dl", server=server, env=FAST_RETRIES)
    assert result.returncode == 0, result.stderr
    asked = [(headers.get("range"), headers.get("if-range"))
             for p, headers in zip(server.requests, server.request_headers) if p == path]
    resumed = ("bytes=1000-", expected_if_range) if if_range else (None, None)
    assert asked == [(None, None), resumed]
    (installer,) = (result.cwd / "ORVLPackage").glob("LinuxInstaller_unmanaged.rhel7.*")
    assert installer.stat().st_size > len(new)
