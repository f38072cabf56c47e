"""The JSON report that DIVURUV_REPORT asks for, at every ending of every command."""

import json
import os
import re
import signal
import time

import pytest

from fixture_repo import STANDARD_PACKAGES, Repo, md5_hex
from installer_parts import member, stub_bytes, tar_archive

MANIFEST = b"product_id=VAVO\nproduct_version=11.7RU4\nproxy_host=proxy.example\n"


def read_report(path):
    with open(path, encoding="utf-8") as report:
        return json.load(report)


def check_installers(report, directories):
    """Every installer in the report is on disk as described and recorded in MD5SUMS."""
    assert [entry["distribution"] for entry in report["installers"]] == directories
    for entry in report["installers"]:
        data = open(entry["path"], "rb").read()
        assert (entry["size"], entry["md5"]) == (len(data), md5_hex(data))
        md5sums = os.path.join(os.path.dirname(entry["path"]), "MD5SUMS")
        line = f"{entry['md5']} {os.path.basename(entry['path'])}\n"
        assert line in open(md5sums).read()


def managed_installer(directory):
    path = directory / "managed"
    files = [("manifest", MANIFEST), ("orv.qzd", b"q")]
    path.write_bytes(stub_bytes(seed=4) + member(tar_archive(files), name=b"package.tar"))
    return path


def test_report_of_a_download(tmp_path, serve, divuruv):
    repo = Repo.standard(tmp_path / "repo")
    # One file in both distributions: fetched once, for rhel7, and reused for rhel8.
    shared = repo.add_package("rhel7/orv-shared.noarch.rpm", size=1500)
    repo.add_package("rhel8/orv-shared.noarch.rpm", content=shared)
    server = serve(repo)
    address = server.url.replace("://", "://user:secret@")
    result = divuruv("--repo_url", address, "--platform", "rhel7 rhel8", "dl",
                     env={"DIVURUV_REPORT": "report.json"})
    assert (result.returncode, result.stderr) == (0, "")

    report = read_report(result.cwd / "report.json")
    assert list(report)[:7] == ["report_version", "command", "product", "repository",
                                "distributions", "exit_status", "error"]
    assert report["report_version"] == 1
    assert (report["command"], report["product"]) == ("download", "ORV11.7RU8")
    assert report["repository"] == server.url.replace("://", "://user:***@") + "/KTR/1.3"
    assert report["distributions"] == ["rhel7", "rhel8"]
    assert (report["exit_status"], report["error"]) == (0, None)
    assert "directory" not in report and "verified" not in report

    expected = []
    for directory in ("rhel7", "rhel8"):
        for name in sorted(STANDARD_PACKAGES[directory] + ["orv-shared.noarch.rpm"]):
            data = repo.files[f"{directory}/{name}"]
            source = "earlier" if (directory, name) == ("rhel8", "orv-shared.noarch.rpm") \
                else "network"
            expected.append({"distribution": directory, "file": name, "size": len(data),
                             "md5": md5_hex(data), "source": source})
    assert report["packages"] == expected
    check_installers(report, ["rhel7", "rhel8"])
    for entry in report["installers"]:
        assert f"{entry['distribution'].upper()} Installer: {entry['path']}\n" in result.stdout


def test_report_of_an_md5_mismatch(tmp_path, serve, divuruv):
    repo = Repo.standard(tmp_path / "repo")
    bad = STANDARD_PACKAGES["rhel8"][2]
    repo.add_package(f"rhel8/{bad}", md5="0" * 32, listed=False)
    server = serve(repo)
    result = divuruv("--platform", "rhel7 rhel8", "dl", server=server,
                     env={"DIVURUV_REPORT": str(tmp_path / "report.json")})
    assert result.returncode == 1
    assert result.stderr == f"\rdivuruv: MD5 mismatch for package: {bad}\n"

    report = read_report(tmp_path / "report.json")
    assert (report["exit_status"], report["error"]) == (1, f"MD5 mismatch for package: {bad}")
    # The packages checked before the mismatch, and no installer: none was named.
    files = [(entry["distribution"], entry["file"]) for entry in report["packages"]]
    assert files == [("rhel7", name) for name in sorted(STANDARD_PACKAGES["rhel7"])] + \
        [("rhel8", name) for name in sorted(STANDARD_PACKAGES["rhel8"])[:2]]
    assert report["installers"] == []


