#!/usr/bin/env python3
"""Speed of the jexo module, side by side in one run (never a test):

    python3 bench/python_bench.py [--rounds N] [--dask-gib G] [--no-dask]

with the module installed (the README's line). It builds the static library
with CMake into a temporary directory and a small C loop over jexo_decode
(bench/python_bench_loop.c) against it, loaded with ctypes, so that the
library's own calls are timed in the same process on the same bodies as the
module's. Each figure is the best of N rounds; within a round the contenders
take turns. Bodies are article bodies (the line "." behind them) of random
payload, decoded in article mode, in cache.
"""
import argparse
import base64
import binascii
import ctypes
import os
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from pathlib import Path

import jexo

ROOT = Path(__file__).resolve().parent.parent


def c_loop(tmp):
    """The C loop, built against the library of this tree."""
    build = Path(tmp) / "lib"
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DJEXODEC_TESTS=OFF"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build), "--target", "jexo", "-j", str(os.cpu_count() or 2)], check=True,
                   stdout=subprocess.DEVNULL)
    so = Path(tmp) / "loop.so"
    subprocess.run(["g++", "-O2", "-shared", "-fPIC", "-x", "c", str(ROOT / "bench" / "python_bench_loop.c"), "-x",
                    "none", str(build / "libjexo.a"), "-lstdc++", "-I", str(ROOT / "include"), "-o", str(so)], check=True)
    lib = ctypes.CDLL(str(so))
    lib.decode_loop.restype = ctypes.c_double
    lib.decode_loop.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_uint,
                                ctypes.c_long]
    return lib


def body(payload):
    """An article body: the encoded payload, a leading dot doubled, the line "." behind."""
    text = jexo.encode(payload, "bench.bin")
    return b"".join((b"." + ln if ln.startswith(b".") else ln) + b"\r\n" for ln in text.split(b"\r\n")[:-1]) + b".\r\n"


def best(rounds, contenders):
    """Runs each (name, fn) in turn, rounds times; fn gives seconds per call.
    Gives the best seconds per call of each."""
    times = {name: float("inf") for name, _ in contenders}
    for _ in range(rounds):
        for name, fn in contenders:
            times[name] = min(times[name], fn())
    return times


def py_timer(fn, n):
    def run():
        t = time.perf_counter()
        for _ in range(n):
            fn()
        return (time.perf_counter() - t) / n
    return run


def row(title, text_len, times, base):
    print(f"\n{title}")
    for name, t in times.items():
        ratio = times[base] / t if name != base else 1.0
        print(f"  {name:<34} {text_len / t / 1e9:8.2f} GB/s  {t * 1e6:10.2f} us/call  {ratio:6.3f}x of {base}")


def decode_rows(lib, rounds):
    for article in (True, False):
        for size, n in ((1 << 20, 200), (4096, 100000)):
            payload = os.urandom(size)
            b = body(payload) if article else jexo.encode(payload, "bench.bin")
            out = bytearray(len(b))
            cout = (ctypes.c_char * len(b)).from_buffer(out)

            def c_call():
                t = lib.decode_loop(b, len(b), ctypes.addressof(cout), len(b), int(article), n)
                assert t >= 0
                return t / n
            times = best(rounds, [
                ("jexo_decode from C", c_call),
                ("jexo.decode", py_timer(lambda: jexo.decode(b, article=article), n)),
                ("jexo.decode_into", py_timer(lambda: jexo.decode_into(b, out, article=article), n)),
            ])
            what = "article bodies, article mode" if article else "encoded files, plain text"
            row(f"{size} B payload: {len(b)} B {what} (GB/s of encoded text)", len(b), times, "jexo_decode from C")
            del cout


def base64_row(rounds):
    payload = os.urandom(1 << 20)
    b, plain = body(payload), jexo.encode(payload, "bench.bin")
    b64 = base64.encodebytes(payload)  # MIME lines of 76 characters
    assert binascii.a2b_base64(b64) == payload and jexo.decode(b, article=True).data == payload
    times = best(rounds, [
        ("binascii.a2b_base64", py_timer(lambda: binascii.a2b_base64(b64), 100)),
        ("jexo.decode, article mode", py_timer(lambda: jexo.decode(b, article=True), 100)),
        ("jexo.decode, plain text", py_timer(lambda: jexo.decode(plain), 100)),
    ])
    print("\n1 MiB payload: jexo.decode / binascii.a2b_base64 on the same payload base64-encoded (payload GB/s)")
    for name, t in times.items():
        print(f"  {name:<34} {len(payload) / t / 1e9:8.2f} GB/s  {times['binascii.a2b_base64'] / t:6.3f}x")


