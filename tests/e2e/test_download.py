"""The download pass: checksums, package fetches, tables and totals, the stub, and
failed fetches of each resource."""

import os
import re
import subprocess

import pytest

from conftest import program_args, program_env
from fixture_repo import STANDARD_PACKAGES, md5_hex

PRODUCT_LINE = "Product:     ORV11.7RU8\n"
STUB_URL_PATH = "/KTR/1.3/misc/LinuxInstaller"


def stub_line(server):
    return f"Downloading Stub from Repo: {server.url}{STUB_URL_PATH}\n"


def pass_output(stdout, server):
    """What the download pass printed: from the end of the summary (if any) to the stub
    line inclusive; what the installer building prints after it is not looked at."""
    head, found, rest = stdout.partition(PRODUCT_LINE)
    text = rest if found else stdout
    line = stub_line(server)
    assert line in text, stdout
    return text[:text.index(line) + len(line)]


def kb(count):
    return f"{count / 1024:6.2f} KB"


def table(directory, rows, verbose=False):
    """A distribution's table for rows of (filename, padded size text, md5)."""
    text = f"\nDownloading {directory} packages ..\n\n"
    if verbose:
        text += " {:<40} {:<12} {:<32}\n".format("Package", "Size", "MD5")
        text += "-" * 40 + " " + "-" * 12 + " " + "-" * 32 + "\n"
        for filename, size, md5 in rows:
            text += " {:<40} {:<12} {:<32}\n".format(filename, size, md5)
    else:
        text += "\t{:<40} {:<12}\n".format("Package", "Size")
        text += "\t" + "-" * 40 + " " + "-" * 12 + "\n"
        for filename, size, _ in rows:
            text += "\t{:<40} {:<12}\n".format(filename, size)
    return text


def incomplete(directory):
    return f"\n\n!!!!!!!!!! Incomplete package for ORV11.7RU8 {directory} !!!!!!!!!!\n"


def standard_rows(repo, directory):
    return [(name, kb(len(repo.files[f"{directory}/{name}"])), repo.md5_of(f"{directory}/{name}"))
            for name in STANDARD_PACKAGES[directory]]


@pytest.mark.parametrize("mode, tls", [("normal", False), ("verbose", True), ("quiet", False)])
def test_download_tables_and_totals(standard_repo, serve, divuruv, mode, tls):
    server = serve(standard_repo, tls=tls)
    options = {"normal": [], "verbose": ["--verbose"], "quiet": ["--quiet"]}[mode]
    # One transfer at a time, then the default four: what the user sees is the same.
    result = divuruv(*options, "--platform", "rhel8 rhel7", "dl", server=server,
                     env={"DIVURUV_PARALLEL": "1"})
    assert (result.returncode, result.stderr) == (0, "")
    expected = ""
    if mode != "quiet":
        expected = (table("rhel7", standard_rows(standard_repo, "rhel7"), mode == "verbose")
                    + table("rhel8", standard_rows(standard_repo, "rhel8"), mode == "verbose")
                    + "\n\nDownloaded 8 packages ( 36.00 KB )\n")
    assert pass_output(result.stdout, server) == expected + stub_line(server)

    release = standard_repo.path
    fetched = [release("latest.txt"), release("md5.txt")]
    # The stub comes right after the first distribution's packages: its installer can then
    # be written while the rest download.
    fetched += [release(f"rhel7/{name}") for name in STANDARD_PACKAGES["rhel7"]]
    fetched += [STUB_URL_PATH]
    fetched += [release(f"rhel8/{name}") for name in STANDARD_PACKAGES["rhel8"]]
    assert server.requests[:len(fetched)] == fetched
    assert server.connections == 1  # every fetch of the run reuses one connection

    server.requests.clear()
    server.connections = 0
    parallel = divuruv(*options, "--platform", "rhel8 rhel7", "dl", server=server)
    assert (parallel.returncode, parallel.stderr) == (0, "")
    assert pass_output(parallel.stdout, server) == pass_output(result.stdout, server)
    assert sorted(server.requests[:len(fetched)]) == sorted(fetched)
    assert server.connections <= 4


