#!/usr/bin/env python3
"""Decodes an archive of posts in parallel on Dask: every encoded file of
every sourcefile below SOURCE is decoded with jexo.decode and written into
OUTDIR, and files in parts are assembled there by their begin/end.

    python3 dask_decode.py SOURCE OUTDIR [--workers N] [--threads T]
    python3 dask_decode.py SOURCE OUTDIR --scheduler tcp://HOST:8786
    python3 dask_decode.py SOURCE OUTDIR --serial

SOURCE is a folder, a glob ("posts/*.txt") or any fsspec location
("s3://bucket/posts/*", "hdfs://..."); OUTDIR a folder that every worker can
write to (on a cluster, a shared file system). Without --scheduler a
LocalCluster of N worker processes runs the work on this machine; --serial
runs the same functions in this process alone, without Dask.

The sourcefiles are a dask.bag; each task reads its sourcefiles, decodes the
encoded files in them one after another (jexo.decode_into, into a buffer
that the thread keeps) and writes each file's bytes at
their place, begin - 1, in OUTDIR/NAME.partial, so that no decoded byte
travels between machines. The client then gathers the small records of what
was found and gives each file whose bytes have all arrived, with every check
passed, its name. Names are reduced to a safe file name first.
"""
import argparse
import mmap
import os
import re
import sys
import threading
import time
from collections import defaultdict

import fsspec
from fsspec.implementations.local import LocalFileSystem

import jexo


def safe_name(name: str) -> str:
    """The last path component of an announced name, without control
    characters; never empty, never a dot name."""
    base = re.split(r"[/\\]", name)[-1]
    base = re.sub(r"[\x00-\x1f]", "_", base).strip()
    return base if base not in ("", ".", "..") else "unnamed"


_buffers = {}  # (thread, kind): bytearray; a plain dict, so that Dask can ship the functions that use it


def scratch(kind, size):
    """A buffer of at least `size` bytes kept by this thread for the next
    sourcefile: fresh memory for every file would cost more in page faults
    than the decode itself."""
    key = (threading.get_ident(), kind)
    buf = _buffers.get(key)
    if buf is None or len(buf) < size:
        buf = _buffers[key] = bytearray(max(size, 2 * len(buf) if buf else 0))
    return memoryview(buf)


def decode_sourcefile(source, outdir):
    """Decodes every encoded file of one sourcefile (an fsspec OpenFile) and
    writes its bytes into outdir; gives a record of each, without its bytes."""
    if isinstance(source.fs, LocalFileSystem):  # a local file is decoded where the page cache holds it
        with open(source.path, "rb") as f:
            size = os.fstat(f.fileno()).st_size
            view = memoryview(mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)) if size else memoryview(b"")
    else:
        size = source.fs.size(source.path)
        view = scratch("text", size)[:size]
        with source as f:
            got = 0
            while got < size and (n := f.readinto(view[got:])):
                got += n
        view = view[:got]
    out = scratch("data", len(view))  # a file never decodes to more bytes than its text
    pid = os.getpid()
    records, pos = [], 0
    while pos < len(view):
        try:
            r = jexo.decode_into(view[pos:], out)
        except jexo.DecodeError as e:
            if e.code == jexo.Code.ERR_NOT_FOUND:
                break
            records.append({"source": source.path, "error": str(e), "pid": pid})
            pos += max(e.offset, 1)
            continue
        pos += r.consumed
        name = safe_name(r.name)
        begin, end = (r.begin, r.end) if r.part else (1, r.decoded)
        if r.part and not (1 <= r.begin <= r.end <= r.size and r.end - r.begin + 1 == r.decoded):
            records.append({"source": source.path, "error": f"part {r.part} of {name}: bytes {r.begin}..{r.end} "
                            f"do not fit its size {r.size}", "pid": pid})
            continue
        fd = os.open(os.path.join(outdir, name + ".partial"), os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            os.pwrite(fd, out[:r.decoded], begin - 1)
        finally:
            os.close(fd)
        records.append({"source": source.path, "name": name, "part": r.part, "size": r.size if r.part else r.decoded,
                        "begin": begin, "end": end, "ok": r.ok, "pid": pid})
    return records


def finish(records, outdir):
    """Renames each complete file in outdir to its name; gives the names
    written and the problems (errors, failed checks, missing bytes)."""
    problems = [f"{r['source']}: {r['error']}" for r in records if "error" in r]
    files, written = defaultdict(list), []
    for r in records:
        if "error" not in r:
            files[r["name"]].append(r)
    for name, parts in sorted(files.items()):
        bad = [p for p in parts if not p["ok"]]
        have, missing = 0, []
        for p in sorted(parts, key=lambda p: p["begin"]):
            if p["begin"] > have + 1:
                missing.append(f"{have + 1}..{p['begin'] - 1}")
            have = max(have, p["end"])
        size = parts[0]["size"]
        if have < size:
            missing.append(f"{have + 1}..{size}")
        partial = os.path.join(outdir, name + ".partial")
        if bad:
            problems.append(f"{name}: a check failed in {', '.join(sorted({p['source'] for p in bad}))}")
        elif missing:
            problems.append(f"{name}: bytes {', '.join(missing)} missing")
        else:
            os.truncate(partial, size)
            os.replace(partial, os.path.join(outdir, name))
            written.append(name)
    return written, problems


def sourcefiles(source):
    """The sourcefiles of a folder, a glob or an fsspec location."""
    if os.path.isdir(source):
        source = os.path.join(source, "**")
    return [f for f in fsspec.open_files(source, "rb") if not f.fs.isdir(f.path)]


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("source")
    ap.add_argument("outdir")
    ap.add_argument("--scheduler", help="the address of a running Dask scheduler")
    ap.add_argument("--workers", type=int, default=2, help="worker processes of the LocalCluster (default 2)")
    ap.add_argument("--threads", type=int, default=1, help="threads per worker process (default 1)")
    ap.add_argument("--serial", action="store_true", help="decode in this process alone, without Dask")
    ap.add_argument("--timing", action="store_true", help="print the seconds of the decode itself, from the "
                    "listing of the sourcefiles to the last rename, the scheduler up")
    args = ap.parse_args(argv)
    os.makedirs(args.outdir, exist_ok=True)
    outdir = os.path.abspath(args.outdir)
    if args.serial:
        start = time.perf_counter()
        files = sourcefiles(args.source)
        records = [r for f in files for r in decode_sourcefile(f, outdir)]
    else:
        import dask.bag as db
        from distributed import Client, LocalCluster

        if args.scheduler:
            client = Client(args.scheduler)
        else:
            cluster = LocalCluster(n_workers=args.workers, threads_per_worker=args.threads, processes=True,
                                   dashboard_address=None)
            client = Client(cluster)
        with client:
            start = time.perf_counter()
            files = sourcefiles(args.source)
            # A few tasks a thread: each task costs the scheduler some milliseconds.
            threads = sum(client.nthreads().values())
            bag = db.from_sequence(files, npartitions=max(1, min(len(files), 4 * threads)))
            records = bag.map(decode_sourcefile, outdir).flatten().compute()
    written, problems = finish(records, outdir)
    if args.timing:
        print(f"decode: {time.perf_counter() - start:.3f} s", file=sys.stderr)
    print(f"{len(files)} sourcefiles, {len(records)} encoded files or parts decoded by "
          f"{len({r['pid'] for r in records})} processes, {len(written)} files written, {len(problems)} problems")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
