/* The C side of bench/python_bench.py: jexo_decode called in a loop from C
 * on the bodies the script gives, so that the module's calls and the
 * library's are timed side by side in one process. */
#include <stddef.h>
#include <time.h>

#include "jexo.h"

/* Decodes body n times into out and gives the seconds taken; -1 when a
 * decode does not succeed. */
double decode_loop(const void *body, size_t len, void *out, size_t out_len, unsigned flags, long n) {
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (long i = 0; i < n; i++) {
    jexo_header h;
    size_t in_used, out_used;
    if (jexo_decode(body, len, out, out_len, flags, &h, &in_used, &out_used) != JEXO_OK) return -1;
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  return (double)(t1.tv_sec - t0.tv_sec) + 1e-9 * (double)(t1.tv_nsec - t0.tv_nsec);
}
