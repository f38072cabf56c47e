"""One download from a real web server: nginx on loopback with TLS and HTTP/2, each
response's body slowed down so that overlapping transfers show in its access log."""

import contextlib
import gzip
import io
import os
import shutil
import socket
import subprocess
import tarfile

import pytest

from fixture_repo import STANDARD_PACKAGES, Repo, stub_bytes
from loopback_server import tls_files

NGINX = shutil.which("nginx") or "/usr/sbin/nginx"
pytestmark = pytest.mark.skipif(not os.path.exists(NGINX), reason="nginx is not installed")

CONFIG = """
daemon off;
user root;
worker_processes 1;
error_log {dir}/error.log;
pid {dir}/nginx.pid;
events {{ worker_connections 64; }}
http {{
    log_format timing '$msec $request_time $connection $server_protocol $request_uri';
    access_log {dir}/access.log timing;
    client_body_temp_path {dir}/body;
    proxy_temp_path {dir}/proxy;
    fastcgi_temp_path {dir}/fastcgi;
    uwsgi_temp_path {dir}/uwsgi;
    scgi_temp_path {dir}/scgi;
    server {{
        listen 127.0.0.1:{port} ssl http2;
        ssl_certificate {cert};
        ssl_certificate_key {key};
        root {root};
        limit_rate 256k;
    }}
}}
"""


MIRROR_CONFIG = """
daemon off;
user root;
worker_processes 1;
error_log {dir}/error.log;
pid {dir}/nginx.pid;
events {{ worker_connections 64; }}
http {{
    access_log {dir}/access.log;
    client_body_temp_path {dir}/body;
    proxy_temp_path {dir}/proxy;
    fastcgi_temp_path {dir}/fastcgi;
    uwsgi_temp_path {dir}/uwsgi;
    scgi_temp_path {dir}/scgi;
    proxy_cache_path {dir}/cache levels=1:2 keys_zone=mirror:1m max_size=1g inactive=30d;
    server {{
        listen 127.0.0.1:{port};
        location / {{
            proxy_pass {origin};
            proxy_cache mirror;
            proxy_cache_valid 200 30d;
            proxy_cache_lock on;
        }}
        # The lists say what is current: always asked of the origin.
        location ~ /(latest|md5)\\.txt$ {{
            proxy_pass {origin};
        }}
    }}
}}
"""


@contextlib.contextmanager
def running_nginx(directory, config, **fields):
    """Starts nginx with config (formatted with dir, port and fields) in directory; yields
    its port."""
    directory.mkdir()
    # nginx takes over a socket that is already listening (its NGINX variable names the
    # descriptor), so the port is the kernel's choice and never races another program.
    # Its worker keeps the tester's user ("user root" only counts when that is root), so
    # it can read the test's private files.
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    listener.setblocking(False)
    port = listener.getsockname()[1]
    (directory / "nginx.conf").write_text(config.format(dir=directory, port=port, **fields))
    process = subprocess.Popen(
        [NGINX, "-p", str(directory), "-c", str(directory / "nginx.conf")],
        env={"NGINX": f"{listener.fileno()};"}, pass_fds=(listener.fileno(),),
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        yield port
    finally:
        process.terminate()
        process.wait(timeout=30)
        listener.close()


@pytest.fixture
def nginx(tmp_path):
    """Starts nginx for tmp_path/"repo"; yields (origin, directory of its logs)."""
    ca_file, cert_file, key_file = tls_files()
    directory = tmp_path / "nginx"
    with running_nginx(directory, CONFIG, cert=cert_file, key=key_file,
                       root=tmp_path / "repo") as port:
        yield f"https://127.0.0.1:{port}", directory, ca_file


def test_download_from_nginx_over_http2(tmp_path, nginx, divuruv):
    origin, logs, ca_file = nginx
    repo = Repo(tmp_path / "repo")
    packages = {}
    for directory, names in STANDARD_PACKAGES.items():
        for name in names:
            packages[f"{directory}/{name}"] = repo.add_package(f"{directory}/{name}",
                                                               size=128 * 1024)
    result = divuruv("--quiet", "--repo_url", origin, "--platform", "rhel7 rhel8", "dl",
                     env={"SSL_CERT_FILE": ca_file})
    assert (result.returncode, result.stderr) == (0, "")

    out = result.cwd / "ORVLPackage"
    checked = subprocess.run(["md5sum", "-c", "MD5SUMS"], cwd=out, capture_output=True)
    assert checked.returncode == 0, checked.stdout
    for directory in STANDARD_PACKAGES:
        (installer,) = out.glob(f"LinuxInstaller_unmanaged.{directory}.*")
        data = installer.read_bytes()
        assert data.startswith(stub_bytes())
        bundle = gzip.decompress(data[len(stub_bytes()):])
        with tarfile.open(fileobj=io.BytesIO(bundle)) as archive:
            for name in STANDARD_PACKAGES[directory]:
                assert archive.extractfile(name).read() == packages[f"{directory}/{name}"]

    lines = [line.split() for line in (logs / "access.log").read_text().splitlines()]
    package_lines = [line for line in lines if line[4].endswith(".rpm")]
    assert len(package_lines) == 8
    assert {line[3] for line in lines} == {"HTTP/2.0"}
    # Each package takes half a second at 256 KiB/s: one after the other, none would
    # overlap. Several share one multiplexed connection instead.
    spans = sorted((float(end) - float(took), float(end)) for end, took, *_ in package_lines)
    assert any(later[0] < earlier[1] for earlier, later in zip(spans, spans[1:]))
    assert len({line[2] for line in lines}) == 1


def test_second_run_through_a_caching_mirror_asks_the_origin_for_lists_only(
        standard_repo, serve, divuruv, tmp_path):
    origin = serve(standard_repo)
    with running_nginx(tmp_path / "mirror", MIRROR_CONFIG, origin=origin.url) as port:
        mirror = f"http://127.0.0.1:{port}"
        results = []
        for outdir in ("one", "two"):
            before = len(origin.requests)
            results.append(divuruv("--quiet", "--repo_url", mirror, "--platform", "rhel7 rhel8",
                                   "--outdir", str(tmp_path / outdir), "dl"))
            assert (results[-1].returncode, results[-1].stderr) == (0, "")
            asked = [path.rsplit("/", 1)[-1] for path in origin.requests[before:]]
            if outdir == "one":
                assert len(asked) == 2 + 8 + 1
        assert sorted(asked) == ["latest.txt", "md5.txt"]
    for outdir in ("one", "two"):
        checked = subprocess.run(["md5sum", "-c", "MD5SUMS"], cwd=tmp_path / outdir,
                                 capture_output=True)
        assert checked.returncode == 0, checked.stdout
