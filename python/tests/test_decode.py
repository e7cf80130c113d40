"""jexo.decode and jexo.decode_into: fields, verdicts, result codes, buffers."""
import mmap
import os
import zlib

import pytest

import jexo
from jexo import Code
from posts import article, data_lines, part_post, post


def test_fields_of_a_file_in_one_part():
    data = bytes(range(256)) * 40
    text = b"Subject: x\r\n\r\n" + post(data, name="a b/c\\d.bin", line=64) + b"after\r\n"
    r = jexo.decode(text)
    assert (r.name, r.raw_name, r.size, r.line, r.part, r.begin, r.end) == \
        ("a b/c\\d.bin", b"a b/c\\d.bin", len(data), 64, 0, 0, 0)
    assert (r.end_size, r.crc32, r.pcrc32) == (len(data), zlib.crc32(data), None)
    assert (r.decoded, r.crc, r.crc_included) == (len(data), zlib.crc32(data), zlib.crc32(data))
    assert (r.size_ok, r.crc_ok, r.length_ok, r.ok) == (True, True, True, True)
    assert type(r.data) is bytes and r.data == data
    assert r.consumed == len(text) - len(b"after\r\n")


def test_fields_of_a_part():
    whole = os.urandom(10000)
    r = jexo.decode(part_post(whole, 2, 4001, 8000))
    assert (r.part, r.size, r.begin, r.end, r.end_size) == (2, 10000, 4001, 8000, 4000)
    assert (r.pcrc32, r.crc32) == (zlib.crc32(whole[4000:8000]), zlib.crc32(whole))
    assert (r.crc, r.crc_ok, r.length_ok, r.ok) == (zlib.crc32(whole[4000:8000]), True, True, True)
    assert r.data == whole[4000:8000]


@pytest.mark.parametrize("end_line, size_ok, crc_ok", [
    (b"=jend size=2 crc32=182646f8", True, True),
    (b"=jend size=2 crc32=182646F9", True, False),      # a CRC mismatch is a verdict, not an error
    (b"=jend size=3 crc32=182646f8", False, True),
    (b"=jend", None, None),                             # no blank behind it: a data line
    (b"=jend  ", None, None),                           # neither keyword: only the length is checked
    (b"=jend crc32=0123456789182646f8", None, True),   # only the last eight digits count
    (b"=jend pcrc32=182646f8 crc32=0", None, True),     # one part: the first "crc32=", pcrc32='s tail
])
def test_end_line_checks(end_line, size_ok, crc_ok):
    text = b"=jbegin line=1 size=2 name=x\r\nKL\r\n" + end_line + b"\r\n"
    if end_line == b"=jend":
        with pytest.raises(jexo.DecodeError) as e:
            jexo.decode(text)
        assert e.value.code == Code.ERR_UNEXPECTED_END
        return
    r = jexo.decode(text)
    assert (r.size_ok, r.crc_ok, r.data) == (size_ok, crc_ok, b'!"')
    assert r.ok == (size_ok is not False and crc_ok is not False)


def test_length_check_against_the_trigger_line():
    r = jexo.decode(b"=jbegin line=1 size=5 name=x\nKL\n=jend size=2\n")
    assert (r.size_ok, r.crc_ok, r.length_ok, r.ok) == (True, None, False, False)


# (text, code, where decoding stopped: the input up to and including the read
# that ended it; the bytes decoded up to there)
_T = b"=jbegin line=1 size=3 name=x\n"
_P = b"=jbegin part=1 line=1 size=3 name=x\n"
ERRORS = [
    (_T + b"KL\n", Code.ERR_UNEXPECTED_END, len(_T) + 3, b'!"'),
    (_T + b"KL\n" + _T, Code.ERR_UNEXPECTED_BEGIN, 2 * len(_T) + 3, b'!"'),
    (_T + b"KL=\n=jend size=2\n", Code.ERR_DANGLING_ESCAPE, len(_T) + 4, b'!"'),
    (_P + b"KL\n=jend size=2\n", Code.ERR_MISSING_PART, len(_P) + 3, b""),
    (_P + b"=jpart begin=1\nKL\n", Code.ERR_MISSING_PART_END, len(_P) + 15, b""),
    (_P + b"=jpart end=2\nKL\n", Code.ERR_MISSING_PART_BEGIN, len(_P) + 13, b""),
    (_P + b"=jpart begin=1 end=2\nKLM\n=jend size=3\n", Code.ERR_PART_TOO_LONG, len(_P) + 38, b'!"#'),
    (b"=jbegin line=1 size=3\nKL\n", Code.ERR_MISSING_NAME, 22, b""),
    (b"=jbegin line=1 name=x size=3\nKL\n", Code.ERR_MISSING_SIZE, 29, b""),   # keywords behind name= are the name
    (b"=jbegin size=3 name=x\nKL\n", Code.ERR_MISSING_LINE, 22, b""),
    (b"=jbegin\n=jbegin\tsize=1 line=1 name=x\n =jbegin size=1 line=1 name=x\n", Code.ERR_NOT_FOUND, 67, b""),
    (b"", Code.ERR_NOT_FOUND, 0, b""),
]