def test_report_of_each_command(standard_repo, serve, divuruv, workdir):
    server = serve(standard_repo)
    installer = managed_installer(workdir)
    report_path = workdir.parent / "report.json"
    env = {"DIVURUV_REPORT": str(report_path)}

    # list: what the run settings tell, no package or installer keys.
    assert divuruv("--platform", "rhel7", "ls", server=server, env=env).returncode == 0
    report = read_report(report_path)
    assert report == {"report_version": 1, "command": "list", "product": "ORV11.7RU8",
                      "repository": server.url + "/KTR/1.3", "distributions": ["rhel7"],
                      "exit_status": 0, "error": None}

    # extract: the directory it leaves and the payloads in it; nothing about a repository.
    result = divuruv("ex", str(installer), env=env)
    assert result.returncode == 0
    report = read_report(report_path)
    directory = re.search(r"\nExtracted 1 payloads to (.*)\n", result.stdout).group(1)
    assert report == {"report_version": 1, "command": "extract", "exit_status": 0,
                      "error": None, "directory": directory, "payloads": 1}
    assert sorted(os.listdir(directory)) == ["LinuxInstaller", "manifest", "orv.qzd"]

    # repackage: installers as for download.
    result = divuruv("--platform", "rhel8 rhel7", "rp", str(installer), server=server, env=env)
    assert result.returncode == 0, result.stderr
    report = read_report(report_path)
    assert report["command"] == "repackage"
    assert len(report["packages"]) == 8
    check_installers(report, ["rhel7", "rhel8"])

    # verify: one entry per installer, in the order given.
    built = report["installers"][0]["path"]
    result = divuruv("vf", built, str(workdir / "absent"), env=env)
    assert result.returncode == 1
    assert read_report(report_path) == {
        "report_version": 1, "command": "verify", "exit_status": 1, "error": None,
        "verified": [{"path": built, "ok": True, "reason": None},
                     {"path": str(workdir / "absent"), "ok": False,
                      "reason": f"open {workdir}/absent: No such file or directory"}]}


@pytest.mark.parametrize("args, status, expected", [
    (["--bogus", "ls"], 2, {"error": "flag provided but not defined: -bogus"}),
    (["--product", "11.7RU7", "--platform", "rhel7", "ls"], 1,
     {"command": "list", "error": "Unknown product: 11.7RU7"}),
    (["--version"], 0, {"error": None}),
], ids=["parse-error", "unknown-product", "version"])
def test_report_of_an_early_ending(divuruv, tmp_path, args, status, expected):
    result = divuruv(*args, env={"DIVURUV_REPORT": str(tmp_path / "report.json")})
    assert result.returncode == status
    report = read_report(tmp_path / "report.json")
    # Nothing that was not settled yet is in it: no release, no distributions.
    assert report == {"report_version": 1, "exit_status": status, **expected,
                      **({"repository": report["repository"]} if "repository" in report else {})}
    assert "product" not in report and "distributions" not in report


def test_report_of_a_signal(standard_repo, serve, divuruv, tmp_path):
    # The first rhel8 package stalls: the run is held in the middle of its download pass.
    server = serve(standard_repo)
    first_rhel8 = sorted(STANDARD_PACKAGES["rhel8"])[0]
    server.stall(standard_repo.path(f"rhel8/{first_rhel8}"))
    report_path = tmp_path / "report.json"
    proc = divuruv.start("--platform", "rhel7 rhel8", "dl", server=server,
                         env={"DIVURUV_REPORT": str(report_path), "DIVURUV_PARALLEL": "1"})
    try:
        assert server.stalled.wait(60)
        time.sleep(0.5)  # time for the pass to take rhel7's packages, fetched by now
        proc.send_signal(signal.SIGINT)
        proc.communicate(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()

    assert proc.returncode == 130
    report = read_report(report_path)
    assert (report["command"], report["exit_status"], report["error"]) == ("download", 130, None)
    # Only rhel7's packages can have been checked (all of them, but for a slow machine),
    # in order; no installer was named.
    rhel7 = [{"distribution": "rhel7", "file": name,
              "size": len(standard_repo.files[f"rhel7/{name}"]),
              "md5": standard_repo.md5_of(f"rhel7/{name}"), "source": "network"}
             for name in sorted(STANDARD_PACKAGES["rhel7"])]
    assert report["packages"] == rhel7[:len(report["packages"])]
    assert report["installers"] == []


def test_an_unwritable_report_changes_nothing_else(standard_repo, serve, divuruv, tmp_path):
    server = serve(standard_repo)
    args = ("--platform", "rhel7", "ls")
    plain = divuruv(*args, server=server)
    target = tmp_path / "missing" / "report.json"
    result = divuruv(*args, server=server, env={"DIVURUV_REPORT": str(target)})
    assert (result.returncode, result.stdout) == (plain.returncode, plain.stdout)
    assert re.fullmatch(r"divuruv: report not written: open "
                        + re.escape(str(tmp_path / "missing")) + r"/\.report\.json\.X+\.partial: "
                        r"No such file or directory\n", result.stderr), result.stderr
