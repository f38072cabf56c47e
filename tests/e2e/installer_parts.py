"""Builds installer files for the tests: stub bytes followed by gzip members."""

import io
import random
import struct
import tarfile
import zlib


def stub_bytes(size=3000, seed=1):
    """Binary stub data that starts like an executable and holds no 0x1F byte, so no
    chance candidate can occur in it."""
    rng = random.Random(seed)
    body = bytes(b if b != 0x1F else 0x20 for b in rng.randbytes(size))
    return b"\x7fELF\x02\x01\x01\x00" + body


def member(data, name=None, flags=0, extra_flags=0, os_byte=3, level=6, extra=b""):
    """One gzip member written by hand, so that every header field is under control."""
    flags |= 0x08 if name is not None else 0
    flags |= 0x04 if extra else 0
    out = bytearray(b"\x1f\x8b\x08")
    out += bytes([flags]) + struct.pack("<I", 0) + bytes([extra_flags, os_byte])
    if extra:
        out += struct.pack("<H", len(extra)) + extra
    if name is not None:
        out += name + b"\x00"
    if flags & 0x02:
        out += struct.pack("<H", zlib.crc32(bytes(out)) & 0xFFFF)
    compressor = zlib.compressobj(level, zlib.DEFLATED, -15)
    out += compressor.compress(data) + compressor.flush()
    out += struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF)
    return bytes(out)


def tar_archive(entries):
    """entries: list of (name, content bytes) for regular files, or TarInfo objects
    (with content for regular ones) as (TarInfo, bytes-or-None)."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for entry in entries:
            if isinstance(entry[0], tarfile.TarInfo):
                info, content = entry
            else:
                info = tarfile.TarInfo(entry[0])
                info.mode = 0o640
                content = entry[1]
            if content is not None:
                info.size = len(content)
                archive.addfile(info, io.BytesIO(content))
            else:
                archive.addfile(info)
    return buffer.getvalue()


def entry(name, kind=tarfile.REGTYPE, content=None, mode=0o644, link=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.mode = mode
    info.linkname = link
    return (info, content if kind in (tarfile.REGTYPE, tarfile.AREGTYPE) else None)


def has_candidate(data):
    """Whether data holds a position that passes the member-header test."""
    for position in range(len(data) - 9):
        if data[position:position + 3] != b"\x1f\x8b\x08":
            continue
        flags, extra_flags, os_byte = data[position + 3], data[position + 8], data[position + 9]
        if flags & 0x07 == 0 and extra_flags in (0, 2, 4) and (os_byte <= 13 or os_byte == 255):
            return True
    return False


def tar_header(name, size, kind=b"0", fields=None, form=tarfile.USTAR_FORMAT):
    """One tar header block; fields maps byte offsets to bytes placed there before the
    checksum is made."""
    info = tarfile.TarInfo(name)
    info.size, info.mode, info.type = size, 0o644, kind
    block = bytearray(info.tobuf(format=form)[:512])
    for offset, value in (fields or {}).items():
        block[offset:offset + len(value)] = value
    block[148:156] = b" " * 8
    block[148:156] = b"%06o\0 " % sum(block)
    return bytes(block)


def padded(data):
    return data + b"\0" * (-len(data) % 512)


def pax_sparse_tar(name, size, chunks):
    """A pax tar (sparse format 1.0) holding one sparse entry of size bytes whose data is
    chunks, a list of (offset, bytes); the rest is holes."""
    sparse_map = padded(b"".join(b"%d\n" % value for value in
                                 [len(chunks)] + [v for o, d in chunks for v in (o, len(d))]))
    body = padded(sparse_map + b"".join(data for _, data in chunks))
    records = b""
    for key, value in [("GNU.sparse.major", "1"), ("GNU.sparse.minor", "0"),
                       ("GNU.sparse.name", name), ("GNU.sparse.realsize", str(size))]:
        record = f" {key}={value}\n".encode()
        length = len(record) + 1
        while len(str(length)) + len(record) != length:
            length += 1
        records += str(length).encode() + record
    return (tar_header("./PaxHeaders/x", len(records), b"x") + padded(records) +
            tar_header("GNUSparseFile.0/" + name, len(sparse_map) + sum(len(d) for _, d in chunks))
            + body + b"\0" * 1024)


def gnu_sparse_tar(name, size, chunks):
    """An old GNU tar ('S' type) holding one sparse entry, at most four chunks."""
    fields = {483: b"%011o\0" % size}
    for index, (offset, data) in enumerate(chunks):
        fields[386 + 24 * index] = b"%011o\0" % offset
        fields[398 + 24 * index] = b"%011o\0" % len(data)
    data = b"".join(data for _, data in chunks)
    return (tar_header(name, len(data), b"S", fields, tarfile.GNU_FORMAT) + padded(data) +
            b"\0" * 1024)


SMALL_MEMBER = member(b"s")
# A directory entry that takes the single-file name of a first payload that fails.
BLOCKING_DIRECTORY = tar_header("payload.0/", 0, b"5")


def claim_past_the_end(size, blocked=False):
    """The stub, a member holding a tar header that claims 1 GiB, then one-byte members
    up to about size bytes; and their number. The first member's stored name cannot be
    made, or (blocked) a directory entry before the claim takes its payload name."""
    claim = tar_header("big", 1 << 30)
    head = member(BLOCKING_DIRECTORY + claim) if blocked else member(claim, name=b"nodir/x")
    count = max(0, (size - len(head)) // len(SMALL_MEMBER))
    return stub_bytes() + head + SMALL_MEMBER * count, count
