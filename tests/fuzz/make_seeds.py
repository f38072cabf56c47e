#!/usr/bin/env python3
"""Writes the seed corpora under corpus/<target>/. Run once from anywhere; the seeds are
committed, this records how they were made. With --slow-shapes DIR it writes instead the
large extraction inputs that scripts/fuzz runs against the per-input time limit."""

import pathlib
import sys
import tarfile

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "e2e"))
from installer_parts import (  # noqa: E402
    claim_past_the_end, entry, gnu_sparse_tar, member, pax_sparse_tar, stub_bytes, tar_archive)

MANIFEST = b"proxy_host=\nproxy_port=\nproduct_version=11.7RU4\ncustomer_id=1234\n"


def installers():
    stub = stub_bytes(200)
    bundle = tar_archive([
        ("manifest", MANIFEST),
        ("tavrix.xml", b"<tavrix/>\n"),
        ("md5sum.txt", b"0123456789abcdef0123456789abcdef orv-agent-11.7.8.100-1.el7.x86_64.rpm\n"),
        ("orv-agent-11.7.8.100-1.el7.x86_64.rpm", bytes(range(256)) * 2),
    ])
    links = tar_archive([
        entry("dir", tarfile.DIRTYPE, mode=0o755),
        entry("dir/file", content=b"inside\n"),
        entry("link", tarfile.SYMTYPE, link="dir"),
        entry("hard", tarfile.LNKTYPE, link="dir/file"),
        entry("locked", tarfile.DIRTYPE, mode=0o000),
    ])
    hostile = tar_archive([
        entry("../escape", content=b"x"),
        entry("/absolute", content=b"y"),
        entry("up", tarfile.SYMTYPE, link=".."),
        entry("up/sentinel", content=b"z"),
        entry("out", tarfile.LNKTYPE, link="../sentinel"),
    ])
    return {
        "installer": stub + member(bundle, level=9),
        "two_payloads": stub + member(bundle, level=9) + member(b"plain payload\n", name=b"notes.txt"),
        "links": stub + member(links, level=9),
        "hostile_tar": stub + member(hostile, level=9),
        "hostile_name": stub + member(b"data\n", name=b"../../sentinel"),
        "bare_manifest": stub + member(b"proxy_host=10.0.0.1\n"),
        "stored_block": stub + member(bundle, level=0)[:300],
        "claim_uncreatable_name": claim_past_the_end(16 * 1024)[0],
        "claim_blocked_name": claim_past_the_end(16 * 1024, blocked=True)[0],
        "sparse_pax": stub + member(pax_sparse_tar("s", 1 << 30, [(0, b"a"), (1 << 29, b"b")])),
        "sparse_gnu": stub + member(gnu_sparse_tar("s", 1 << 30, [(0, b"a"), (1 << 29, b"b")])),
        "end_marker_then_data": stub + member(b"\0" * 512 + b"data"),
        "dot_name": stub + member(b"data\n", name=b"."),
    }


def slow_shapes():
    """Shapes that took more than linear time once, at the largest fuzzing input: each
    must finish within the per-input time limit."""
    return {
        "claim_uncreatable_name": claim_past_the_end(1 << 20)[0],
        "claim_blocked_name": claim_past_the_end(1 << 20, blocked=True)[0],
    }


def catalogue_lines():
    return {
        "latest": b"".join(line + b"\n" for line in [
            b"rhel7/orv-agent-11.7.8.100-1.el7.x86_64.rpm",
            b"  ubuntu20/orv-agent_11.7.8.100_amd64.deb \t",
            b"rhel7/sub/dir/orv-agent-11.7.8.100-1.el7.x86_64.rpm",
            b"rhel7/orv-agent-11.7.8.101-1.el7.aarch64.rpm",
            b"amazonlinux2023/orv-rtvscand-11.7.8.1-1.amzn2023.x86_64.rpm\r",
            b"\xe3\x80\x80sles15/orv-x-1.0.0.0.rpm\xc2\xa0",
            b"rhel8/../..",
            b"debian10/.deb",
            b"orv-nodir-1.0.0.0.rpm",
        ]),
    }


def checksum_lines():
    return {
        "md5": b"d41d8cd98f00b204e9800998ecf8427e  rhel7/orv-agent-11.7.8.100-1.el7.x86_64.rpm\n"
               b"0cc175b9c0f1b6a831c399e269772661 /misc/LinuxInstaller\r\n"
               b"nospace\n\n"
               b"92eb5ffee6ae2fec3ad71c777531578f  rhel7/orv-agent-11.7.8.101-1.el7.aarch64.rpm",
    }


def addresses():
    return {
        "https": b"https://repo.example.org:8443/KTR/1.3",
        "userinfo": b"https://us%65r:p%41ss@[::1]:443/a%20b",
        "path": b"/KTR/1.3/latest.txt?x=1",
        "bad_escape": b"http://host/%zz",
        "opaque": b"mailto:someone",
    }


def installer_files():
    return {
        "elf": stub_bytes(200),
        "text": b"#!/bin/sh\necho installer\n",
        "gzip": member(b"payload"),
        "html": b"<!DOCTYPE html><html></html>",
        "pdf": b"%PDF-1.4\n\x00\x01",
        "webm": b"\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\x82\x84webm",
    }


def manifests():
    return {
        "manifest": MANIFEST,
        "no_key": b"proxy_host=\nproxy_port=8080",
        "key_last": b"proxy_host=\nproduct_version=11.7RU5",
        "split": b"a" * 70000 + b"product_version=11.7RU6\r\nrest\n",
    }


def main():
    if sys.argv[1:2] == ["--slow-shapes"]:
        directory = pathlib.Path(sys.argv[2])
        directory.mkdir(parents=True, exist_ok=True)
        for name, data in slow_shapes().items():
            (directory / name).write_bytes(data)
        return
    corpora = {
        "extraction_fuzzer": installers(),
        "catalogue_line_fuzzer": catalogue_lines(),
        "checksum_line_fuzzer": checksum_lines(),
        "request_target_fuzzer": addresses(),
        "installer_check_fuzzer": installer_files(),
        "manifest_rewrite_fuzzer": manifests(),
    }
    for target, seeds in corpora.items():
        directory = HERE / "corpus" / target
        directory.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (directory / name).write_bytes(data)


if __name__ == "__main__":
    main()