def threads_row(lib, rounds, article, threads=8):
    """Throughput of k threads at once, each decoding its own body; the same
    with the C loop (ctypes lets the GIL go), the machine's own scaling."""
    payloads = [os.urandom(1 << 20) for _ in range(threads)]
    bodies = [body(p) if article else jexo.encode(p, "bench.bin") for p in payloads]
    outs = [bytearray(len(b)) for b in bodies]
    couts = [(ctypes.c_char * len(o)).from_buffer(o) for o in outs]
    n = 100

    def py_work(i):
        for _ in range(n):
            jexo.decode(bodies[i], article=article)

    def c_work(i):
        assert lib.decode_loop(bodies[i], len(bodies[i]), ctypes.addressof(couts[i]), len(outs[i]), int(article),
                               n) >= 0

    def run(k, work):
        def go():
            start = threading.Barrier(k + 1)

            def thread(i):
                start.wait()
                work(i)
            ts = [threading.Thread(target=thread, args=(i,)) for i in range(k)]
            for t in ts:
                t.start()
            start.wait()
            t0 = time.perf_counter()
            for t in ts:
                t.join()
            return (time.perf_counter() - t0) / (n * k)  # seconds per body, all threads together
        return go
    times = best(rounds, [("jexo.decode, 1 thread", run(1, py_work)),
                          (f"jexo.decode, {threads} threads", run(threads, py_work)),
                          ("jexo_decode from C, 1 thread", run(1, c_work)),
                          (f"jexo_decode from C, {threads} threads", run(threads, c_work))])
    print(f"\n1 MiB payloads, {'article mode' if article else 'plain text'}, {threads} threads at once / one "
          f"thread, throughput ({os.cpu_count()} CPUs)")
    for name, t in times.items():
        one = times[name.split(",")[0] + ", 1 thread"]
        print(f"  {name:<34} {len(bodies[0]) / t / 1e9:8.2f} GB/s  {one / t:6.3f}x")
    del couts


def crc_row(rounds):
    data = os.urandom(1 << 20)
    times = best(rounds, [
        ("zlib.crc32", py_timer(lambda: zlib.crc32(data), 200)),
        ("jexo.crc32", py_timer(lambda: jexo.crc32(data), 200)),
    ])
    print("\n1 MiB in cache: jexo.crc32 / zlib.crc32")
    for name, t in times.items():
        print(f"  {name:<34} {len(data) / t / 1e9:8.2f} GB/s  {times['zlib.crc32'] / t:6.3f}x")


def dask_row(gib, rounds, where=None):
    with tempfile.TemporaryDirectory(dir=where) as tmp:
        src = Path(tmp) / "src"
        src.mkdir()
        whole = os.urandom(64 << 20)  # one file in 64 parts of 1 MiB beside files in one part
        total, k = 0, 0
        for i in range(64):
            b = i << 20
            (src / f"part{i:03}.txt").write_bytes(
                jexo.encode(whole[b:b + (1 << 20)], "whole.bin", part=i + 1, begin=b + 1, end=b + (1 << 20),
                            size=len(whole)))
            total += 1 << 20
        while total < gib << 30:
            (src / f"post{k:05}.txt").write_bytes(b"".join(jexo.encode(os.urandom(1 << 20), f"f{k}-{j}.bin")
                                                          for j in range(4)))
            total, k = total + (4 << 20), k + 1
        size = sum(p.stat().st_size for p in src.iterdir())
        example = str(ROOT / "examples" / "dask_decode.py")
        phases = {}

        def run(name, *args):
            def go():
                out = Path(tmp) / "out"
                subprocess.run(["rm", "-rf", str(out)], check=True)
                t = time.perf_counter()
                done = subprocess.run([sys.executable, example, str(src), str(out), "--timing", *args], check=True,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                whole = time.perf_counter() - t
                phase = float(done.stderr.rsplit("decode: ", 1)[1].split()[0])
                phases[name] = min(phases.get(name, phase), phase)
                return whole
            return (name, go)
        from distributed import LocalCluster
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
            times = best(rounds, [run("one process (--serial)", "--serial"),
                                  run("Dask, 2 local workers", "--workers", "2"),
                                  run("Dask, 2 workers running", "--scheduler", cluster.scheduler_address)])
        print(f"\nexamples/dask_decode.py over {size / (1 << 30):.2f} GiB of posts in {where or 'the temporary folder'} "
              "('local workers': the script starts its LocalCluster, 'running': it joins one already up)")
        base = "one process (--serial)"
        for name, t in times.items():
            print(f"  {name:<26} whole run {t:6.2f} s {times[base] / t:6.3f}x   the decode, scheduler up "
                  f"{phases[name]:6.2f} s {size / phases[name] / 1e9:5.2f} GB/s {phases[base] / phases[name]:6.3f}x")


def main():
    ap = argparse.ArgumentParser(description="Speed of the jexo module, side by side.")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--dask-gib", type=int, default=1)
    ap.add_argument("--no-dask", action="store_true")
    ap.add_argument("--dask-dir", help="where the Dask row's posts and output go (default: the temporary directory; "
                    "/dev/shm keeps the disk's writeback out of the figures)")
    args = ap.parse_args()
    print(f"jexo {jexo.__version__} from {jexo.__file__}, Python {sys.version.split()[0]}, {os.cpu_count()} CPUs")
    with tempfile.TemporaryDirectory() as tmp:
        lib = c_loop(tmp)
        decode_rows(lib, args.rounds)
        base64_row(args.rounds)
        threads_row(lib, args.rounds, True)
        threads_row(lib, args.rounds, False)
    crc_row(args.rounds)
    if not args.no_dask:
        dask_row(args.dask_gib, min(args.rounds, 3), args.dask_dir)


if __name__ == "__main__":
    main()
