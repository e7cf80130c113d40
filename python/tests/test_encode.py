"""jexo.encode: round trips through jexo.decode and through the jexodec
command (the CMake build's, named by $JEXODEC)."""
import os
import random
import subprocess

import pytest

import jexo

EVERY_BYTE = bytes(range(256)) * 3 + bytes(255 - b for b in range(256))


@pytest.mark.parametrize("line", [1, 2, 3, 127, 128, 4095, 4096, 4097, 8190])
def test_round_trip_at_line_lengths(line):
    rng = random.Random(line)
    for data in (EVERY_BYTE, rng.randbytes(20000), b"", b".", b" \t=\0\r\n" * 700):
        text = jexo.encode(data, "rt.bin", line=line)
        assert text.startswith(b"=jbegin line=%d size=%d name=rt.bin\r\n" % (line, len(data)))
        r = jexo.decode(text)
        assert (r.data, r.ok, r.line, r.consumed) == (data, True, line, len(text))
        assert all(len(ln) <= line + 1 for ln in text.split(b"\r\n")[1:-2])


def test_parts_round_trip_and_carry_their_fields():
    whole = random.Random(9).randbytes(250000)
    cuts = [(1, 1, 100000), (2, 100001, 200000), (3, 200001, 250000)]
    texts = [jexo.encode(whole[b - 1:e], "p.bin", part=n, begin=b, end=e, total=3, size=len(whole),
                         crc32=jexo.crc32(whole)) for n, b, e in cuts]
    assert texts[1].startswith(b"=jbegin part=2 total=3 line=128 size=250000 name=p.bin\r\n"
                               b"=jpart begin=100001 end=200000\r\n")
    got = bytearray(len(whole))
    for (n, b, e), text in zip(cuts, texts):
        r = jexo.decode(text)
        assert (r.part, r.begin, r.end, r.size, r.ok, r.crc32) == (n, b, e, len(whole), True, jexo.crc32(whole))
        got[r.begin - 1:r.end] = r.data
    assert got == whole
    # begin defaults to 1 and end to the data's last byte
    r = jexo.decode(jexo.encode(b"abc", "q", part=1, size=9))
    assert (r.begin, r.end, r.data, r.crc32) == (1, 3, b"abc", None)


@pytest.mark.parametrize("args, exc", [
    ((b"x", "a\nb"), ValueError),
    ((b"x", "a\0b"), ValueError),
    ((b"x", "n" * 9000), ValueError),
    ((b"x", 5), TypeError),
    (("text", "a"), TypeError),
])
def test_encode_refusals(args, exc):
    with pytest.raises(exc):
        jexo.encode(*args)


@pytest.mark.parametrize("kw", [dict(line=0), dict(part=1), dict(part=0, size=3), dict(begin=2),
                                dict(part=1, size=10, begin=2, end=2), dict(total=2), dict(line=2**31)])
def test_encode_refuses_options_out_of_range(kw):
    with pytest.raises((ValueError, OverflowError)):
        jexo.encode(b"ab", "x", **kw)


@pytest.fixture
def jexodec():
    path = os.environ.get("JEXODEC")
    if not path:
        pytest.skip("JEXODEC names no jexodec program (scripts/python-test.sh sets it)")
    return path


def test_round_trip_through_the_command(jexodec, tmp_path):
    rng = random.Random(11)
    single = rng.randbytes(300000)
    whole = rng.randbytes(100000)
    (tmp_path / "a.txt").write_bytes(b"Subject: one\r\n\r\n" + jexo.encode(single, "single.bin", line=4097))
    for n, (b, e) in enumerate([(60001, 100000), (1, 30000), (30001, 60000)], 1):
        (tmp_path / f"p{n}.txt").write_bytes(jexo.encode(whole[b - 1:e], "whole.dat", part=n, begin=b, end=e,
                                                         size=len(whole), line=1))
    run = subprocess.run([jexodec, "*.txt"], cwd=tmp_path, capture_output=True, timeout=60)
    assert run.returncode == 0
    assert b"error" not in run.stdout
    assert (tmp_path / "SINGLE.BIN").read_bytes() == single
    assert (tmp_path / "WHOLE.DAT").read_bytes() == whole
