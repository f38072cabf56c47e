"""Shell completion: bash's completion function driven the way bash calls it (COMP_WORDS,
COMP_CWORD, COMP_LINE, COMP_POINT -> COMPREPLY), and both completions checked against the
program's own words so that they never drift apart."""

import os
import pty
import re
import select
import signal
import subprocess
import time
from pathlib import Path

import pytest

import program_words
from program import BIN

COMPLETIONS = program_words.SOURCE_DIR / "doc" / "completions"
BASH_HELPERS = "/usr/share/bash-completion/bash_completion"

DRIVER = r'''
source "$BASH_HELPERS"
source "$COMPLETION"
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_POINT=${#COMP_LINE}
_divuruv
((${#COMPREPLY[@]} == 0)) || printf '%s\n' "${COMPREPLY[@]}"
'''


def command_line(words):
    """The typed line for COMP_WORDS as bash splits it: "=" stands between its neighbours
    without blanks, because bash breaks completion words at "="."""
    line = words[0]
    for before, word in zip(words, words[1:]):
        line += word if word == "=" or before == "=" else " " + word
    return line


def complete(words, cwd):
    env = dict(os.environ, BASH_HELPERS=BASH_HELPERS,
               COMPLETION=str(COMPLETIONS / "divuruv.bash"), COMP_LINE=command_line(words))
    result = subprocess.run(["bash", "-c", DRIVER, "bash", *words], cwd=cwd, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            timeout=30)
    assert result.returncode == 0, result.stderr
    return sorted(result.stdout.splitlines())


COMMANDS = sorted(["ls", "list", "dl", "download", "um", "unmanaged", "rp", "repackage", "ex",
                   "extract", "vf", "verify"])

CASES = [
    # command words and their aliases
    (["divuruv", ""], COMMANDS),
    (["divuruv", "re"], ["repackage"]),
    (["divuruv", "--product", "RU8", "--platform", "rhel7", "--debug", "d"], ["dl", "download"]),
    (["divuruv", "--platform", "=", "rhel7", "-platform", "=", "rhel8", "u"],
     ["um", "unmanaged"]),
    # option names; options that take a value come in their "=" form
    (["divuruv", "--ver"], ["--verbose", "--verifyrepo", "--version"]),
    (["divuruv", "--pl"], ["--platform="]),
    (["divuruv", "-ou"], ["-outdir="]),
    (["divuruv", "--quiet", "--re"], ["--repo_url="]),
    # --platform values: names and aliases in any case, after a blank or "="
    (["divuruv", "--platform", "ub2"], ["ub20", "ub22"]),
    (["divuruv", "--platform", "=", "RHEL"], ["rhel6", "rhel7", "rhel8", "rhel9"]),
    (["divuruv", "-platform", "=", "al"], ["al2", "al2023", "all"]),
    # several platform words in one quoted value
    (["divuruv", "--platform", '"rhel7 rocky'], ["rhel7 rocky8", "rhel7 rocky9"]),
    (["divuruv", "--platform", "'all ubuntu1"], ["all ubuntu14", "all ubuntu16",
                                                 "all ubuntu18"]),
    (["divuruv", "--platform", "=", '"el7 deb'], ["el7 deb10", "el7 deb9", "el7 debian10", "el7 debian9"]),
    # --product values, offered in the case being typed
    (["divuruv", "--product", "ru"], ["ru4", "ru5", "ru6", "ru8"]),
    (["divuruv", "--product", "=", "KTR1."], ["KTR1.0", "KTR1.1", "KTR1.2", "KTR1.3"]),
    (["divuruv", "--repo_url", ""], []),
    # files after repackage and extract, directories after --outdir
    (["divuruv", "--platform", "rhel7", "rp", ""], ["LinuxInstaller", "out"]),
    (["divuruv", "ex", "Li"], ["LinuxInstaller"]),
    (["divuruv", "extract", "out/"], ["out/old"]),
    (["divuruv", "--outdir", ""], ["out"]),
    (["divuruv", "--outdir", "=", "out/"], ["out/old"]),
    # after the command word nothing but the installer is read: no options, no third word
    (["divuruv", "--platform", "rhel7", "ls", "-"], []),
    (["divuruv", "ls", ""], []),
    (["divuruv", "rp", "LinuxInstaller", ""], []),
    # verify takes any number of installers
    (["divuruv", "vf", "LinuxInstaller", "o"], ["out"]),
    (["divuruv", "verify", "out/old", "Li"], ["LinuxInstaller"]),
    # "--" ends the options: the next word is the command
    (["divuruv", "--", "-"], []),
    (["divuruv", "--", "e"], ["ex", "extract"]),
]


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    directory = tmp_path_factory.mktemp("completion")
    (directory / "LinuxInstaller").write_bytes(b"\x7fELF\x00")
    (directory / "out" / "old").mkdir(parents=True)
    return directory