@pytest.mark.parametrize("quiet", [False, True])
def test_counting_shared_empty_and_extra_packages(repo, serve, divuruv, quiet):
    shared = b"the same package in two distributions\n" * 100
    sizes = {}
    for name in ["orv-alpha-1.0.0.0-1.x86_64.rpm", "orv-beta-1.0.0.0-1.x86_64.rpm",
                 "orv-delta-1.0.0.0-1.x86_64.rpm", "orv-gamma-1.0.0.0-1.x86_64.rpm"]:
        sizes[name] = len(repo.add_package(f"rhel7/{name}", size=2048))
    repo.add_package("rhel7/orv-common-1.0.0.0-1.noarch.rpm", content=shared)
    repo.add_package("rhel8/orv-common-1.0.0.0-1.noarch.rpm", content=shared)
    repo.add_package("rhel8/orv-empty-1.0.0.0-1.x86_64.rpm", content=b"")
    repo.add_package("rhel8/orv-zeta-1.0.0.0-1.x86_64.rpm", size=1000)
    server = serve(repo)
    result = divuruv(*(["--quiet"] if quiet else []), "--platform", "rhel7 rhel8", "dl",
                     server=server)
    assert (result.returncode, result.stderr) == (0, "")
    if quiet:
        expected = incomplete("rhel7") + incomplete("rhel8")
    else:
        rhel7 = [(name, kb(2048), "") for name in sorted(sizes)]
        rhel7.insert(2, ("orv-common-1.0.0.0-1.noarch.rpm", kb(len(shared)), ""))
        rhel8 = [("orv-common-1.0.0.0-1.noarch.rpm", "     0 B", ""),
                 ("orv-empty-1.0.0.0-1.x86_64.rpm", "     0 B", ""),
                 ("orv-zeta-1.0.0.0-1.x86_64.rpm", "  1000 B", "")]
        total = 4 * 2048 + len(shared) + 1000
        expected = (table("rhel7", rhel7) + incomplete("rhel7")
                    + table("rhel8", rhel8) + incomplete("rhel8")
                    + f"\n\nDownloaded 6 packages ( {total / 1024:.2f} KB )\n")
    assert pass_output(result.stdout, server) == expected + stub_line(server)
    assert server.requests.count(repo.path("rhel7/orv-common-1.0.0.0-1.noarch.rpm")) == 1
    assert repo.path("rhel8/orv-common-1.0.0.0-1.noarch.rpm") not in server.requests


PACKAGE = "rhel7/orv-agent-1.0.0.0-1.x86_64.rpm"
FILENAME = PACKAGE.split("/")[-1]
WARNING = f"Warning: Unable to find MD5 for {FILENAME}\n"
MISMATCH = f"\rdivuruv: MD5 mismatch for package: {FILENAME}\n"


@pytest.mark.parametrize("lines, warned, accepted", [
    ([], True, False),
    (["{md5}"], True, False),  # the line does not name the file
    (["{MD5}  ./" + PACKAGE], False, False),  # capitals never match
    (["0" * 32 + "  ./" + PACKAGE], False, False),
    (["{md5}  ./" + PACKAGE + "  arm64"], True, False),  # excluded architecture line
    (["{md5}  ./" + PACKAGE, "0" * 32 + "  ./rhel7/x" + FILENAME + ".sig"], False, False),
    (["0" * 32 + "  ./rhel7/x" + FILENAME + ".sig", "{md5}  ./" + PACKAGE], False, True),
    (["{md5}\t./" + PACKAGE], False, False),  # only a space ends the checksum
    (["{md5}  ./" + PACKAGE, ""], False, True),
])
def test_package_checksum_lines(repo, serve, divuruv, lines, warned, accepted):
    data = repo.add_package(PACKAGE, md5=None)
    for line in lines:
        repo.add_md5_line(line.format(md5=md5_hex(data), MD5=md5_hex(data).upper()))
    server = serve(repo)
    result = divuruv("--quiet", "--platform", "rhel7", "dl", server=server)
    warning = WARNING if warned else ""
    if accepted:
        assert (result.returncode, result.stderr) == (0, "")
        assert pass_output(result.stdout, server) == (
            warning + incomplete("rhel7") + stub_line(server))
    else:
        # The package is fetched all the same, then refused.
        assert (result.returncode, result.stdout, result.stderr) == (1, warning, MISMATCH)
        assert repo.path(PACKAGE) in server.requests
        assert list(result.cwd.iterdir()) == []


LONGEST = "orv-agent-1.0.0.0-" + "x" * 233 + ".rpm"  # the longest file name Linux allows


@pytest.mark.parametrize("filename, content, md5, totals", [
    # An empty package is still verified, but neither counted nor totalled.
    (FILENAME, b"", True, None),
    (FILENAME, b"", "0" * 32, None),
    (LONGEST, bytes(4096), True, "\n\nDownloaded 1 packages ( 4.00 KB )\n"),
], ids=["empty", "empty-mismatch", "longest-name"])
def test_single_package_pass(repo, serve, divuruv, filename, content, md5, totals):
    repo.add_package(f"rhel7/{filename}", content=content, md5=md5)
    server = serve(repo)
    result = divuruv("--platform", "rhel7", "dl", server=server)
    if md5 is not True:
        assert (result.returncode, result.stderr) == (
            1, f"\rdivuruv: MD5 mismatch for package: {filename}\n")
        return
    assert (result.returncode, result.stderr) == (0, "")
    assert pass_output(result.stdout, server) == (
        table("rhel7", [(filename, kb(len(content)) if content else "     0 B", "")])
        + incomplete("rhel7") + (totals or "") + stub_line(server))


