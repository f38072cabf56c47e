"""Installation: the manual page as the build configures it, and `cmake --install` into a
DESTDIR, run from there."""

import gzip
import os
import re
import stat
import subprocess
from pathlib import Path

import pytest

import program_words
from program import BIN

BUILD_DIR = Path(os.environ.get("DIVURUV_BUILD_DIR") or Path(BIN).resolve().parent)
MANUAL = BUILD_DIR / "doc" / "divuruv.1"

# Which other manual pages the machine has installed is no fault of this page.
MACHINE_DEPENDENT = ("referenced manual not found", "mandoc.db")


def build_setting(name):
    cache = (BUILD_DIR / "CMakeCache.txt").read_text()
    return re.search(rf"^{name}:\w+=(.*)$", cache, re.M).group(1)


def program_version():
    output = subprocess.run([BIN, "--version"], stdout=subprocess.PIPE, text=True).stdout
    return re.fullmatch(r"Version:  (\S+)\n", output).group(1)


@pytest.fixture(scope="module")
def rendered_manual():
    return subprocess.run(["mandoc", "-T", "ascii", "-O", "width=200", str(MANUAL)],
                          stdout=subprocess.PIPE, text=True, check=True).stdout


def test_manual_page_is_lint_clean():
    result = subprocess.run(["mandoc", "-T", "lint", str(MANUAL)], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    complaints = [line for line in result.stdout.splitlines()
                  if not any(text in line for text in MACHINE_DEPENDENT)]
    assert complaints == []
    assert result.returncode == 0


def test_manual_page_shows_the_settings_of_this_build(rendered_manual):
    plain = re.sub(r".\x08", "", rendered_manual)
    for name in ("DIVURUV_PRODUCTION_REPO", "DIVURUV_VERIFY_REPO", "DIVURUV_DEV_REPO"):
        assert build_setting(name) in plain
    assert build_setting("DIVURUV_HELP_ORIGIN") + "/divuruv/index.html" in plain
    assert f"Version:  {program_version()}" in plain
    assert "@" + "DIVURUV" not in plain and "@" + "PROJECT" not in plain


def test_manual_page_names_every_option_command_and_exit_status(rendered_manual):
    plain = re.sub(r".\x08", "", rendered_manual)
    sections = re.findall(r"^([A-Z][A-Z ]+)$", plain, re.M)
    assert sections == ["NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "ENVIRONMENT",
                        "FILES", "EXIT STATUS", "DIAGNOSTICS", "EXAMPLES", "SEE ALSO"]
    for name in program_words.switches() + program_words.text_options():
        assert f"--{name}" in plain
    for word in program_words.command_words():
        assert re.search(rf"\b{word}\b", plain), word
    for word in program_words.platform_words():
        assert re.search(rf"\b{word}\b", plain), word
    exit_statuses = plain.split("EXIT STATUS")[1].split("DIAGNOSTICS")[0]
    assert re.findall(r"^ {7}(\d+) ", exit_statuses, re.M) == ["0", "1", "2", "129", "130", "131", "141", "143"]


def test_manual_page_header_and_footer_name_the_program(rendered_manual):
    lines = re.sub(r".\x08", "", rendered_manual).strip("\n").splitlines()
    assert re.fullmatch(r"DIVURUV\(1\) +Orvandel Linux Packager Manual +DIVURUV\(1\)", lines[0])
    assert re.fullmatch(rf"divuruv {re.escape(program_version())} +\d{{4}}-\d\d-\d\d +DIVURUV\(1\)",
                        lines[-1])


def test_manual_page_names_every_environment_variable_the_program_reads(rendered_manual):
    environment = re.sub(r".\x08", "", rendered_manual).split("\nENVIRONMENT\n")[1].split("\nFILES\n")[0]
    source = "\n".join(path.read_text() for path in (program_words.SOURCE_DIR / "src").rglob("*.cpp"))
    read = set(re.findall(r'getenv\("([A-Z_]+)"\)', source))
    read |= set(re.findall(r'"(DIVURUV_[A-Z_]+)"', source))
    assert {"SSL_CERT_FILE", "DIVURUV_PARALLEL"} <= read
    # What libcurl and the C library read for the program: proxies, and TZ for local time.
    read |= {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY", "no_proxy",
             "NO_PROXY", "TZ"}
    documented = set(re.findall(r"^ {7}([A-Za-z_]+)(?:, ([A-Za-z_]+))?", environment, re.M))
    named = {name for pair in documented for name in pair if name}
    assert read - named == set()


def test_install_into_destdir(tmp_path):
    root = tmp_path / "root"
    subprocess.run(["cmake", "--install", str(BUILD_DIR), "--prefix", "/usr"], check=True,
                   env=dict(os.environ, DESTDIR=str(root)), stdout=subprocess.DEVNULL)

    tree = {str(path.relative_to(root)): stat.S_IMODE(path.stat().st_mode)
            for path in root.rglob("*") if path.is_file()}
    assert tree == {
        "usr/bin/divuruv": 0o755,
        "usr/share/man/man1/divuruv.1.gz": 0o644,
        "usr/share/bash-completion/completions/divuruv": 0o644,
        "usr/share/zsh/site-functions/_divuruv": 0o644,
        "usr/share/doc/divuruv/README.md": 0o644,
        "usr/share/doc/divuruv/changelog.gz": 0o644,
        "usr/share/doc/divuruv/copyright": 0o644,
    }
    source = program_words.SOURCE_DIR
    docs = root / "usr/share/doc/divuruv"
    assert gzip.decompress((root / "usr/share/man/man1/divuruv.1.gz").read_bytes()) == (
        MANUAL.read_bytes())
    assert gzip.decompress((docs / "changelog.gz").read_bytes()) == (
        source / "doc/changelog").read_bytes()
    assert (docs / "copyright").read_bytes() == (source / "doc/copyright").read_bytes()
    assert (root / "usr/share/bash-completion/completions/divuruv").read_bytes() == (
        source / "doc/completions/divuruv.bash").read_bytes()
    assert (root / "usr/share/zsh/site-functions/_divuruv").read_bytes() == (
        source / "doc/completions/_divuruv").read_bytes()
    assert (root / "usr/share/doc/divuruv/README.md").read_bytes() == (
        source / "README.md").read_bytes()

    installed = subprocess.run([root / "usr/bin/divuruv", "--version"], cwd=tmp_path,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert (installed.returncode, installed.stdout, installed.stderr) == (
        0, f"Version:  {program_version()}\n", "")
