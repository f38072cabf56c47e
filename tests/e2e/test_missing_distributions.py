"""A selection the catalogue has nothing for: building commands fail before fetching
anything, `list` answers with what it found, and a distribution named but absent is
warned about."""

import pytest

from fixture_repo import Repo
from installer_parts import member, stub_bytes, tar_archive

LATEST = "/KTR/1.3/latest.txt"
CHECKSUMS = LATEST.replace("latest.txt", "md5.txt")


def fatal(text):
    return f"\rdivuruv: {text}\n"


def warning(text):
    return f"divuruv: warning: {text}\n"


def command(name, workdir):
    if name == "rp":
        installer = workdir / "LinuxInstaller"
        installer.write_bytes(stub_bytes(seed=3) + member(tar_archive([("manifest", b"m\n")])))
        return ["rp", str(installer)]
    return [name]


@pytest.mark.parametrize("name", ["dl", "rp"])
@pytest.mark.parametrize("platform, which", [
    ("sles15", "sles15"),
    ("sle12 suse15", "sles12 or sles15"),
    ("ub22 rhel9 sles15", "ubuntu22, rhel9 or sles15"),
    ("rhel7 all sles15", "any distribution"),
])
def test_building_nothing_fails_before_any_package_or_stub(standard_repo, serve, divuruv, workdir,
                                                           tmp_path, name, platform, which):
    # "all" finds nothing only in an empty catalogue.
    server = serve(Repo(tmp_path / "empty") if "all" in platform else standard_repo)
    origin = server.url.replace("http://", "http://agent:s3cret@")
    result = divuruv("--quiet", "--repo_url", origin, "--platform", platform,
                     *command(name, workdir))
    shown = server.url.replace("http://", "http://agent:***@")
    assert (result.returncode, result.stderr) == (
        1, fatal(f"no packages for {which} in ORV11.7RU8 at {shown}/KTR/1.3"))
    # Only the two lists, fetched together: no package and no stub.
    assert LATEST in server.requests and set(server.requests) <= {LATEST, CHECKSUMS}
    assert [p.name for p in workdir.iterdir()] == (["LinuxInstaller"] if name == "rp" else [])


def test_list_shows_what_it_found_and_warns_about_what_it_did_not(standard_repo, serve, divuruv,
                                                                  tmp_path):
    server = serve(standard_repo)
    url = server.url + "/KTR/1.3"
    result = divuruv("--quiet", "--platform", "sles15 el7 ub22", "ls", server=server)
    assert result.returncode == 0
    assert result.stdout.startswith("\nPlatform: rhel7\n\n")
    assert "rhel8" not in result.stdout
    assert result.stderr == (warning(f"no packages for sles15 in ORV11.7RU8 at {url}") +
                             warning(f"no packages for ubuntu22 in ORV11.7RU8 at {url}"))

    nothing = divuruv("--quiet", "--platform", "sles15", "ls", server=server)
    assert (nothing.returncode, nothing.stdout, nothing.stderr) == (
        0, "", warning(f"no packages for sles15 in ORV11.7RU8 at {url}"))

    # "all" names no distribution: an empty listing is an answer, and nothing to warn of.
    empty = serve(Repo(tmp_path / "empty"))
    for platform in ("all", "sles15 all"):
        listed = divuruv("--quiet", "--platform", platform, "ls", server=empty)
        assert (listed.returncode, listed.stdout, listed.stderr) == (0, "", ""), platform


def test_one_named_distribution_missing_among_present_ones_is_a_warning(standard_repo, serve,
                                                                        divuruv):
    server = serve(standard_repo)
    result = divuruv("--quiet", "--platform", "all sles15", "dl", server=server)
    assert (result.returncode, result.stderr) == (
        0, warning(f"no packages for sles15 in ORV11.7RU8 at {server.url}/KTR/1.3"))
    written = sorted(p.name.split(".")[1] for p in (result.cwd / "ORVLPackage").glob("Linux*"))
    assert written == ["rhel7", "rhel8"]
