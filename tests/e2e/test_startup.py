"""Start-up as the user meets it: usage, version, option errors, the checks that end a run
early, the start-up summary and the output directory."""

import os
import re
import socket
import subprocess

import pytest

from installer_parts import member, stub_bytes, tar_archive
from program import BIN, run

USAGE_BODY = "".join([
    'orvlpkg (Orvandel Linux Packager)\n',
    '\n',
    '# orvlpkg [required_args] [optional_args] cmd \n',
    '\n',
    '    Required arguments:\n',
    '          --platform        Specify Linux platform/distro (see Product and \n',
    '                            Platforms section below). In addition, a list can \n',
    '                            be provided seperated by space with double quotes,\n',
    '                            or "all" to select all supported platforms.\n',
    '                            (Ex: --platform "rhel7 rhel8" or --platform all)\n',
    '\n',
    '    Optional arguments:\n',
    '          --product         Specify ORV Linux product (i.e. 11.7ru4, 11.7ru5, 11.7RU6, 11.7RU8)\n',
    '                            By default the latest release is selected (11.7ru8) \n',
    '          --outdir          Specify an output directory. By default the output \n',
    '                            directory "ORVLPackage" is created in the \n',
    '                            current working directory.\n',
    '          --verbose         Verbose messages\n',
    '          --version         Print version and exit\n',
    '          --help            Show the help\n',
    '\n',
    '    Commands:\n',
    '          ls|list           List latest available packages\n',
    '          dl|download       Generate an installer for an unmanaged VAVO agent.\n',
    '          rp|repackage <LinuxInstaller>\n',
    '                            Requires Linux Installer stub downloaded\n',
    '                            from VAVO or Cloud management server to current working directory. \n',
    '\n',
    '    ## Products and Platforms\n',
    '    ### Available ORV Product Releases\n',
    '        - 11.7RU4\n',
    '        - 11.7RU5\n',
    '        - 11.7RU6\n',
    '        - 11.7RU8\n',
    '    ### Available Platforms\n',
    '        - amazonlinux2023 (aka "amzn2023", "al2023")  - for 11.7RU8\n',
    '        - amazonlinux2    (aka "amzn2", "al2")\n',
    '        - debian9         (aka "deb9")\n',
    '        - debian10        (aka "deb10")\n',
    '        - rhel6           (aka "el6", "redhat6", "centos6")\n',
    '        - rhel7           (aka "el7", "redhat7", "centos7")\n',
    '        - rhel8           (aka "el8", "redhat8", "rocky8")\n',
    '        - rhel9           (aka "el9", "redhat9", "rocky9")\n',
    '        - sles12          (aka "suse12", "sle12")\n',
    '        - sles15          (aka "suse15", "sle15")\n',
    '        - ubuntu14        (aka "ub14")\n',
    '        - ubuntu16        (aka "ub16")\n',
    '        - ubuntu18        (aka "ub18")\n',
    '        - ubuntu20        (aka "ub20")\n',
    '        - ubuntu22        (aka "ub22")\n',
    '    Example:\n',
    '\t    orvlpkg --platform all --product 11.7ru8 ls              ## List all the package versions available for 11.7RU8. \n',
    '\t    orvlpkg --platform "rhel7 rhel8" --product 11.7ru8 dl    ## Create an unmanaged 11.7ru8 package for RHEL7 and RHEL8. \n',
    '\t\torvlpkg --platform "ub14 ub16 ub18 ub20" --product RU8 rp ./LinuxInstaller   # Create/Repackage a fully installable package for Ubuntu 14, 16, 18 and 20\n',
    '\t\t\n',
])


def help_origin():
    """The online-help origin the program was built with."""
    cache = os.path.join(os.path.dirname(BIN), "CMakeCache.txt")
    with open(cache, encoding="utf-8") as f:
        for line in f:
            if line.startswith("DIVURUV_HELP_ORIGIN:"):
                return line.split("=", 1)[1].rstrip("\n")
    raise AssertionError("DIVURUV_HELP_ORIGIN not in " + cache)


USAGE = (USAGE_BODY + "    Online Help:  " + help_origin() + "/divuruv/index.html\n").encode()


def fatal(text):
    return ("\rdivuruv: " + text + "\n").encode()


