"""The download routine seen through `list`: TLS trust from the environment, redirects,
proxies and their refusals, signals during a fetch."""

import signal
import subprocess
import time

import pytest

from loopback_server import ForwardingProxy

FAST_RETRIES = {"DIVURUV_RETRY_BASE_MS": "10"}


@pytest.mark.parametrize("trust", ["SSL_CERT_FILE", "SSL_CERT_DIR", None])
def test_https_trust_comes_from_the_environment(standard_repo, serve, divuruv, tmp_path, trust):
    server = serve(standard_repo, tls=True)
    env = {"SSL_CERT_FILE": None}
    if trust == "SSL_CERT_FILE":
        env["SSL_CERT_FILE"] = server.ca_file
    elif trust == "SSL_CERT_DIR":
        cert_dir = tmp_path / "certs"
        cert_dir.mkdir()
        (cert_dir / "test-ca.pem").write_bytes(open(server.ca_file, "rb").read())
        subprocess.run(["openssl", "rehash", str(cert_dir)], check=True)
        env["SSL_CERT_DIR"] = str(cert_dir)
    result = divuruv("--quiet", "--platform", "rhel7", "ls", server=server, env=env)
    if trust:
        assert (result.returncode, result.stderr) == (0, "")
        assert "orv-agent" in result.stdout
    else:
        assert result.returncode == 1
        assert result.stderr.startswith(
            f"\rdivuruv: GET {server.url}/KTR/1.3/latest.txt: SSL certificate problem")
        assert server.requests == []
        assert list(result.cwd.iterdir()) == []


def test_redirects_are_followed_within_limits(standard_repo, serve, divuruv):
    plain = serve(standard_repo)
    plain.redirect(standard_repo.path("latest.txt"), "/KTR/1.3/moved/latest.txt")
    plain.redirect("/KTR/1.3/moved/latest.txt", f"{plain.url}/KTR/1.3/md5.txt")
    result = divuruv("--quiet", "--platform", "rhel7", "ls", server=plain)
    # md5.txt holds no catalogue line: an empty, but successful, listing.
    assert (result.returncode, result.stdout, result.stderr) == (
        0, "", f"divuruv: warning: no packages for rhel7 in ORV11.7RU8 at {plain.url}/KTR/1.3\n")
    assert plain.requests == [standard_repo.path("latest.txt"), "/KTR/1.3/moved/latest.txt",
                              standard_repo.path("md5.txt")]

    plain.redirect(standard_repo.path("latest.txt"), standard_repo.path("latest.txt"))
    result = divuruv("--quiet", "--platform", "rhel7", "ls", server=plain)
    assert result.returncode == 1
    assert result.stderr.startswith(f"\rdivuruv: GET {plain.url}/KTR/1.3/latest.txt: Maximum (10)")


def test_https_never_redirects_to_plain_http(standard_repo, serve, divuruv):
    secure = serve(standard_repo, tls=True)
    plain = serve(standard_repo)
    secure.redirect(standard_repo.path("latest.txt"), f"{plain.url}/KTR/1.3/latest.txt")
    result = divuruv("--quiet", "--platform", "rhel7", "ls", server=secure)
    assert result.returncode == 1
    assert result.stderr == (
        f"\rdivuruv: GET {secure.url}/KTR/1.3/latest.txt: redirect from https to http refused\n")
    assert plain.requests == []


@pytest.mark.parametrize("tls", [False, True])
def test_proxy_from_the_environment(standard_repo, serve, divuruv, tls):
    server = serve(standard_repo, tls=tls)
    with ForwardingProxy() as proxy:
        variable = "https_proxy" if tls else "http_proxy"
        result = divuruv("--quiet", "--platform", "rhel7", "ls", server=server,
                         env={variable: proxy.url})
    assert (result.returncode, result.stderr) == (0, "")
    assert "orv-agent" in result.stdout
    if tls:
        assert proxy.requests == [("CONNECT", f"127.0.0.1:{server.port}")]
    else:
        assert proxy.requests == [("GET", f"{server.url}/KTR/1.3/latest.txt")]


@pytest.mark.parametrize("tls, variable, refusal", [
    (False, "http_proxy", "request"),
    (True, "https_proxy", "tunnel"),
    (True, "HTTPS_PROXY", "tunnel"),
    (False, "ALL_PROXY", "request"),
])
def test_a_proxy_refusal_is_not_retried_and_names_the_proxy(standard_repo, serve, divuruv, tls,
                                                           variable, refusal):
    server = serve(standard_repo, tls=tls)
    with ForwardingProxy(refuse=407) as proxy:
        value = proxy.url.replace("http://", "http://squid:pr0xy-pw@")
        # An empty variable of higher rank is no setting at all.
        env = {"https_proxy": "", **FAST_RETRIES, variable: value}
        if variable == "ALL_PROXY":
            env["HTTP_PROXY"] = "http://127.0.0.1:9"  # never read: http is lower case only
        result = divuruv("--platform", "rhel7", "ls", server=server, env=env)
    shown = proxy.url.replace("http://", "http://squid:***@")
    assert (result.returncode, result.stderr) == (1, (
        f"\rdivuruv: GET {server.url}/KTR/1.3/latest.txt: proxy {shown} ({variable}) "
        f"refused the {refusal}: 407 Proxy Authentication Required\n"))
    assert "pr0xy-pw" not in result.stdout
    assert proxy.requests == [("CONNECT", f"127.0.0.1:{server.port}") if tls
                              else ("GET", f"{server.url}/KTR/1.3/latest.txt")]
    assert server.requests == []


def test_a_tunnel_refused_for_another_reason_says_so(standard_repo, serve, divuruv):
    server = serve(standard_repo, tls=True)
    with ForwardingProxy(refuse=403) as proxy:
        result = divuruv("--platform", "rhel7", "ls", server=server,
                         env={"https_proxy": proxy.url, **FAST_RETRIES})
    assert (result.returncode, result.stderr) == (1, (
        f"\rdivuruv: GET {server.url}/KTR/1.3/latest.txt: proxy {proxy.url} (https_proxy) "
        f"refused the tunnel: 403 Forbidden\n"))
    assert len(proxy.requests) == 1


@pytest.mark.parametrize("signum, status", [(signal.SIGINT, 130), (signal.SIGTERM, 143)])
def test_signal_during_a_stalled_download_cleans_up(standard_repo, serve, divuruv, signum,
                                                    status):
    server = serve(standard_repo)
    server.stall(standard_repo.path("latest.txt"), after=100)
    process = divuruv.start("--platform", "rhel7", "ls", server=server)
    try:
        assert server.stalled.wait(30)
        (temp_dir,) = (divuruv.workdir / "ORVLPackage").iterdir()
        # Signal once the program holds the first bytes, so it is truly waiting on the
        # server and not still about to write into the directory being removed.
        deadline = time.monotonic() + 30
        while not any(path.stat().st_size == 100 for path in temp_dir.iterdir()):
            assert time.monotonic() < deadline
            time.sleep(0.01)
        process.send_signal(signum)
        process.communicate(timeout=30)
    finally:
        process.kill()
        process.wait()
    assert process.returncode == status
    assert list(divuruv.workdir.iterdir()) == []
