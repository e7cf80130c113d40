"""jexo: the Jexo decoder and encoder of libjexo, for Python.

Jexo carries a binary file inside a text message as a run of lines: a trigger
line ("=jbegin ... size=N line=L name=NAME"), for a part of a file in parts a
part line ("=jpart begin=B end=E"), data lines, and an end line ("=jend
size=N crc32=C" or "... pcrc32=P"). This module decodes such text exactly as
the jexodec command does, through the same library:

    decode(data)          the first encoded file in a buffer, as a Result
    decode_into(data, out) the same, into a writable buffer of the caller's
    Decoder()             the push decoder, for text that arrives in chunks
    encode(data, name)    encodes a buffer
    crc32, crc32_combine  the CRC-32 of zlib, on the library's fastest kernels

Every input is any object with the buffer protocol (bytes, bytearray,
memoryview, mmap), read without a copy. The GIL is released while the
library works on 2 KiB or more, so threads decode side by side. An encoded
file that ends in error raises DecodeError, a ValueError with the library's
result code (a Code), the input offset where decoding stopped, and the Result
so far; a size or CRC mismatch is no error but a verdict of the Result
(size_ok, crc_ok, length_ok, ok).
"""
from enum import IntEnum

from . import _jexo
from ._jexo import (DecodeError, Decoder, Event, Result, crc32, crc32_combine, decode, decode_into, encode,
                    result_name)

__all__ = ["Code", "DecodeError", "Decoder", "Event", "Result", "crc32", "crc32_combine", "decode",
           "decode_into", "encode", "result_name", "__version__"]

__version__ = _jexo.version
"""The library's version, as jexodec --version prints it."""


class Code(IntEnum):
    """The library's result codes: zero and the positive values are events of
    the push decoder, the negative values errors (see jexo.h)."""

    OK = 0
    NEED_INPUT = 1
    NEED_OUTPUT = 2
    BEGIN = 3
    PART = 4
    LINE = 5
    END = 6
    ARTICLE_END = 7
    FINISHED = 8
    ERR_UNEXPECTED_END = -1
    ERR_UNEXPECTED_BEGIN = -2
    ERR_MISSING_PART = -3
    ERR_MISSING_PART_END = -4
    ERR_MISSING_PART_BEGIN = -5
    ERR_DANGLING_ESCAPE = -6
    ERR_PART_TOO_LONG = -7
    ERR_MISSING_NAME = -8
    ERR_MISSING_SIZE = -9
    ERR_MISSING_LINE = -10
    ERR_NOT_FOUND = -11
    ERR_OUTPUT_TOO_SMALL = -12
    ERR_BAD_ARGUMENT = -13
    ERR_NO_MEMORY = -14

    @property
    def ends_file(self) -> bool:
        """True for END and every error of an encoded file."""
        return self == Code.END or Code.ERR_PART_TOO_LONG <= self <= Code.ERR_UNEXPECTED_END


_jexo._register_code(Code)