@pytest.mark.parametrize("text, code, offset, data", ERRORS, ids=[c.name for _, c, _, _ in ERRORS])
def test_result_codes_raise_decode_error(text, code, offset, data):
    with pytest.raises(jexo.DecodeError) as e:
        jexo.decode(text)
    err = e.value
    assert isinstance(err, ValueError)
    assert err.code == code and isinstance(err.code, Code) and err.offset == offset
    assert jexo.result_name(code) in str(err)
    if code == Code.ERR_NOT_FOUND:
        assert err.result is None
    else:
        assert err.result.data == data and err.result.decoded == len(data) and err.result.consumed == offset
    with pytest.raises(jexo.DecodeError) as e_into:
        jexo.decode_into(text, bytearray(len(text)))
    assert (e_into.value.code, e_into.value.offset) == (code, offset)


def test_article_mode_stops_at_the_terminator():
    data = b".." + os.urandom(3000)
    body = article(b"text before\r\n.leading dot\r\n" + post(data, line=100)) + b"NEXT ARTICLE\r\n"
    r = jexo.decode(body, article=True)
    assert r.data == data and r.ok
    with pytest.raises(jexo.DecodeError) as e:  # the body ends before the end line
        jexo.decode(article(b"=jbegin line=1 size=3 name=x\r\nKL\r\n") + post(b"abc"), article=True)
    assert e.value.code == Code.ERR_UNEXPECTED_END
    with pytest.raises(jexo.DecodeError) as e:  # a trigger line behind the body is not reached
        jexo.decode(article(b"no post here\r\n") + post(b"abc"), article=True)
    assert e.value.code == Code.ERR_NOT_FOUND


@pytest.mark.parametrize("kind", ["bytes", "bytearray", "memoryview", "slice", "mmap"])
def test_every_buffer_kind_decodes(kind, tmp_path):
    data = os.urandom(5000)
    text = b"xx\r\n" + post(data) + b"yy"
    if kind == "bytearray":
        src = bytearray(text)
    elif kind == "memoryview":
        src = memoryview(text)
    elif kind == "slice":
        src = memoryview(b"..." + text)[3:]
    elif kind == "mmap":
        (tmp_path / "post").write_bytes(text)
        with open(tmp_path / "post", "rb") as f:
            src = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
    else:
        src = text
    assert jexo.decode(src).data == data
    out = bytearray(len(data))
    assert jexo.decode_into(src, out).decoded == len(data) and out == data


@pytest.mark.parametrize("bad, exc", [
    ("=jbegin line=1 size=1 name=x\n", TypeError),
    (None, TypeError),
    (12, TypeError),
    (memoryview(b"abcd")[::2], BufferError),
])
def test_inputs_that_are_no_bytes_raise(bad, exc):
    with pytest.raises(exc):
        jexo.decode(bad)
    with pytest.raises(exc):
        jexo.decode_into(bad, bytearray(8))
    with pytest.raises(exc):
        jexo.crc32(bad)


def test_bad_arguments_raise_type_error():
    with pytest.raises(TypeError):
        jexo.decode(b"", articles=True)
    with pytest.raises(TypeError):
        jexo.decode(b"", True)
    with pytest.raises(TypeError, match="writable"):
        jexo.decode_into(post(b"a"), b"\0" * 10)


@pytest.mark.parametrize("room", [0, 1, 4095, 4096, 9999])
def test_decode_into_too_small_writes_nothing_past_its_end(room):
    data = os.urandom(10000)
    guard = bytearray(b"\xa5" * (room + 64))
    with pytest.raises(jexo.DecodeError) as e:
        jexo.decode_into(post(data), memoryview(guard)[:room])
    assert e.value.code == Code.ERR_OUTPUT_TOO_SMALL
    assert guard[room:] == b"\xa5" * 64
    assert guard[:room] == data[:room] or guard[:room] == b"\xa5" * room


def test_decode_into_exact_room():
    data = os.urandom(10000)
    out = bytearray(len(data) + 3)
    r = jexo.decode_into(post(data), memoryview(out)[:len(data)])
    assert (r.decoded, r.ok, r.data) == (len(data), True, None)
    assert out[:len(data)] == data and out[len(data):] == b"\0\0\0"


def test_results_pickle_for_other_processes():
    # as Dask and multiprocessing hand them back
    import pickle
    whole = os.urandom(3000)
    r = jexo.decode(part_post(whole, 2, 1001, 2000, name="p q"))
    back = pickle.loads(pickle.dumps(r))
    fields = ("name", "raw_name", "size", "line", "part", "begin", "end", "end_size", "crc32", "pcrc32", "decoded",
              "crc", "crc_included", "size_ok", "crc_ok", "length_ok", "ok", "data", "consumed")
    assert [getattr(back, f) for f in fields] == [getattr(r, f) for f in fields]
    with pytest.raises(jexo.DecodeError) as e:
        jexo.decode(b"=jbegin line=1 size=3 name=x\nKL\n")
    assert pickle.loads(pickle.dumps(e.value.result)).data == b'!"'
