"""The list command: fetching latest.txt, the catalogue line rules and the listing."""

import re
import shutil

import pytest

SUMMARY_END = "Product:     ORV11.7RU8\n"


def after_summary(stdout, summary_end=SUMMARY_END):
    head, found, rest = stdout.partition(summary_end)
    assert found, stdout
    return rest


def listing(*sections):
    """The listing text for (directory, [(name, version), ...]) sections, in order."""
    text = ""
    for directory, rows in sections:
        text += f"\nPlatform: {directory}\n\n"
        text += "\t{:<16}  {:<12}\n".format("Package Name", "Version")
        text += "\t----------------  ------------\n"
        for name, version in rows:
            text += "\t{:<16}  {:<12}\n".format(name, version)
    return text + "\n" if sections else text


STANDARD_ROWS = [("orv-agent", "11.7.8.100"), ("orv-ktr", "11.7.8.100"),
                 ("orv-scanner", "11.7.8.100"), ("orv-selinux", "11.7.8.100")]


def test_lists_the_selected_distributions_and_leaves_nothing_behind(standard_repo, serve,
                                                                    divuruv):
    server = serve(standard_repo)
    result = divuruv("--platform", "rhel8 rhel7", "ls", server=server)
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout == (
        "Command :    list\n"
        f"Repo URL:    {server.url}/KTR/1.3\n"
        "Platform:    [rhel8 rhel7]\n"
        + SUMMARY_END
        + listing(("rhel7", STANDARD_ROWS), ("rhel8", STANDARD_ROWS)))
    assert server.requests == [standard_repo.path("latest.txt")]
    assert list(result.cwd.iterdir()) == []


def test_catalogue_line_rules(repo, serve, divuruv):
    for line in [
        "rhel7/sub/dir/orv-agent-11.7.8.100-1.el7.x86_64.rpm",  # middle elements are carried
        "  \trhel7/orv-ktr_11.7.8.100_amd64.deb \t",  # white space trimmed
        "rhel7/orv-agent-11.7.8.101-1.el7.aarch64.rpm",  # excluded architecture
        "rhel7/orv-agent-11.7.8.102-1.el7.ppc64le.rpm",
        "rhel7/readme.txt",  # neither .deb nor .rpm
        "el7/orv-alias-1.0.0.0.rpm",  # an alias is no selected directory
        "RHEL7/orv-upper-1.0.0.0.rpm",  # directories compare exactly
        "rhel8/orv-other-1.0.0.0.rpm",  # not selected
        "bogus/orv-bogus-1.0.0.0.rpm",  # no distribution at all
        "orv-nodir-1.0.0.0.rpm",
        "rhel7/x.rpm/..",  # a file name that would leave the temporary directory
        "   ",  # white space alone
        "",
        "rhel7/orv-three-1.2.3.rpm",  # three numbers give no version
        "rhel7/orv_tail__-2.0.0.0.deb",  # the name loses its trailing - and _
        "rhel7/Orv-Capital-3.0.0.0.rpm",  # empty name ...
        "rhel7/9lives-4.0.0.0.rpm",  # ... shared by both; the later line wins
        "rhel7/orv-odd.rpmsave",  # ".rpm" anywhere will do
        "rhel7/ARM64-is-not-arm64-5.0.0.0.rpm",
        "rhel7/ARM64-stays-6.0.0.0.rpm",  # capitals are no excluded architecture
    ]:
        repo.add_line(line)
    server = serve(repo)
    result = divuruv("--platform", "rhel7", "list", server=server)
    assert (result.returncode, result.stderr) == (0, "")
    assert after_summary(result.stdout) == listing(("rhel7", [
        ("orv-agent", "11.7.8.100"), ("orv-ktr", "11.7.8.100"), ("orv-three", ""),
        ("orv_tail", "2.0.0.0"), ("", "3.0.0.0"), ("", "4.0.0.0"), ("orv-odd", ""),
        ("", "6.0.0.0")]))


