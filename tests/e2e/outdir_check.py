"""What an output directory must look like after any run, however it ended."""

import hashlib
import os
import re


def check_output_dir(out, earlier_lines=()):
    """Every installer is complete and recorded by exactly one matching MD5SUMS line;
    nothing half-written stands there; earlier lines are kept."""
    names = sorted(name for name in os.listdir(out) if not name.startswith("tmp"))
    assert not [name for name in names if name.startswith(".")], names
    installers = [name for name in names if name != "MD5SUMS"]
    if not (out / "MD5SUMS").exists():
        assert installers == []
        return
    text = (out / "MD5SUMS").read_bytes()
    assert text.endswith(b"\n")
    lines = text.decode().splitlines(True)
    for line in earlier_lines:
        assert line in lines
    recorded = {}
    for line in lines:
        if line in earlier_lines:
            continue
        match = re.fullmatch(r"([0-9a-f]{32}) (\S+)\n", line)
        assert match, line
        assert match[2] not in recorded, f"{match[2]} recorded twice"
        recorded[match[2]] = match[1]
    assert sorted(recorded) == installers, (lines, names)
    for name, md5 in recorded.items():
        assert hashlib.md5((out / name).read_bytes()).hexdigest() == md5, name