def test_package_whose_local_path_cannot_be_read_is_neither_fetched_nor_checked(
        repo, serve, divuruv):
    name = "orv-agent-1.0.0.0-" + "x" * 300 + ".rpm"  # too long for the file system
    repo.add_line(f"rhel7/{name}")
    server = serve(repo)
    result = divuruv("--platform", "rhel7", "dl", server=server)
    assert pass_output(result.stdout, server) == (
        f"Warning: Unable to find MD5 for {name}\n"
        + table("rhel7", [(name, "     0 B", "")]) + incomplete("rhel7") + stub_line(server))
    assert repo.path(f"rhel7/{name}") not in server.requests


@pytest.mark.parametrize("md5_list", [b"", b"\n"])
def test_a_checksum_list_without_checksums_fails_the_first_package(repo, serve, divuruv,
                                                                   md5_list):
    repo.add_package(PACKAGE)
    repo.set_md5_bytes(md5_list)
    server = serve(repo)
    result = divuruv("--quiet", "--platform", "rhel7", "dl", server=server)
    assert (result.returncode, result.stdout, result.stderr) == (
        1, f"Warning: Unable to find MD5 for {FILENAME}\n",
        f"\rdivuruv: MD5 mismatch for package: {FILENAME}\n")
    assert server.requests.count(repo.path("md5.txt")) == 1


def test_debug_names_every_checksum_found(repo, serve, divuruv):
    data = repo.add_package(PACKAGE, md5=None)
    repo.add_md5_line("0" * 32 + "  ./rhel7/x" + FILENAME)
    repo.add_md5_line(md5_hex(data) + "  ./" + PACKAGE)
    stub_md5 = repo.md5_of("misc/LinuxInstaller")
    server = serve(repo)
    result = divuruv("--debug", "--platform", "rhel7", "dl", server=server)
    assert (result.returncode, result.stderr) == (0, "")
    found = re.findall(r"^Found md5 for .*$", result.stdout, re.M)
    assert found == [f"Found md5 for {FILENAME} : {'0' * 32}",
                     f"Found md5 for {FILENAME} : {md5_hex(data)}",
                     f"Found md5 for /misc/LinuxInstaller : {stub_md5}"]
    temp_dir = re.search(r"^Temp Dir:    (.*)$", result.stdout, re.M).group(1)
    assert (f"\nDownloading {server.url}/KTR/1.3/{PACKAGE} to {temp_dir}/{FILENAME} ..\n"
            in result.stdout)
    # The catalogue is rebuilt without a listing, but its raw lines are still shown.
    assert (f"\nlatest.txt contents: \n{PACKAGE}\n\nDownloading {server.url}/KTR/1.3/md5.txt"
            in result.stdout)


def test_debug_lines_come_package_by_package_in_catalogue_order(repo, serve, divuruv):
    first, second = "rhel7/orv-a-1.0.0.0.rpm", "rhel7/orv-b-1.0.0.0.rpm"
    data_first = repo.add_package(first, md5=None)
    data_second = repo.add_package(second, md5=None)
    # The list names the packages interleaved; the lines still come grouped per package.
    repo.add_md5_line("0" * 32 + "  ./" + first)
    repo.add_md5_line(md5_hex(data_second) + "  ./" + second)
    repo.add_md5_line(md5_hex(data_first) + "  ./" + first)
    server = serve(repo)
    result = divuruv("--debug", "--platform", "rhel7", "dl", server=server)
    assert (result.returncode, result.stderr) == (0, "")
    found = re.findall(r"^Found md5 for orv-.*$", result.stdout, re.M)
    assert found == ["Found md5 for orv-a-1.0.0.0.rpm : " + "0" * 32,
                     "Found md5 for orv-a-1.0.0.0.rpm : " + md5_hex(data_first),
                     "Found md5 for orv-b-1.0.0.0.rpm : " + md5_hex(data_second)]


