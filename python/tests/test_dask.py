"""examples/dask_decode.py on a distributed.LocalCluster of two worker
processes, over a few hundred generated posts, some of them parts spread over
several sourcefiles."""
import random
import subprocess
import sys
from pathlib import Path

import pytest

import jexo

pytest.importorskip("dask.bag")
pytest.importorskip("distributed")

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "dask_decode.py"


def make_archive(folder, rng):
    """Sourcefiles of posts in a shuffled order; gives the files they carry."""
    files, posts = {}, []
    for i in range(300):
        data = rng.randbytes(rng.choice([0, 1, 100, 5000, 40000]))
        files[f"single{i}.bin"] = data
        posts.append(jexo.encode(data, f"single{i}.bin"))
    for i in range(6):
        data = rng.randbytes(rng.randrange(50000, 200000))
        name = f"dir/../parts{i}.bin"  # the example keeps the last component of a name
        files[f"parts{i}.bin"] = data
        cuts = sorted(rng.sample(range(1, len(data)), rng.randint(2, 6)))
        for n, (b, e) in enumerate(zip([0] + cuts, cuts + [len(data)]), 1):
            posts.append(jexo.encode(data[b:e], name, part=n, begin=b + 1, end=e, size=len(data), line=200))
    crc = jexo.crc32(b"corrupt")
    bad = jexo.encode(b"corrupt", "corrupt.bin").replace(b"crc32=%08x" % crc, b"crc32=%08x" % (crc ^ 1))
    missing = rng.randbytes(3000)
    posts += [bad, jexo.encode(missing[:1000], "missing.bin", part=1, begin=1, end=1000, size=3000)]
    rng.shuffle(posts)
    n = 0
    while n < len(posts):
        group = posts[n:n + rng.randint(1, 4)]
        (folder / f"post{n:04}.txt").write_bytes(b"".join(b"Subject: x\r\n\r\n" + p + b"\r\n" for p in group))
        n += len(group)
    return files


def test_dask_example_on_two_worker_processes(tmp_path):
    src, out = tmp_path / "src", tmp_path / "out"
    src.mkdir()
    files = make_archive(src, random.Random(12))
    run = subprocess.run([sys.executable, str(EXAMPLE), str(src), str(out), "--workers", "2"],
                         capture_output=True, text=True, timeout=240)
    lines = run.stdout.splitlines()
    assert run.returncode == 1, run.stdout + run.stderr  # the two problems below
    assert lines[0].endswith(f"decoded by 2 processes, {len(files)} files written, 2 problems")
    assert sorted(lines[1:]) == ["corrupt.bin: a check failed in " + str(next(
        p for p in src.iterdir() if b"corrupt.bin" in p.read_bytes())), "missing.bin: bytes 1001..3000 missing"]
    for name, data in files.items():
        assert (out / name).read_bytes() == data, name
    assert sorted(p.name for p in out.iterdir()) == sorted([*files, "corrupt.bin.partial", "missing.bin.partial"])
