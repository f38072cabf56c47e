"""The repackage command: customer files carried from a managed installer into fresh ones."""

import gzip
import io
import re
import tarfile

import pytest

from fixture_repo import STANDARD_PACKAGES, md5_hex
from installer_parts import entry, member, stub_bytes, tar_archive
from outdir_check import check_output_dir

MANIFEST_CRLF = (b"product_id=VAVO\r\nproduct_version=11.7RU4\r\nproxy_host=proxy.example\r\n"
                 b"proxy_port=3128\r\n# product_version=keep\r\nrepo_url=\r\n")
MANIFEST_REWRITTEN = (b"product_id=VAVO\r\nproduct_version=11.7RU8\nproxy_host=proxy.example\r\n"
                      b"proxy_port=3128\r\n# product_version=keep\r\nrepo_url=\r\n")
CREDENTIALS = {"tavrix.xml": b"<tavrix/>\n", "orv.qzd": b"\x00\x01qzd", "norbek.dat": b"nb"}
INSTALLER_RE = re.compile(r"^LinuxInstaller\.(rhel[78])\.orv11\.7ru8\.\d{12}$")


def managed_installer(workdir, files):
    path = workdir / "Linux%sInstaller.managed"  # a percent sign is never read as a format
    path.write_bytes(stub_bytes(seed=9) + member(tar_archive(files), name=b"package.tar"))
    return path


def bundle_entries(installer, stub):
    data = installer.read_bytes()
    assert data.startswith(stub)
    with tarfile.open(fileobj=io.BytesIO(gzip.decompress(data[len(stub):]))) as archive:
        return [(item.name, archive.extractfile(item).read()) for item in archive]


def temp_dir(stdout):
    return re.search(r"\nCopying Linux%sInstaller\.managed to (.*)/LinuxInstaller_cust\n",
                     stdout).group(1)


@pytest.mark.parametrize("files, notice", [
    ([("manifest", MANIFEST_CRLF), *CREDENTIALS.items(), ("readme.txt", b"r")],
     "Copying VAVO credentials"),
    ([("manifest", MANIFEST_CRLF), ("MANIFEST", b"x")], "Copying Cloud credentials:"),
    ([("orv.qzd", b"q"), ("manifest", MANIFEST_CRLF)], None),
    ([("readme.txt", b"r"), ("Tavrix.xml", b"t"), entry("sub/", tarfile.DIRTYPE),
      ("sub/orv.qzd", b"q")], "WARNING: No credentials detected in"),
], ids=["all-four", "only-manifest", "two", "none"])
def test_repackage_carries_the_customer_files(standard_repo, serve, divuruv, workdir, files,
                                              notice):
    given = managed_installer(workdir, files)
    original = given.read_bytes()
    server = serve(standard_repo)
    result = divuruv("--platform", "rhel8 rhel7", "--quiet", "--verbose", "rp", str(given),
                     server=server)
    assert (result.returncode, result.stderr) == (0, "")

    temp = temp_dir(result.stdout)
    carried = [name for name, _ in files if name in ("manifest", *CREDENTIALS)]
    contents = {name: data for name, data in files if isinstance(name, str)}
    contents["manifest"] = MANIFEST_REWRITTEN
    copy = f"{temp}/LinuxInstaller_cust"
    notices = [line for line in result.stdout.split("\n")
               if line.startswith(("Copying VAVO", "Copying Cloud", "WARNING"))]
    if notice is None:
        assert notices == []
        order = None
    elif not carried:
        assert notices == [f"{notice} {copy}"]
        order = []
    else:
        assert len(notices) == 1
        order = re.fullmatch(re.escape(notice) + r" \[(.*)\]", notices[0]).group(1).split(" ")
    assert f"\nRepackaging all with {given}...\n" in result.stdout

    out = workdir / "ORVLPackage"
    installers = sorted(p.name for p in out.iterdir() if p.name != "MD5SUMS")
    assert [INSTALLER_RE.match(name).group(1) for name in installers] == ["rhel7", "rhel8"]
    expected_lines = []
    for name in installers:
        directory = INSTALLER_RE.match(name).group(1)
        assert f"\nRepackaging {directory} packages with files..\n" in result.stdout
        assert f"{directory.upper()} Installer: {out / name}\n" in result.stdout
        entries = bundle_entries(out / name, standard_repo.files["misc/LinuxInstaller"])
        # The customer files come first, in the order the unpacked directory listed them.
        names = [item for item, _ in entries[:len(carried)]] if order is None else order
        assert sorted(names) == sorted(carried)
        expected = [(n, contents[n]) for n in names]
        expected += [(p, standard_repo.files[f"{directory}/{p}"])
                     for p in STANDARD_PACKAGES[directory]]
        assert entries[:-1] == expected
        assert entries[-1][0] == "md5sum.txt"
        assert entries[-1][1] == "".join(f"{md5_hex(data)} {n}\n" for n, data in expected).encode()
        expected_lines.append(f"{md5_hex((out / name).read_bytes())} {name}\n")
    assert sorted((out / "MD5SUMS").read_text().splitlines(True)) == sorted(expected_lines)
    assert given.read_bytes() == original
    assert not [p for p in out.iterdir() if p.name.startswith("tmp")]