@pytest.mark.parametrize("product, platform, sections", [
    ("ru8", "all", [
        ("rhel7", [("orv-a", "1.0.0.0")]), ("rhel8", [("orv-b", "1.0.0.0")]),
        ("rhel7", [("orv-c", "1.0.0.0")]), ("el7", [("orv-d", "1.0.0.0")]),
        ("amazonlinux2023", [("orv-f", "1.0.0.0")])]),
    ("ru5", "all", [
        ("rhel7", [("orv-a", "1.0.0.0")]), ("rhel8", [("orv-b", "1.0.0.0")]),
        ("rhel7", [("orv-c", "1.0.0.0")]), ("el7", [("orv-d", "1.0.0.0")]),
        ("ubuntu14", [("orv-e", "1.0.0.0")])]),
    # Lines that do not qualify do not interrupt a directory's rows.
    ("ru8", "rhel7 el7", [("rhel7", [("orv-a", "1.0.0.0"), ("orv-c", "1.0.0.0")])]),
])
def test_interleaved_directories_aliases_and_release_gates(repo, serve, divuruv, product,
                                                           platform, sections):
    for line in ["rhel7/orv-a-1.0.0.0.rpm", "rhel8/orv-b-1.0.0.0.rpm", "rhel7/orv-c-1.0.0.0.rpm",
                 "el7/orv-d-1.0.0.0.rpm", "ubuntu14/orv-e-1.0.0.0.deb",
                 "amazonlinux2023/orv-f-1.0.0.0.rpm"]:
        repo.add_line(line)
    # ru5 reads the same catalogue below its own sub-path.
    (repo.root / "KTR/1.1").mkdir(parents=True)
    shutil.copy(repo.release_dir / "latest.txt", repo.root / "KTR/1.1/latest.txt")
    server = serve(repo)
    result = divuruv("--product", product, "--platform", platform, "ls", server=server)
    assert (result.returncode, result.stderr) == (0, "")
    product_id = {"ru8": "ORV11.7RU8", "ru5": "ORV11.7RU5"}[product]
    assert after_summary(result.stdout, f"Product:     {product_id}\n") == listing(*sections)


def test_line_ends_and_the_over_long_line(repo, serve, divuruv):
    repo.set_latest_bytes(
        b"rhel7/orv-a-1.0.0.0.rpm\r\n"
        b"\r\n"
        b"rhel7/orv-b-1.0.0.0.rpm\r\r\n"  # only one CR is dropped; trimming takes the other
        + b"rhel7/" + b"x" * 70000 + b".rpm\n"
        + b"rhel7/orv-after-1.0.0.0.rpm\n")
    server = serve(repo)
    result = divuruv("--platform", "rhel7", "ls", server=server)
    # The run goes on with the lines before the long one, and says so on standard error.
    assert (result.returncode, result.stderr) == (
        0, "latest.txt: line 4 is longer than 65536 bytes; the lines after it are not read\n")
    assert after_summary(result.stdout) == listing(
        ("rhel7", [("orv-a", "1.0.0.0"), ("orv-b", "1.0.0.0")]))


def test_last_line_without_line_feed_counts(repo, serve, divuruv):
    repo.set_latest_bytes(b"rhel7/orv-a-1.0.0.0.rpm\nrhel7/orv-b-2.0.0.0.rpm\r")
    server = serve(repo)
    result = divuruv("--quiet", "--platform", "rhel7", "ls", server=server)
    # --quiet drops the summary, never the listing.
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout == listing(("rhel7", [("orv-a", "1.0.0.0"), ("orv-b", "2.0.0.0")]))


@pytest.mark.parametrize("latest", [b"", b"\n\n", b"rhel8/orv-a-1.0.0.0.rpm\nrhel7/notes.txt\n"])
def test_empty_catalogue_prints_nothing(repo, serve, divuruv, latest):
    repo.set_latest_bytes(latest)
    server = serve(repo)
    result = divuruv("--platform", "rhel7", "ls", server=server)
    assert (result.returncode, result.stderr) == (
        0, f"divuruv: warning: no packages for rhel7 in ORV11.7RU8 at {server.url}/KTR/1.3\n")
    assert after_summary(result.stdout) == ""


def test_debug_shows_the_fetch_and_the_raw_lines_and_keeps_them(repo, serve, divuruv):
    repo.set_latest_bytes(b"  rhel7/orv-a-1.0.0.0.rpm \r\n\nrhel8/orv-b-1.0.0.0.rpm\n")
    server = serve(repo)
    result = divuruv("--debug", "--platform", "rhel7", "ls", server=server)
    assert (result.returncode, result.stderr) == (0, "")
    temp_dir = re.search(r"^Temp Dir:    (.*)$", result.stdout, re.M).group(1)
    assert after_summary(result.stdout) == (
        f"\nDownloading {server.url}/KTR/1.3/latest.txt to {temp_dir}/latest.txt ..\n"
        "\nlatest.txt contents: \n"
        "  rhel7/orv-a-1.0.0.0.rpm \n"
        "rhel8/orv-b-1.0.0.0.rpm\n"
        + listing(("rhel7", [("orv-a", "1.0.0.0")])))
    with open(f"{temp_dir}/latest.txt", "rb") as kept:
        assert kept.read() == (repo.release_dir / "latest.txt").read_bytes()


@pytest.mark.parametrize("status, reason", [(404, "Not Found"), (500, "Internal Server Error")])
def test_catalogue_fetch_failure_is_fatal(standard_repo, serve, divuruv, status, reason):
    server = serve(standard_repo)
    server.fail(standard_repo.path("latest.txt"), status)
    result = divuruv("--platform", "rhel7", "ls", server=server, env={"DIVURUV_RETRIES": "0"})
    assert result.returncode == 1
    assert result.stderr == (
        f"\rdivuruv: GET {server.url}/KTR/1.3/latest.txt: {status} {reason}\n")
    assert after_summary(result.stdout) == ""
    assert list(result.cwd.iterdir()) == []
