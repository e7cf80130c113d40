"""jexo.crc32 and crc32_combine against zlib."""
import random
import zlib

import pytest

import jexo


def test_crc32_equals_zlib_on_random_buffers():
    rng = random.Random(3)
    blob = rng.randbytes(1 << 17)
    for _ in range(300):
        start = rng.randrange(64)
        n = rng.choice([0, 1, 7, 15, 16, 63, 64, 255, 4096, rng.randrange((1 << 17) - 64)])
        view = memoryview(blob)[start:start + n]
        start_value = rng.choice([0, 1, 0xFFFFFFFF, rng.getrandbits(32)])
        assert jexo.crc32(view, start_value) == zlib.crc32(view, start_value)
    assert jexo.crc32(b"123456789") == 0xCBF43926
    assert jexo.crc32(b"") == 0 and jexo.crc32(b"", 1234) == 1234


def test_crc32_takes_the_start_value_as_zlib_does():
    # any integer, taken modulo 2**32
    for value in (-1, 2**32 + 5, 2**70 + 3):
        assert jexo.crc32(b"abc", value) == zlib.crc32(b"abc", value)


def test_crc32_combine_equals_the_crc_of_the_joined_buffers():
    rng = random.Random(4)
    for _ in range(100):
        a, b = rng.randbytes(rng.randrange(5000)), rng.randbytes(rng.randrange(5000))
        assert jexo.crc32_combine(zlib.crc32(a), zlib.crc32(b), len(b)) == zlib.crc32(a + b)


def test_crc32_combine_past_4_gib():
    # len_b must reach the library whole: B is 4 GiB + 1 MiB of zeros, its
    # CRC-32 and that of A + B made by running the CRC over them
    zeros = bytes(64 << 20)
    a = b"head"
    crc_b, crc_ab = 0, zlib.crc32(a)
    for _ in range(65):
        crc_b = jexo.crc32(zeros, crc_b)
        crc_ab = jexo.crc32(zeros, crc_ab)
    crc_b = jexo.crc32(zeros[:1 << 20], crc_b)
    crc_ab = jexo.crc32(zeros[:1 << 20], crc_ab)
    assert jexo.crc32_combine(zlib.crc32(a), crc_b, 65 * (64 << 20) + (1 << 20)) == crc_ab


def test_crc32_combine_rejects_what_is_no_integer():
    with pytest.raises(TypeError):
        jexo.crc32_combine(1, 2, "3")
    with pytest.raises(OverflowError):
        jexo.crc32_combine(1, 2, -1)
