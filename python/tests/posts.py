"""Encoded posts for the tests, written by an encoder of the tests' own (so
that the decoder is checked against a second, independent writer)."""
import re
import zlib

_SHIFT = bytes((b + 42) & 0xFF for b in range(256))
_CRITICAL = re.compile(rb"[\x00\n\r=]")


def _escape(m: re.Match) -> bytes:
    return b"=" + bytes([(m[0][0] + 64) & 0xFF])


def data_lines(data: bytes, line: int = 128) -> bytes:
    """The data lines of `data`: every character that a read would lose or
    change escaped (NUL, LF, CR, '=', a leading dot, a blank or tab at either
    end), lines of about `line` characters, each ending in CR LF."""
    text = _CRITICAL.sub(_escape, data.translate(_SHIFT))
    out, pos = [], 0
    while pos < len(text):
        cut = pos + line
        if text[cut - 1:cut] == b"=":  # never part an escape from its character
            cut += 1
        piece = text[pos:cut]
        pos = cut
        if piece[:1] in (b".", b" ", b"\t"):
            piece = b"=" + bytes([piece[0] + 64]) + piece[1:]
        if piece[-1:] in (b" ", b"\t") and piece[-2:-1] != b"=":
            piece = piece[:-1] + b"=" + bytes([piece[-1] + 64])
        out.append(piece + b"\r\n")
    return b"".join(out)


def post(data: bytes, name: str = "file.bin", line: int = 128) -> bytes:
    """A file in one part."""
    return (b"=jbegin line=%d size=%d name=%s\r\n" % (line, len(data), name.encode())
            + data_lines(data, line)
            + b"=jend size=%d crc32=%08x\r\n" % (len(data), zlib.crc32(data)))


def part_post(whole: bytes, number: int, begin: int, end: int, name: str = "file.bin", line: int = 128) -> bytes:
    """Part `number` of `whole`: its bytes begin..end, counted from 1."""
    data = whole[begin - 1:end]
    return (b"=jbegin part=%d line=%d size=%d name=%s\r\n" % (number, line, len(whole), name.encode())
            + b"=jpart begin=%d end=%d\r\n" % (begin, end)
            + data_lines(data, line)
            + b"=jend size=%d part=%d pcrc32=%08x crc32=%08x\r\n"
            % (len(data), number, zlib.crc32(data), zlib.crc32(whole)))


def article(body: bytes) -> bytes:
    """`body` as a news server transmits it: a leading dot doubled, the line
    "." behind it."""
    lines = body.split(b"\r\n")
    if lines[-1] == b"":
        lines.pop()
    return b"".join((b"." + ln if ln.startswith(b".") else ln) + b"\r\n" for ln in lines) + b".\r\n"
