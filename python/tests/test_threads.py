"""Eight threads decode at once (the GIL is released while the library
works), each its own posts and one shared Decoder guarded against two
threads at a time."""
import random
import threading
import zlib
from concurrent.futures import ThreadPoolExecutor


import jexo
from posts import post


def test_eight_threads_decode_their_own_posts():
    rng = random.Random(5)
    posts = [rng.randbytes(rng.choice([3000, 70000, 300000])) for _ in range(64)]
    texts = [post(p, name=f"f{i}") for i, p in enumerate(posts)]
    start = threading.Barrier(8)

    def work(k):
        start.wait()
        seen = []
        for _ in range(4):
            for i in range(k, len(texts), 8):
                r = jexo.decode(texts[i])
                d = jexo.Decoder()
                out, _ = d.feed(texts[i])
                seen.append((i, r.name, r.data == posts[i] == out, r.crc == zlib.crc32(posts[i]), r.ok,
                             jexo.crc32(posts[i]) == r.crc))
        return seen

    with ThreadPoolExecutor(8) as pool:
        results = [x for part in pool.map(work, range(8)) for x in part]
    assert len(results) == 4 * len(texts)
    assert all(r == (i, f"f{i}", True, True, True, True) for r in results for i in [r[0]])


def test_one_decoder_on_two_threads_at_once_raises():
    d = jexo.Decoder()
    text = post(random.Random(6).randbytes(8 << 20))
    errors, done = [], threading.Event()

    def feed_on(chunk):
        while not done.is_set():
            try:
                d.feed(chunk)
            except RuntimeError as e:
                errors.append(e)
                done.set()

    threads = [threading.Thread(target=feed_on, args=(c,), daemon=True) for c in (text, b"x")]
    for t in threads:
        t.start()
    done.wait(30)
    done.set()
    for t in threads:
        t.join()
    # A feed that overlapped another raised, and the decoder still works.
    assert errors and "another thread" in str(errors[0])
    d.reset()
    assert d.feed(text)[0] == jexo.decode(text).data
