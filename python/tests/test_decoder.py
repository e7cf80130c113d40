"""jexo.Decoder: any chunking of a stream gives the bytes and events of one
whole feed, and those agree with jexo.decode."""
import os
import random

import pytest

import jexo
from jexo import Code
from posts import article, data_lines, part_post, post

HEADER_FIELDS = ("raw_name", "size", "line", "part", "begin", "end", "end_size", "crc32", "pcrc32", "decoded", "crc",
                 "size_ok", "crc_ok", "length_ok")


def run(decoder, text, sizes):
    """Feeds `text` in chunks of the sizes drawn from `sizes`, then closes:
    (bytes, events with their pos counted over all the bytes)."""
    data, events, at = bytearray(), [], 0
    while at < len(text):
        n = next(sizes)
        out, evs = decoder.feed(text[at:at + n])
        at += n
        events += [(e.code, len(data) + e.pos, e.offset, e.text) + tuple(getattr(e.header, f) for f in HEADER_FIELDS)
                   for e in evs]
        data += out
    out, evs = decoder.close()
    events += [(e.code, len(data) + e.pos, e.offset, e.text) + tuple(getattr(e.header, f) for f in HEADER_FIELDS)
               for e in evs]
    data += out
    return bytes(data), events


def chunkings(seed):
    """The library's property test's cuttings (chunks of random sizes up to
    1, 3, 100, 5000 and 70000 bytes), and network packets."""
    rng = random.Random(seed)
    for cap in (1, 3, 100, 5000, 70000):
        yield f"up to {cap}", lambda cap=cap: iter(lambda: rng.randint(1, cap), None)
    yield "packets of 1500", lambda: iter(lambda: 1500, None)


def stream():
    rng = random.Random(7)
    whole = rng.randbytes(30000)
    long_line = b"=jbegin line=5000 size=4500 name=long\n" + b"*" * 4095 + b"=" + b"@" * 405 + b"\n=jend size=4500\n"
    return b"".join([
        b"Path: x\r\nSubject: test\r\n\r\n..text\r\n",
        post(rng.randbytes(20000), name="one.bin"),
        part_post(whole, 2, 10001, 20000, name="parts.bin"),
        post(b"\x00\r\n=. \t" * 50, name="escapes", line=7),
        b"=jbegin line=1 size=3 name=bad\r\nKL=\r\n",             # an escape at a read's end
        long_line,                                                 # a line of two reads: the first ends in an escape
        b"=jbegin line=2 size=2 name=cr\nK\rL\r\n=jend size=3\r\n",  # a CR within a line ending in CR LF is data
        b"=jbegin line=1 size=3 name=cut\r\nKL\r\n",              # an unexpected trigger line follows:
        post(b"swallowed", name="swallowed"),                      # it is taken, its file not decoded
        b"=jbegin line=9 size=9 name=eof\nKLM",                    # the input ends within the file
    ])


@pytest.mark.parametrize("name, sizes", list(chunkings(1)), ids=[n for n, _ in chunkings(1)])
def test_chunkings_agree_with_one_feed(name, sizes):
    text = stream()
    whole = run(jexo.Decoder(), text, iter(lambda: len(text), None))
    assert run(jexo.Decoder(), text, sizes()) == whole
    codes = [e[0] for e in whole[1]]
    assert codes == [Code.BEGIN, Code.END, Code.BEGIN, Code.PART, Code.END, Code.BEGIN, Code.END,
                     Code.BEGIN, Code.ERR_DANGLING_ESCAPE, Code.BEGIN, Code.ERR_DANGLING_ESCAPE, Code.BEGIN, Code.END,
                     Code.BEGIN, Code.ERR_UNEXPECTED_BEGIN, Code.BEGIN, Code.ERR_UNEXPECTED_END]
    cr_begin, cr_end = whole[1][11], whole[1][12]
    assert whole[0][cr_begin[1]:cr_end[1]] == bytes([0x4B - 42, (0x0D - 42) % 256, 0x4C - 42])
    assert dict(zip(HEADER_FIELDS, cr_end[4:]))["length_ok"] is False
    assert whole[1][-1][2] == len(text)


def test_events_split_the_bytes_into_files_as_decode_finds_them():
    text = stream()
    data, events = run(jexo.Decoder(), text, iter(lambda: 4096, None))
    begins = [e for e in events if e[0] == Code.BEGIN]
    ends = [e for e in events if e[0] == Code.END]
    first = jexo.decode(text)
    assert data[begins[0][1]:ends[0][1]] == first.data and ends[0][2] == first.consumed
    second = jexo.decode(text[first.consumed:])
    assert data[begins[1][1]:ends[1][1]] == second.data
    assert ends[1][4:] == tuple(getattr(second, f) for f in HEADER_FIELDS)
    assert begins[0][3] == b"=jbegin line=128 size=20000 name=one.bin"


@pytest.mark.parametrize("cut", range(-8, 4))
def test_article_end_at_every_split_around_the_terminator(cut):
    data = os.urandom(2000)
    body = article(b"intro\r\n" + post(data, line=60))
    tail = b"220 next\r\n"
    text = body + tail
    at = len(body) - 3 + cut
    d = jexo.Decoder(article=True)
    out1, ev1 = d.feed(text[:at])
    out2, ev2 = d.feed(text[at:])
    events = ev1 + ev2
    assert out1 + out2 == data
    assert [e.code for e in events] == [Code.BEGIN, Code.END, Code.ARTICLE_END]
    assert events[-1].offset == d.offset == len(body)  # nothing behind the body is taken
    assert d.feed(b"more")[0] == b"" and d.offset == len(body)
    d.reset(article=True)
    assert d.offset == 0 and d.feed(text)[0] == data


def test_a_dot_line_inside_data_is_no_terminator():
    # "..\r\n" at a line's start is one dot after the server's doubling; ".x" is data
    body = b"=jbegin line=4 size=3 name=x\r\n..\r\n.X\r\n=jend size=3\r\n.\r\n"
    d = jexo.Decoder(article=True)
    out, events = d.feed(body)
    assert [e.code for e in events] == [Code.BEGIN, Code.END, Code.ARTICLE_END]
    assert out == bytes([(0x2E - 42) & 255, (0x2E - 42) & 255, (0x58 - 42) & 255])


def test_close_ends_an_open_file_and_takes_a_last_line_without_line_end():
    d = jexo.Decoder()
    out, events = d.feed(b"=jbegin line=1 size=2 name=x\nKL\n=jend size=2")
    assert out == b'!"' and [e.code for e in events] == [Code.BEGIN]
    out, events = d.close()
    assert [e.code for e in events] == [Code.END] and events[0].header.size_ok


def test_line_events_report_each_data_read():
    d = jexo.Decoder(line_events=True)
    out, events = d.feed(b"=jbegin line=1 size=2 name=x\nK\nL\n=jend size=2\n")
    assert [(e.code, e.text) for e in events] == [(Code.BEGIN, b"=jbegin line=1 size=2 name=x"), (Code.LINE, b"K"),
                                                 (Code.LINE, b"L"), (Code.END, b"=jend size=2")]
    assert out == b'!"'


def test_decoder_arguments():
    with pytest.raises(TypeError):
        jexo.Decoder(True)
    with pytest.raises(TypeError):
        jexo.Decoder().feed("text")
    d = jexo.Decoder()
    assert d.header.decoded == 0 and d.offset == 0
