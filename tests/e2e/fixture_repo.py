"""Builds a package repository tree on disk for the end-to-end tests.

The tree lives under `root`; the release directory is `root/<release>` ("KTR/1.3" by
default, the default release's sub-path), so a server for `root` is the `--repo_url`:

    repo = Repo(tmp_path / "repo")
    data = repo.add_package("rhel7/orv-agent-11.7.8.100-1.el7.x86_64.rpm")
    repo.add_package("rhel7/orv-ktr-11.7.8.100-1.el7.x86_64.rpm", md5=None)  # no md5 line
    repo.add_line("rhel7/readme.txt")                # a raw latest.txt line
    repo.add_md5_line("0123  ./elsewhere.rpm")       # a raw md5.txt line

Every change is written to disk at once: `latest.txt` and `md5.txt` hold the lines
added so far, each ended by LF (or exactly the bytes given to `set_latest_bytes` /
`set_md5_bytes`). `misc/LinuxInstaller` is a small binary stub (an ELF-like header and
NUL bytes; it never holds the bytes 1f 8b 08) with its md5.txt line written first.

md5.txt lines look like md5sum output: "<32 hex digits>  ./<path below the release>".
Package contents are deterministic pseudo-random bytes derived from their path.

`Repo.standard(root)` gives rhel7 and rhel8 with the four packages of
`STANDARD_PACKAGES` each, all with md5 lines, and the stub.
"""

import hashlib
import random
from pathlib import Path

STUB_PATH = "misc/LinuxInstaller"

STANDARD_PACKAGES = {
    "rhel7": [
        "orv-agent-11.7.8.100-1.el7.x86_64.rpm",
        "orv-ktr-11.7.8.100-1.el7.x86_64.rpm",
        "orv-scanner-11.7.8.100-1.el7.x86_64.rpm",
        "orv-selinux-11.7.8.100-1.el7.noarch.rpm",
    ],
    "rhel8": [
        "orv-agent-11.7.8.100-1.el8.x86_64.rpm",
        "orv-ktr-11.7.8.100-1.el8.x86_64.rpm",
        "orv-scanner-11.7.8.100-1.el8.x86_64.rpm",
        "orv-selinux-11.7.8.100-1.el8.noarch.rpm",
    ],
}


def md5_hex(data):
    return hashlib.md5(data).hexdigest()


def package_bytes(url_path, size):
    """Deterministic pseudo-random content for a package path."""
    return random.Random(url_path).randbytes(size)


def stub_bytes(size=2048):
    """A small binary installer stub: sniffs as binary, holds no gzip member start."""
    head = b"\x7fELF\x02\x01\x01" + bytes(9)
    body = b"#divuruv test installer stub\n" + bytes(64)
    data = (head + body * (size // len(body) + 1))[:size]
    assert b"\x1f\x8b\x08" not in data
    return data


class Repo:
    """A repository tree under `root` with one release directory (see the module doc)."""

    def __init__(self, root, release="KTR/1.3", stub=True):
        self.root = Path(root)
        self.release = release.strip("/")
        self.release_dir = self.root / self.release
        self.release_dir.mkdir(parents=True, exist_ok=True)
        self.latest_lines = []
        self.md5_lines = []
        self.files = {}  # path below the release dir -> bytes
        self._latest_raw = None
        self._md5_raw = None
        if stub:
            self.set_stub()
        self._write_lists()

    # --- paths -------------------------------------------------------------------------

    def path(self, below_release):
        """The URL path of a resource: path("latest.txt") -> "/KTR/1.3/latest.txt"."""
        return "/" + self.release + "/" + below_release.lstrip("/")

    def file(self, below_release):
        """The file on disk for a path below the release directory."""
        return self.release_dir / below_release

    # --- contents ----------------------------------------------------------------------

    def add_package(self, url_path, size=4096, md5=True, listed=True, content=None):
        """Writes a package file at `url_path` (below the release dir) and returns its bytes.

        md5: True writes a correct md5.txt line, None/False writes none, a string writes
        that text as the expected MD5. listed: add `url_path` to latest.txt.
        content: the exact bytes (default: `size` pseudo-random bytes).
        """
        data = package_bytes(url_path, size) if content is None else bytes(content)
        self._write_file(url_path, data)
        if listed:
            self.latest_lines.append(url_path)
        if md5 is True:
            self.md5_lines.append(f"{md5_hex(data)}  ./{url_path}")
        elif md5:
            self.md5_lines.append(f"{md5}  ./{url_path}")
        self._write_lists()
        return data

    def add_line(self, line):
        """Appends a raw line (no LF) to latest.txt."""
        self.latest_lines.append(line)
        self._write_lists()

    def add_md5_line(self, line):
        """Appends a raw line (no LF) to md5.txt."""
        self.md5_lines.append(line)
        self._write_lists()

    def set_stub(self, content=None, md5=True):
        """Writes misc/LinuxInstaller; md5 as in add_package. Replaces earlier stub lines."""
        data = stub_bytes() if content is None else bytes(content)
        self._write_file(STUB_PATH, data)
        self.md5_lines = [line for line in self.md5_lines if not line.endswith(STUB_PATH)]
        if md5 is True:
            self.md5_lines.insert(0, f"{md5_hex(data)}  ./{STUB_PATH}")
        elif md5:
            self.md5_lines.insert(0, f"{md5}  ./{STUB_PATH}")
        self._write_lists()
        return data

    def set_latest_bytes(self, data):
        """latest.txt becomes exactly these bytes from now on."""
        self._latest_raw = bytes(data)
        self._write_lists()

    def set_md5_bytes(self, data):
        """md5.txt becomes exactly these bytes from now on."""
        self._md5_raw = bytes(data)
        self._write_lists()

    def md5_of(self, below_release):
        return md5_hex(self.files[below_release])

    # --- the usual repository ----------------------------------------------------------

    @classmethod
    def standard(cls, root, release="KTR/1.3"):
        """rhel7 and rhel8 with four packages each (STANDARD_PACKAGES), and the stub."""
        repo = cls(root, release)
        for directory, names in STANDARD_PACKAGES.items():
            for number, name in enumerate(names):
                repo.add_package(f"{directory}/{name}", size=3072 + 1024 * number)
        return repo

    # --- internals ---------------------------------------------------------------------

    def _write_file(self, below_release, data):
        target = self.release_dir / below_release
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)
        self.files[below_release] = data

    def _write_lists(self):
        def text(lines):
            return "".join(line + "\n" for line in lines).encode("utf-8", "surrogateescape")

        latest = self._latest_raw if self._latest_raw is not None else text(self.latest_lines)
        md5 = self._md5_raw if self._md5_raw is not None else text(self.md5_lines)
        (self.release_dir / "latest.txt").write_bytes(latest)
        (self.release_dir / "md5.txt").write_bytes(md5)