def test_repackage_of_an_installer_without_payload_fails(standard_repo, serve, divuruv,
                                                         workdir):
    given = workdir / "Linux%sInstaller.managed"
    given.write_bytes(stub_bytes(seed=9))
    result = divuruv("--platform", "rhel7", "rp", str(given), server=serve(standard_repo))
    assert (result.returncode, result.stderr) == (1, "\rdivuruv: No payloads found\n")
    assert f"No payload found in {temp_dir(result.stdout)}/LinuxInstaller_cust\n" in result.stdout
    assert not (workdir / "ORVLPackage").exists()


def test_repackage_refuses_a_customer_file_that_is_a_link(standard_repo, serve, divuruv,
                                                          workdir, tmp_path):
    secret = tmp_path / "secret"
    secret.write_bytes(b"not for any installer")
    given = managed_installer(workdir, [("manifest", MANIFEST_CRLF),
                                        entry("tavrix.xml", tarfile.SYMTYPE, link=str(secret))])
    result = divuruv("--platform", "rhel7", "rp", str(given), server=serve(standard_repo))
    temp = temp_dir(result.stdout)
    assert (result.returncode, result.stderr) == (
        1, f"\rdivuruv: {temp}/customer/tavrix.xml is not a regular file\n")
    assert not (workdir / "ORVLPackage").exists()


def test_another_customers_installer_of_the_same_name_is_never_replaced(standard_repo, serve,
                                                                        divuruv, workdir):
    server = serve(standard_repo)
    out = workdir / "ORVLPackage"
    same_minute = {"SOURCE_DATE_EPOCH": "1700000000"}
    customer_a = managed_installer(workdir, [("manifest", MANIFEST_CRLF), ("orv.qzd", b"A")])
    customer_b = workdir / "customer-b"
    customer_b.write_bytes(stub_bytes(seed=9) + member(
        tar_archive([("manifest", MANIFEST_CRLF), ("orv.qzd", b"B")]), name=b"package.tar"))

    def repackage(given, platforms):
        return divuruv("--platform", platforms, "--quiet", "rp", str(given), server=server,
                       env=same_minute)

    assert repackage(customer_a, "rhel8").returncode == 0
    before = {path.name: path.read_bytes() for path in out.iterdir()}

    # B's rhel7 installer takes a free name, then its rhel8 one meets A's: the run ends and
    # takes its rhel7 installer back, leaving the directory as A's run left it.
    refused = repackage(customer_b, "rhel7 rhel8")
    taken = out / "LinuxInstaller.rhel8.orv11.7ru8.202311142213"
    assert (refused.returncode, refused.stderr) == (
        1, f"\rdivuruv: {taken} already exists with other contents, perhaps another customer's "
           "installer; it is left as it is: give each customer's repackage its own --outdir\n")
    assert "RHEL7 Installer: " in refused.stdout
    assert {path.name: path.read_bytes() for path in out.iterdir()} == before

    # A rebuild of A's installer gives the same bytes and replaces it as before.
    rebuilt = repackage(customer_a, "rhel7 rhel8")
    assert (rebuilt.returncode, rebuilt.stderr) == (0, "")
    assert taken.read_bytes() == before[taken.name]
    check_output_dir(out)
    assert len((out / "MD5SUMS").read_text().splitlines()) == 2


def test_two_customers_at_once_into_one_directory_one_run_wins(standard_repo, serve, divuruv,
                                                              workdir):
    server = serve(standard_repo)
    out = workdir / "ORVLPackage"
    runs = []
    for customer in (b"A", b"B"):
        given = workdir / f"customer-{customer.decode()}"
        given.write_bytes(stub_bytes(seed=9) + member(
            tar_archive([("manifest", MANIFEST_CRLF), ("orv.qzd", customer)]),
            name=b"package.tar"))
        runs.append(divuruv.start("--platform", "rhel7 rhel8", "--quiet", "rp", str(given),
                                  server=server, env={"SOURCE_DATE_EPOCH": "1700000000"}))
    endings = sorted((run.wait(timeout=120), run.stderr.read()) for run in runs)
    assert [code for code, _ in endings] == [0, 1]
    assert b"give each customer's repackage its own --outdir" in endings[1][1]
    # The directory holds the winner's two installers, each recorded, all of one customer.
    check_output_dir(out)
    installers = sorted(path for path in out.iterdir() if path.name != "MD5SUMS")
    assert len(installers) == 2
    stub = standard_repo.files["misc/LinuxInstaller"]
    assert len({dict(bundle_entries(path, stub))["orv.qzd"] for path in installers}) == 1
