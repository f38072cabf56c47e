"""The built packages, checked as an administrator would meet them: the .deb unpacked into
a temporary root (its program runs, its manual page and completions are there, its Depends
names the packages of every library the program links), the .rpm's requires and files, and
what a distribution's checkers say of them (lintian, hardening-check, rpmlint).

Run by scripts/package with DIVURUV_DEB set to the .deb it built."""

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

DEB = Path(os.environ["DIVURUV_DEB"])
RPMS = sorted(DEB.parent.glob("divuruv-*.rpm"))


def output(*command):
    return subprocess.run(command, stdout=subprocess.PIPE, check=True, text=True).stdout


def linked_libraries(program):
    """The sonames the program asks the dynamic loader for."""
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", output("readelf", "-d", program))


def loaded_paths(program):
    """Where the dynamic loader finds each linked library on this machine."""
    return dict(re.findall(r"^\s*(\S+) => (/\S+)", output("ldd", str(program)), re.M))


def owning_package(path):
    """The package that installed the library file; with merged /usr a file may be recorded
    under /lib or /usr/lib."""
    real = os.path.realpath(path)
    for candidate in (path, real, *(p[4:] if p.startswith("/usr/") else "/usr" + p
                                    for p in (path, real))):
        found = subprocess.run(["dpkg-query", "-S", candidate], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
        if found.returncode == 0:
            return found.stdout.split(":")[0]
    return None


@pytest.fixture(scope="module")
def root(tmp_path_factory):
    path = tmp_path_factory.mktemp("deb-root")
    subprocess.run(["dpkg-deb", "-x", str(DEB), str(path)], check=True)
    return path


def test_packaged_program_runs_and_is_stripped(root, tmp_path):
    program = root / "usr/bin/divuruv"
    version = output("dpkg-deb", "-f", str(DEB), "Version").strip()
    result = subprocess.run([program, "--version"], cwd=tmp_path, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    assert (result.returncode, result.stdout, result.stderr) == (0, f"Version:  {version}\n", "")
    assert ", stripped" in output("file", "-b", str(program))


def test_manual_page_and_completions_are_in_place(root):
    manual = output("mandoc", "-T", "ascii", str(root / "usr/share/man/man1/divuruv.1.gz"))
    assert re.search(r"divuruv . build ready-to-run Linux installers", re.sub(".\b", "", manual))
    assert (root / "usr/share/zsh/vendor-completions/_divuruv").is_file()
    assert (root / "usr/share/doc/divuruv/README.md").is_file()

    completion = root / "usr/share/bash-completion/completions/divuruv"
    driver = ('source /usr/share/bash-completion/bash_completion; source "$0"; '
              'COMP_WORDS=(divuruv --pl); COMP_CWORD=1; COMP_LINE="divuruv --pl"; '
              'COMP_POINT=${#COMP_LINE}; _divuruv 2>/dev/null; echo "${COMPREPLY[*]}"')
    assert output("bash", "-c", driver, str(completion)) == "--platform=\n"


def test_depends_names_every_linked_library(root):
    depends = output("dpkg-deb", "-f", str(DEB), "Depends")
    named = set(re.findall(r"[a-z0-9][a-z0-9+.-]+", re.sub(r"\([^)]*\)", "", depends)))
    program = root / "usr/bin/divuruv"
    libraries = linked_libraries(program)
    assert "libcurl.so.4" in libraries
    paths = loaded_paths(program)
    owners = {soname: owning_package(paths[soname]) for soname in libraries}
    missing = {soname: owner for soname, owner in owners.items() if owner not in named}
    assert missing == {}, depends


@pytest.mark.skipif(not RPMS, reason="no .rpm was built (rpmbuild missing)")
def test_rpm_requires_every_linked_library_and_holds_the_files(root):
    rpm = str(RPMS[0])
    requires = output("rpm", "-qp", "--requires", rpm)
    for soname in linked_libraries(root / "usr/bin/divuruv"):
        assert re.search(rf"^{re.escape(soname)}\(", requires, re.M), soname
    # rpmbuild adds the build-id links that debuginfo lookups use.
    contents = {path for path in output("rpm", "-qlp", rpm).split()
                if not path.startswith("/usr/lib/.build-id")}
    assert contents == {
        "/usr/bin/divuruv",
        "/usr/share/man/man1/divuruv.1.gz",
        "/usr/share/bash-completion/completions/divuruv",
        "/usr/share/zsh/site-functions/_divuruv",
        "/usr/share/doc/divuruv",
        "/usr/share/doc/divuruv/README.md",
        "/usr/share/doc/divuruv/changelog.gz",
        "/usr/share/doc/divuruv/copyright",
    }


def test_lintian_finds_nothing():
    result = subprocess.run(["lintian", "--info", "--color", "never", str(DEB)],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    findings = [line for line in result.stdout.splitlines() if re.match(r"[EWIXO]: ", line)]
    assert findings == []
    assert result.returncode == 0, result.stdout


def test_packaged_program_is_hardened(root):
    # Debian 12's C start files carry no IBT/SHSTK marks, so no program linked there can be
    # marked for control-flow protection however it is compiled.
    result = subprocess.run(["hardening-check", "--nocfprotection", str(root / "usr/bin/divuruv")],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    report = dict(re.findall(r"^ (\S[^:]*): (.*)$", result.stdout, re.M))
    for feature in ("Position Independent Executable", "Stack protected",
                    "Fortify Source functions", "Read-only relocations", "Immediate binding"):
        assert report.get(feature, "").startswith("yes"), result.stdout
    assert result.returncode == 0, result.stdout


def test_changelog_names_this_version_and_is_compressed_reproducibly(root):
    changelog = root / "usr/share/doc/divuruv/changelog.gz"
    header = changelog.read_bytes()[:10]
    # gzip -n: no file name (FLG bit 3) and no time stamp, so every build gives the same bytes.
    assert header[3] & 0x08 == 0 and header[4:8] == bytes(4)
    version = output("dpkg-parsechangelog", "-l", str(changelog), "-S", "Version").strip()
    assert version == output("dpkg-deb", "-f", str(DEB), "Version").strip()


@pytest.mark.skipif(not RPMS or not shutil.which("rpmlint"), reason="no .rpm or no rpmlint")
def test_rpmlint_finds_no_error():
    result = subprocess.run(["rpmlint", str(RPMS[0])], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    # Signing is the release's step, with the vendor's key, not the build's.
    errors = [line for line in result.stdout.splitlines()
              if ": E: " in line and not line.endswith(": E: no-signature")]
    assert errors == [], result.stdout