@pytest.mark.parametrize("words,expected", CASES, ids=[command_line(c[0]) for c in CASES])
def test_bash_completion(files, words, expected):
    assert complete(words, files) == sorted(expected)


def test_bash_completion_offers_exactly_the_programs_words(files):
    options = {f"--{name}" for name in program_words.switches()} | {"--help"}
    options |= {f"--{name}=" for name in program_words.text_options()}
    assert set(complete(["divuruv", "-"], files)) == options
    assert set(complete(["divuruv", ""], files)) == set(program_words.command_words())
    assert set(complete(["divuruv", "--platform", ""], files)) == {
        word.lower() for word in program_words.platform_words()}
    assert set(complete(["divuruv", "--product", ""], files)) == set(
        program_words.release_words())


def test_bash_completion_covers_the_usage_text(files):
    usage = subprocess.run([BIN], stdout=subprocess.PIPE, text=True, timeout=30).stdout
    options = {option.rstrip("=") for option in complete(["divuruv", "--"], files)}
    assert set(re.findall(r"^ +(--\w+)", usage, re.M)) <= options
    commands = set(complete(["divuruv", ""], files))
    for pair in re.findall(r"^ +(\w+)\|(\w+)", usage, re.M):
        assert set(pair) <= commands
    platforms = set(complete(["divuruv", "--platform", ""], files))
    for name, aliases in re.findall(r'^ +- (\w+) +\(aka ([^)]*)\)', usage, re.M):
        assert {name, *re.findall(r'"(\w+)"', aliases)} <= platforms
    products = set(complete(["divuruv", "--product", ""], files))
    assert set(re.findall(r"^ +- (11\.7RU\d)$", usage, re.M)) <= products


def test_zsh_completion_parses_and_offers_the_programs_words():
    zsh_file = COMPLETIONS / "_divuruv"
    result = subprocess.run(["zsh", "-n", str(zsh_file)], stderr=subprocess.PIPE, text=True)
    assert result.returncode == 0, result.stderr
    text = zsh_file.read_text()
    options = set(re.findall(r"'(?:\([^)]*\))?(--\w+=?)\[", text))
    assert options == ({f"--{name}" for name in program_words.switches()} | {"--help"} |
                       {f"--{name}=" for name in program_words.text_options()})
    offered = set(re.findall(r"(?:^|[\s'(])([\w.]+)(?=[\[:'\s)])", text))
    for words in (program_words.command_words(), program_words.platform_words(),
                  program_words.release_words()):
        assert set(words) <= offered


class ZshSession:
    """An interactive zsh on a pseudo-terminal with the completion on its fpath: what is
    typed is completed by zsh itself, and the screen text is read back."""

    def __init__(self, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execvpe("zsh", ["zsh", "-f", "-i"], dict(os.environ, TERM="dumb"))
        self.screen = ""
        self.cases = 0
        self.type(f"PS1='%% '; fpath=({COMPLETIONS} $fpath); autoload -U compinit; "
                  "compinit -u -D; print RE''ADY\n")
        self.expect("READY")

    def type(self, text):
        os.write(self.fd, text.encode())

    def read(self, timeout):
        if select.select([self.fd], [], [], timeout)[0]:
            chunk = os.read(self.fd, 65536).decode(errors="replace")
            self.screen += re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|[\r\x07\x08]", "", chunk)

    def expect(self, text, timeout=30):
        deadline = time.monotonic() + timeout
        while text not in self.screen:
            remaining = deadline - time.monotonic()
            assert remaining > 0, f"{text!r} not shown in {self.screen!r}"
            self.read(remaining)

    def complete(self, line, *shown):
        """Types the line and Tab; each of `shown` must then appear on the screen."""
        self.screen = ""
        self.type(line + "\t")
        for text in shown:
            self.expect(text)
        # Keys wait until the completion has finished: clear the line, then wait for a
        # marker so that nothing of this case is left on the screen of the next.
        self.cases += 1
        self.type(f"\x15print DO''NE{self.cases}\n")
        self.expect(f"DONE{self.cases}")

    def close(self):
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def test_zsh_completion_in_zsh(files):
    session = ZshSession(files)
    try:
        session.complete("divuruv --pla", "divuruv --platform=")
        session.complete("divuruv --debug --ver", "--verbose", "--verifyrepo", "--version")
        session.complete("divuruv ", "repackage", "unmanaged", "extract", "list")
        session.complete('divuruv --platform "el7 ubuntu1', "ubuntu14", "ubuntu16", "ubuntu18")
        session.complete("divuruv --product KTR1.", "KTR1.0", "KTR1.3")
        session.complete("divuruv --platform=al2 rp Li", "divuruv --platform=al2 rp LinuxInstaller")
        session.complete("divuruv --outdir o", "divuruv --outdir out/")
        session.complete("divuruv vf LinuxInstaller Li",
                         "divuruv vf LinuxInstaller LinuxInstaller")
    finally:
        session.close()
