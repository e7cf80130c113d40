"""10,000 random and mutated inputs: every call returns or raises a Python
exception, and the three ways of decoding agree on what they find."""
import random

import jexo
from jexo import Code
from posts import article, part_post, post

TOKENS = [b"=jbegin ", b"=jpart ", b"=jend ", b"size=", b"line=", b"name=", b"part=", b"begin=", b"end=",
          b"crc32=", b"pcrc32=", b"=", b"\n", b"\r", b"\r\n", b"\0", b".", b"..", b".\r\n", b"-5", b"99999999999"]


def seeds(rng):
    whole = rng.randbytes(3000)
    return [post(rng.randbytes(rng.randrange(600)), line=rng.choice([1, 3, 60, 128])),
            part_post(whole, 1, 1, 1500), part_post(whole, 2, 1501, 3000, line=40),
            article(post(rng.randbytes(300), line=20)), b"=jbegin line=1 size=2 name=x\nKL\n=jend size=2\n"]


def mutate(rng, text):
    text = bytearray(text)
    for _ in range(rng.randint(1, 4)):
        op, at = rng.randrange(4), rng.randrange(len(text) + 1)
        if op == 0 and text:
            text[min(at, len(text) - 1)] = rng.randrange(256)
        elif op == 1:
            text[at:at] = rng.choice(TOKENS)
        elif op == 2:
            del text[at:at + rng.randint(1, 40)]
        else:
            text[at:at] = text[rng.randrange(len(text) + 1):][:rng.randint(1, 200)]
    return bytes(text)


def first_file(events, data):
    """The bytes of the first encoded file that ends at its end line, or None
    when an error comes first."""
    for i, (code, pos) in enumerate(events):
        if code == Code.END:
            begin = max(p for c, p in events[:i] if c == Code.BEGIN)
            return data[begin:pos]
        if code < 0:
            return None
    return None


def test_random_and_mutated_inputs_never_crash():
    rng = random.Random(2027)
    base = seeds(rng)
    found = 0
    for n in range(10000):
        if n % 10 == 0:
            text = rng.randbytes(rng.randrange(300))
        else:
            text = mutate(rng, rng.choice(base))
        art = n % 3 == 0
        try:
            r = jexo.decode(text, article=art)
        except jexo.DecodeError as e:
            r = None
            assert e.code < 0 and 0 <= e.offset <= len(text)
        room = rng.randrange(len(text) + 1)
        guard = bytearray(room + 8)
        try:
            into = jexo.decode_into(text, memoryview(guard)[:room], article=art)
            assert r is not None and into.decoded == r.decoded and guard[:r.decoded] == r.data
        except jexo.DecodeError as e:
            assert r is None or (e.code == Code.ERR_OUTPUT_TOO_SMALL and r.decoded > room)
        assert guard[room:] == bytes(8)
        if n % 4 == 0:  # the push decoder on random chunks
            d = jexo.Decoder(article=art)
            data, events, at = bytearray(), [], 0
            while at < len(text):
                step = rng.randint(1, 64)
                out, evs = d.feed(text[at:at + step])
                events += [(e.code, e.pos + len(data)) for e in evs]
                data += out
                at += step
            out, evs = d.close()
            events += [(e.code, e.pos + len(data)) for e in evs]
            data += out
            if r is not None:
                found += 1
                assert first_file(events, bytes(data)) == r.data
    assert found > 300  # the mutations leave many inputs decodable
