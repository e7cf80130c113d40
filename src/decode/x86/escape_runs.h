// Which escape characters of a vector step escape, from the bit mask of
// them: the piece that every vector decoder of data lines shares.
#pragma once
#include <cstdint>

namespace escape_runs {

constexpr uint64_t kEvenBits = 0x5555555555555555ull;
constexpr uint64_t kOddBits = ~kEvenBits;

// Of the escape characters in `eq` (bit j for character j of the step, 32 or
// 64 of them), those that escape: in a run of them the first escapes, the
// second is data, the third escapes again... `behind` is 1 when character 0
// stands behind an escape of the step before (it is then data even if it is
// a '=').
inline uint64_t EscapingOnes(uint64_t eq, uint64_t behind) {
  const uint64_t e = eq & ~behind;
  const uint64_t starts = e & ~(e << 1);
  // Adding each run's first bit clears the run (the carry runs through it;
  // out of bit 63 it does no harm, and a step of 32 has room above it), so
  // this keeps the runs that start at an even position.
  const uint64_t even_runs = e & ~(e + (starts & kEvenBits));
  const uint64_t odd_runs = e & ~even_runs;
  // Data inside a run: odd offsets from its start.
  const uint64_t data_in_runs = (even_runs & kOddBits) | (odd_runs & kEvenBits);
  return e & ~data_in_runs;
}

}  // namespace escape_runs