@pytest.fixture
def closed_port():
    """A loopback port that nothing listens on: connections are refused at once."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


@pytest.mark.parametrize("args", [[], ["--verbose"], ["--platform", "rhel7", "--debug"],
                                  ["-h"], ["-help"], ["--help"], ["--"]],
                         ids=["none", "verbose", "options", "h", "help", "dashdash-help",
                              "dashdash"])
def test_usage_text(tmp_path, args):
    result = run(args, tmp_path)
    assert result.stdout == USAGE
    assert result.stderr == b""
    assert result.returncode == 0
    assert os.listdir(tmp_path) == []


def test_usage_text_ends_each_line_as_written():
    # Trailing blanks and leading tabs are part of the text.
    lines = USAGE.decode().split("\n")
    assert "# orvlpkg [required_args] [optional_args] cmd " in lines
    assert lines[-3] == "\t\t"
    assert lines[-2].startswith("    Online Help:  https://")


@pytest.mark.parametrize("args", [
    ["--version", "bogus"],
    ["--version"],
    ["--platform", "nothing", "--product", "RU7", "--version", "ls", "a", "b"],
    ["-version=true", "ex"],
])
def test_version_wins(tmp_path, args):
    result = run(args, tmp_path)
    assert result.stdout == b"Version:  1.0.2.45\n"
    assert result.stderr == b""
    assert result.returncode == 0
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("args, complaint", [
    (["--bogus", "ls"], "flag provided but not defined: -bogus"),
    (["-x=1"], "flag provided but not defined: -x"),
    (["--platform"], "flag needs an argument: -platform"),
    (["---platform", "x"], "bad flag syntax: ---platform"),
    (["-=x"], "bad flag syntax: -=x"),
    (["--quiet=yes", "ls"], 'invalid boolean value "yes" for -quiet: parse error'),
    (["--version=on"], 'invalid boolean value "on" for -version: parse error'),
])
def test_option_errors(tmp_path, args, complaint):
    result = run(args, tmp_path)
    assert result.stderr == (complaint + "\n").encode()
    assert result.stdout == USAGE
    assert result.returncode == 2


NO_STDOUT = b""


@pytest.mark.parametrize("args, stdout, text", [
    (["dl", "--platform", "rhel7"], NO_STDOUT,
     "Only one command allowed. Unknown command argument: --platform\nRun -help to see usage"),
    (["--platform", "rhel7", "bogus", "extra"], NO_STDOUT,
     "Only one command allowed. Unknown command argument: extra\nRun -help to see usage"),
    (["--platform", "rhel7", "DL"], NO_STDOUT, "Invalid command: DL\nRun -help to see usage"),
    (["--platform", "rhel7", "l%s%d"], NO_STDOUT,
     "Invalid command: l%s%d\nRun -help to see usage"),
    (["--repo_url", "10.1.2.3/repo", "--platform", "rhel7", "ls"],
     b'parse "10.1.2.3/repo": invalid URI for request\n', "Invalid Repo URL: 10.1.2.3/repo"),
    (["--repo_url", "https://mirror:8443/x", "--platform", "rhel7", "ls"], NO_STDOUT,
     "Invalid Repo URL: https://mirror:8443/x"),
    (["--repo_url", "https://[::1]/x", "--platform", "rhel7", "ls"], NO_STDOUT,
     "Invalid Repo URL: https://[::1]/x"),
    (["--repo_url", "/KTR", "--platform", "rhel7", "ls"], NO_STDOUT, "Invalid Repo URL: /KTR"),
    (["--product", "11.7RU7", "--platform", "bogus", "ls"], NO_STDOUT,
     "Unknown product: 11.7RU7"),
    (["--product", " RU8", "--platform", "rhel7", "dl"], NO_STDOUT, "Unknown product:  RU8"),
    (["ls"], USAGE, "Please provide a platform"),
    (["--platform", "", "download"], USAGE, "Please provide a platform"),
    (["--platform", "ub14", "ls"], NO_STDOUT, 'Invalid Platform: "ub14" for ORV11.7RU8'),
    (["--platform", "AL2023", "--product", "ru6", "ls"], NO_STDOUT,
     'Invalid Platform: "AL2023" for ORV11.7RU6'),
    (["--platform", "rhel7  rhel8", "ls"], NO_STDOUT, 'Invalid Platform: ""'),
    (["--platform", "foo rhel7 bar", "ls"], NO_STDOUT, 'Invalid Platform: "bar"'),
])
def test_fatal_start_up_errors(tmp_path, args, stdout, text):
    result = run(args, tmp_path)
    assert result.stderr == fatal(text)
    assert result.stdout == stdout
    assert result.returncode == 1
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("args, merged", [
    (["--bogus"], b"flag provided but not defined: -bogus\n" + USAGE),
    (["ls"], USAGE + fatal("Please provide a platform")),
    (["--repo_url", "x", "ls"],
     b'parse "x": invalid URI for request\n' + fatal("Invalid Repo URL: x")),
], ids=["parse-error", "no-platform", "bad-repo-url"])
def test_stdout_and_stderr_keep_their_order(tmp_path, args, merged):
    # Through one pipe, as on a terminal: what went to standard output first must not be
    # held back in its buffer behind the standard error line.
    result = subprocess.run([BIN, *args], cwd=tmp_path, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    assert result.stdout == merged


def test_installer_argument_is_checked_first(tmp_path):
    # The installer check runs before anything about the repository is looked at.
    result = run(["--repo_url", "bogus", "--product", "RU7", "rp"], tmp_path)
    assert result.returncode == 1
    assert result.stdout == b""
    assert result.stderr.startswith(b"\rdivuruv: ")
    assert b"Repo URL" not in result.stderr and b"product" not in result.stderr
    assert os.listdir(tmp_path) == []


@pytest.fixture(autouse=True)
def no_retries(monkeypatch):
    # The refused connections here end their runs at once.
    monkeypatch.setenv("DIVURUV_RETRIES", "0")


def summary(lines):
    return "".join(label + " " + value + "\n" for label, value in lines).encode()


def temp_dir_line(out_dir, pattern="tmp"):
    return re.escape(b"Temp Dir:    " + out_dir.encode() + b"/" + pattern.encode()) + rb"\d+\n"


@pytest.mark.parametrize("level", ["", "--verbose", "--debug", "--quiet"])
def test_summary_for_list(tmp_path, closed_port, level):
    repo = "http://127.0.0.1:%d" % closed_port
    args = ([level] if level else []) + ["--repo_url", repo, "--platform", "el7 rhel8 el7",
                                         "--product", "ktr1.2", "ls"]
    result = run(args, tmp_path)
    out_dir = os.path.join(os.path.realpath(tmp_path), "ORVLPackage")
    if level == "--quiet":
        # Only the summary is suppressed: the refused connection still ends the run loudly.
        assert b"Command :" not in result.stdout
        assert result.stderr.startswith(b"\rdivuruv: ") and result.returncode == 1
        return
    expected = re.escape(summary([("Command :   ", "list")]))
    if level:
        expected += temp_dir_line(out_dir)
    expected += re.escape(summary([("Repo URL:   ", repo + "/KTR/1.2"),
                                   ("Platform:   ", "[rhel7 rhel8]"),
                                   ("Product:    ", "ORV11.7RU6")]))
    assert re.match(expected, result.stdout), result.stdout


def test_summary_for_download(tmp_path, closed_port):
    repo = "http://127.0.0.1:%d/mirror/" % closed_port
    (tmp_path / "sub").mkdir()
    result = run(["--verbose", "--repo_url", repo, "--platform", "all ub16", "--product",
                  "11.7ru4", "--outdir", "sub/../out", "um"], tmp_path)
    out_dir = os.path.join(os.path.realpath(tmp_path), "out")
    expected = (re.escape(summary([("Command :   ", "download"), ("Output Dir: ", out_dir)]))
                + temp_dir_line(out_dir)
                + re.escape(summary([("Repo URL:   ", repo + "/KTR/1.0"),
                                     ("Platform:   ", "[all ubuntu16]"),
                                     ("Product:    ", "ORV11.7RU4")])))
    assert re.match(expected, result.stdout), result.stdout


def test_output_directory_is_a_file(tmp_path):
    (tmp_path / "file").write_bytes(b"")
    result = run(["--platform", "rhel7", "--outdir", "file", "ls"], tmp_path)
    out_dir = os.path.join(os.path.realpath(tmp_path), "file")
    assert re.fullmatch(rb"getTempDir: mkdir error: mkdir " + re.escape(out_dir.encode())
                        + rb"/tmp\d+: Not a directory\n", result.stdout), result.stdout
    assert result.stderr == fatal("Failure creating temp dir under " + out_dir)
    assert result.returncode == 1
    assert os.listdir(tmp_path) == ["file"]


def test_list_removes_its_directories(tmp_path, closed_port):
    repo = "http://127.0.0.1:%d" % closed_port
    run(["--repo_url", repo, "--platform", "rhel7", "ls"], tmp_path)
    assert os.listdir(tmp_path) == []

    given = tmp_path / "given"
    given.mkdir()
    run(["--repo_url", repo, "--platform", "rhel7", "--outdir", str(given), "ls"], tmp_path)
    assert os.listdir(tmp_path) == []


def test_output_directory_with_results_is_kept(tmp_path, closed_port):
    repo = "http://127.0.0.1:%d" % closed_port
    out = tmp_path / "out"
    out.mkdir()
    (out / "MD5SUMS").write_bytes(b"kept\n")
    result = run(["--verbose", "--repo_url", repo, "--platform", "rhel7", "--outdir", "out",
                  "ls"], tmp_path)
    assert os.listdir(out) == ["MD5SUMS"]
    # list never shows the output directory, even one that was given.
    assert b"Output Dir" not in result.stdout
    temp = re.search(rb"Temp Dir:    (\S+)\n", result.stdout).group(1)
    assert os.path.dirname(temp) == str(os.path.realpath(out)).encode()
    assert b"Cleaning up tempdir " + temp + b"\n" in result.stdout


def test_debug_keeps_the_temporary_directory(tmp_path, closed_port):
    repo = "http://127.0.0.1:%d" % closed_port
    result = run(["--debug", "--repo_url", repo, "--platform", "rhel7", "ls"], tmp_path)
    assert b"Cleaning up tempdir" not in result.stdout
    out = tmp_path / "ORVLPackage"
    assert out.is_dir() and (out.stat().st_mode & 0o777) == 0o755 & ~current_umask()
    names = os.listdir(out)
    assert len(names) == 1 and re.fullmatch(r"tmp(0|[1-9]\d{0,9})", names[0])
    assert ((out / names[0]).stat().st_mode & 0o777) == 0o700


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def test_output_directory_with_missing_parent(tmp_path):
    result = run(["--platform", "rhel7", "--outdir", "missing/out", "ls"], tmp_path)
    out_dir = os.path.join(os.path.realpath(tmp_path), "missing", "out")
    assert_no_temp_dir(result, out_dir, "stat " + out_dir + ": No such file or directory")
    assert os.listdir(tmp_path) == []


def assert_no_temp_dir(result, out_dir, cause):
    assert result.stdout == ("getTempDir: mkdir error: " + cause + "\n").encode()
    assert result.stderr == fatal("Failure creating temp dir under " + out_dir)
    assert result.returncode == 1


@pytest.mark.skipif(os.geteuid() != 0, reason="mounting a file system needs root")
def test_output_directory_on_a_read_only_file_system_names_the_cause(tmp_path):
    mount = tmp_path / "ro"
    mount.mkdir()
    subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", str(mount)],
                   check=True)
    try:
        result = run(["--platform", "rhel7", "--outdir", "ro/out", "ls"], tmp_path)
        out_dir = os.path.join(os.path.realpath(tmp_path), "ro", "out")
        assert_no_temp_dir(result, out_dir, "mkdir " + out_dir + ": Read-only file system")
    finally:
        subprocess.run(["umount", str(mount)], check=True)


def test_unreadable_working_directory(tmp_path):
    gone = tmp_path / "gone"
    gone.mkdir()
    result = subprocess.run(["/bin/sh", "-c", 'cd gone && rmdir ../gone && exec "$0" "$@"',
                             BIN, "--platform", "rhel7", "ls"],
                            cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=60)
    assert result.stdout == (b"getwd: error getwd: No such file or directory\n"
                             b"getwd: No such file or directory")
    assert result.stderr == fatal("Failure creating temp dir under ")
    assert result.returncode == 1


def write_installer(path):
    path.write_bytes(stub_bytes() + member(tar_archive([("manifest", b"x\n")]), name=b"p.tar"))


def test_summary_for_extract_ignores_the_repository_options(tmp_path):
    write_installer(tmp_path / "LinuxInstaller")
    result = run(["--verbose", "--product", "11.7RU7", "--repo_url", "bogus", "--platform",
                  "nothing", "ex", "./LinuxInstaller", "ignored"], tmp_path)
    out_dir = os.path.join(os.path.realpath(tmp_path), "ORVLPackage")
    expected = (re.escape(summary([("Command :   ", "extract"),
                                   ("Installer : ", os.path.join(os.path.realpath(tmp_path),
                                                                 "LinuxInstaller")),
                                   ("Output Dir: ", out_dir)]))
                + temp_dir_line(out_dir, "ext") + b"\n")
    assert re.match(expected, result.stdout), result.stdout
    assert result.returncode == 0, result.stderr
    # extract keeps its directory, so the output directory stays too.
    assert len(os.listdir(out_dir)) == 1


def test_summary_for_repackage(tmp_path, closed_port):
    write_installer(tmp_path / "LinuxInstaller")
    repo = "http://127.0.0.1:%d" % closed_port
    result = run(["--repo_url", repo, "--platform", "rhel7", "--outdir", str(tmp_path / "out"),
                  "rp", "LinuxInstaller", "ignored"], tmp_path)
    root = os.path.realpath(tmp_path)
    assert result.stdout.startswith(summary([
        ("Command :   ", "repackage"), ("Installer : ", os.path.join(root, "LinuxInstaller")),
        ("Output Dir: ", os.path.join(root, "out")), ("Repo URL:   ", repo + "/KTR/1.3"),
        ("Platform:   ", "[rhel7]"), ("Product:    ", "ORV11.7RU8")]) + b"\n")