@pytest.mark.parametrize("lines, error", [
    ([], "MD5 not found on Repo for : /misc/LinuxInstaller"),
    (["  ./misc/LinuxInstaller"], "MD5 not found on Repo for : /misc/LinuxInstaller"),
    (["{md5}  ./misc/LinuxInstaller", "  ./misc/LinuxInstaller"],
     "MD5 not found on Repo for : /misc/LinuxInstaller"),
    (["{MD5}  ./misc/LinuxInstaller"], "MD5 mismatch for stub : {temp}/LinuxInstaller"),
    (["{md5}  ./misc/LinuxInstaller", "0" * 32 + "  ./misc/LinuxInstaller.old"],
     "MD5 mismatch for stub : {temp}/LinuxInstaller"),
    (["0" * 32 + "  ./misc/LinuxInstaller", "{md5}  ./misc/LinuxInstaller  arm64"], None),
])
def test_stub_checksum(standard_repo, serve, divuruv, lines, error):
    stub_md5 = standard_repo.md5_of("misc/LinuxInstaller")
    standard_repo.set_stub(md5=None)
    for line in lines:
        standard_repo.add_md5_line(line.format(md5=stub_md5, MD5=stub_md5.upper()))
    server = serve(standard_repo)
    result = divuruv("--verbose", "--platform", "rhel7", "dl", server=server)
    if error is None:
        assert (result.returncode, result.stderr) == (0, "")
        return
    temp_dir = re.search(r"^Temp Dir:    (.*)$", result.stdout, re.M).group(1)
    assert result.returncode == 1
    assert result.stderr == "\rdivuruv: " + error.format(temp=temp_dir) + "\n"
    assert result.stdout.endswith(stub_line(server) + f"Cleaning up tempdir {temp_dir}\n")
    assert list(result.cwd.iterdir()) == []


@pytest.mark.parametrize("resource", ["latest.txt", "md5.txt",
                                      "rhel7/orv-scanner-11.7.8.100-1.el7.x86_64.rpm",
                                      "misc/LinuxInstaller"])
@pytest.mark.parametrize("status, reason", [(404, "Not Found"), (500, "Internal Server Error")])
def test_http_error_status_is_fatal(standard_repo, serve, divuruv, resource, status, reason):
    server = serve(standard_repo)
    server.fail(standard_repo.path(resource), status)
    result = divuruv("--quiet", "--platform", "rhel7", "dl", server=server,
                     env={"DIVURUV_RETRIES": "0"})
    assert result.returncode == 1
    assert result.stderr == f"\rdivuruv: GET {server.url}/KTR/1.3/{resource}: {status} {reason}\n"
    assert "MD5" not in result.stdout
    assert list(result.cwd.iterdir()) == []


def test_dropped_connection_leaves_no_partial_file(standard_repo, serve, divuruv):
    package = "rhel7/orv-ktr-11.7.8.100-1.el7.x86_64.rpm"
    server = serve(standard_repo)
    server.drop(standard_repo.path(package), after=1000)
    result = divuruv("--debug", "--quiet", "--platform", "rhel7", "dl", server=server,
                     env={"DIVURUV_RETRIES": "0"})
    assert result.returncode == 1
    assert result.stderr.startswith(f"\rdivuruv: GET {server.url}/KTR/1.3/{package}: ")
    assert "remaining" in result.stderr
    # --debug keeps the temporary directory: what was fetched is there, whole, and the
    # broken fetch left nothing at all.
    (temp_dir,) = (result.cwd / "ORVLPackage").iterdir()
    assert sorted(path.name for path in temp_dir.iterdir()) == [
        "latest.txt", "md5.txt", "orv-agent-11.7.8.100-1.el7.x86_64.rpm"]
    umask = os.umask(0)
    os.umask(umask)
    for path in temp_dir.iterdir():
        assert path.stat().st_mode & 0o777 == 0o666 & ~umask, path.name


# Runs a command and adds its peak resident size in KiB as the last line of standard
# error. A small process of its own starts it, so that the figure is not the test's own
# size, which a child forked from the test would carry until it runs the program.
PEAK_MEMORY = """
import resource, subprocess, sys
status = subprocess.call(sys.argv[1:])
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, file=sys.stderr)
sys.exit(status)
"""


def test_big_lists_are_read_in_constant_memory(standard_repo, serve, divuruv):
    # A 100 MB catalogue and a 30 MB checksum list, nearly all lines that neither qualify
    # nor match, before the real ones.
    latest = b"".join(b"rhel7/notes/readme-%08d.txt\n" % n for n in range(3_200_000))
    md5 = b"".join(b"%032x  ./notes/readme-%08d.txt\n" % (n, n) for n in range(500_000))
    standard_repo.set_latest_bytes(latest + standard_repo.file("latest.txt").read_bytes())
    standard_repo.set_md5_bytes(md5 + standard_repo.file("md5.txt").read_bytes())
    del latest, md5
    server = serve(standard_repo)
    result = subprocess.run(
        ["/usr/bin/python3", "-c", PEAK_MEMORY, *program_args(
            ["--quiet", "--platform", "rhel7 rhel8", "dl"], server)],
        cwd=divuruv.workdir, env=program_env(server), stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, timeout=300)
    *messages, peak = result.stderr.decode().splitlines()
    assert (result.returncode, messages) == (0, [])
    assert result.stdout.count(b" Installer: ") == 2
    assert int(peak) < 64 * 1024, peak
