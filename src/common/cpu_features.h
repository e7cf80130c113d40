// The CPU's instruction-set features, read once, and the tables of kernel
// variants that are chosen by them.
//
// Every kernel with vector variants keeps a table of rows {name, features
// needed, function}, best first, the portable function last and needing
// nothing. A first-call function pointer picks the first row the CPU can run
// and keeps it, so nothing has to be set up before the first call, on any
// thread; tests and benchmarks walk the same table. The detection itself is per instruction
// set, in x86/cpu_features.cpp.
#pragma once
#include <atomic>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

// Feature bits. SSE2 is part of x86-64 and always present there.
enum : uint32_t {
  kCpuSse2 = 1u << 0,
  kCpuSse41 = 1u << 1,
  kCpuPclmulqdq = 1u << 2,
  kCpuAvx = 1u << 3,
  kCpuAvx2 = 1u << 4,
  kCpuVpclmulqdq = 1u << 5,  // carry-less multiplication on 256-bit registers
  kCpuBmi2 = 1u << 6,
  kCpuPopcnt = 1u << 7,
  kCpuBmi1 = 1u << 8,
  kCpuAvx512f = 1u << 9,   // 512-bit registers and the opmask registers
  kCpuAvx512vl = 1u << 10,  // the AVX-512 instructions on 128- and 256-bit registers too
  kCpuAvx512bw = 1u << 11,  // byte and word elements in the 512-bit registers
  kCpuAvx512vbmi2 = 1u << 12,  // byte compress and expand among them
};

struct CpuFeatureName {
  const char* name;
  uint32_t bit;
};

// Every feature bit with its lower-case name ("sse4.1", "pclmulqdq", ...).
std::span<const CpuFeatureName> CpuFeatureNames();

// The features of this CPU that the operating system also supports (the
// vector registers are saved on a task switch), detected on the first call.
// In a build with JEXODEC_TEST_HOOKS the environment variable
// JEXODEC_DISABLE_CPU_FEATURES removes features from it: a comma-separated
// list of names, or "all" for every feature.
uint32_t CpuFeatures();

// True when the CPU has every feature in `needed`.
inline bool CpuHas(uint32_t needed) { return (CpuFeatures() & needed) == needed; }

#ifdef JEXODEC_TEST_HOOKS
// Test builds only, so that the library never prints or aborts:
// `detected` without the features named in `list` (as for the environment
// variable above). An unknown name is a fault of the test set-up: it is
// printed to standard error and the process aborts.
uint32_t WithoutCpuFeatures(uint32_t detected, const char* list);
#endif

// The features of this CPU that the operating system supports too, as the
// CPU and the OS report them (0 where the program knows no instruction set).
uint32_t DetectCpuFeatures();

// One row of a kernel's table of variants.
template <typename Fn>
struct KernelVariant {
  const char* name;
  uint32_t needs;  // feature bits
  Fn fn;
};

// The first row the CPU can run. Every table ends in a row that needs nothing.
template <typename Fn>
Fn BestVariant(std::span<const KernelVariant<Fn>> table) {
  for (const auto& v : table) {
    if (CpuHas(v.needs)) return v.fn;
  }
  return table.back().fn;
}

// The rows the CPU can run, in table order.
template <typename Fn>
std::vector<KernelVariant<Fn>> SupportedVariants(std::span<const KernelVariant<Fn>> table) {
  std::vector<KernelVariant<Fn>> rows;
  for (const auto& v : table) {
    if (CpuHas(v.needs)) rows.push_back(v);
  }
  return rows;
}

template <typename Fn>
struct DispatchedKernel;

// A kernel's function pointer in use, called like the function itself. It
// starts at the kernel's first-call function, which picks the best row and
// stores it. Threads may make their first calls at once: the pointer is an
// atomic, loaded and stored relaxed, since every thread stores the same row
// and the code it points to never changes; a relaxed load is a plain load,
// so the hot loops pay nothing for it.
template <typename R, typename... Args>
struct DispatchedKernel<R (*)(Args...)> {
  using Fn = R (*)(Args...);
  std::atomic<Fn> fn;

  R operator()(Args... args) const { return fn.load(std::memory_order_relaxed)(args...); }
  Fn Get() const { return fn.load(std::memory_order_relaxed); }

  // Sets *slot to the best row of `table` and forwards the call to it.
  template <DispatchedKernel* slot, const auto& table>
  static R FirstCall(Args... args) {
    const Fn best = BestVariant(std::span<const KernelVariant<Fn>>(table));
    slot->fn.store(best, std::memory_order_relaxed);
    return best(args...);
  }
};

// The first value of a kernel's pointer `*slot`: on the first call it
// becomes the best row of `table`, which then takes that call and every
// later one.
//   constinit DispatchedKernel<ScanLineFn> g_scan_line{kFirstCall<&g_scan_line, kScanLineVariants>};
template <auto* slot, const auto& table>
inline constexpr auto kFirstCall = std::remove_pointer_t<decltype(slot)>::template FirstCall<slot, table>;
