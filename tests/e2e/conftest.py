"""pytest fixtures for the end-to-end tests.

    def test_something(standard_repo, serve, divuruv):
        server = serve(standard_repo, tls=True)
        result = divuruv("--platform", "rhel7", "ls", server=server)
        assert result.returncode == 0
        assert result.stdout.startswith("Command :    list\n")

Fixtures:
  repo           an empty Repo (fixture_repo) under tmp_path/"repo" (it has the stub)
  standard_repo  Repo.standard under tmp_path/"repo": rhel7 and rhel8, four packages each
  serve          serve(repo, tls=False, **options) starts a LoopbackServer for repo.root
                 (options: rate, delay, ranges, auth), stopped at the end of the test
  workdir        an empty working directory, tmp_path/"work"
  divuruv        divuruv(*args, server=None, env=None, cwd=workdir, timeout=60) runs the
                 program and returns a Result (returncode, stdout, stderr as text, cwd).
                 With a server, "--repo_url <server.url>" comes first and a TLS server's
                 CA is trusted through SSL_CERT_FILE. divuruv.start(...) takes the same
                 arguments and returns the running subprocess.Popen (pipes, bytes).

The program never sees the caller's proxy or CA variables unless a test passes them in
`env` (a value of None removes a variable).
"""

import os
import subprocess
from dataclasses import dataclass
from pathlib import Path

import pytest

from fixture_repo import Repo
from loopback_server import LoopbackServer
from program import BIN

# Variables of the machine running the tests that would change where requests go.
_ISOLATED = ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
             "ALL_PROXY", "no_proxy", "NO_PROXY", "SSL_CERT_FILE", "SSL_CERT_DIR",
             "CURL_CA_BUNDLE", "DIVURUV_CACHE_DIR", "DIVURUV_CACHE_MAX_MIB")


@dataclass
class Result:
    returncode: int
    stdout: str
    stderr: str
    cwd: Path


def program_env(server=None, env=None):
    """The program's environment: isolated from proxies/CAs, plus the server's CA."""
    full = {key: value for key, value in os.environ.items() if key not in _ISOLATED}
    if server is not None:
        full.update(server.env())
    for key, value in (env or {}).items():
        if value is None:
            full.pop(key, None)
        else:
            full[key] = value
    return full


def program_args(args, server=None):
    return [BIN, *(["--repo_url", server.url] if server is not None else []), *args]


class _Runner:
    def __init__(self, workdir):
        self.workdir = workdir

    def __call__(self, *args, server=None, env=None, cwd=None, timeout=60):
        cwd = Path(cwd or self.workdir)
        completed = subprocess.run(program_args(args, server), cwd=cwd,
                                   env=program_env(server, env), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   timeout=timeout)
        decode = lambda data: data.decode("utf-8", "surrogateescape")
        return Result(completed.returncode, decode(completed.stdout), decode(completed.stderr), cwd)

    def start(self, *args, server=None, env=None, cwd=None, **popen_args):
        popen_args.setdefault("stdout", subprocess.PIPE)
        popen_args.setdefault("stderr", subprocess.PIPE)
        popen_args.setdefault("stdin", subprocess.DEVNULL)
        return subprocess.Popen(program_args(args, server), cwd=Path(cwd or self.workdir),
                                env=program_env(server, env), **popen_args)


@pytest.fixture
def repo(tmp_path):
    return Repo(tmp_path / "repo")


@pytest.fixture
def standard_repo(tmp_path):
    return Repo.standard(tmp_path / "repo")


@pytest.fixture
def serve():
    servers = []

    def start(repository, tls=False, **options):
        server = LoopbackServer(repository.root, tls=tls, **options).start()
        servers.append(server)
        return server

    yield start
    for server in servers:
        server.stop()


@pytest.fixture
def workdir(tmp_path):
    path = tmp_path / "work"
    path.mkdir()
    return path


@pytest.fixture
def divuruv(workdir):
    return _Runner(workdir)
