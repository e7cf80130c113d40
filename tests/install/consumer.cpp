// The C checks of consumer.c built as C++, and what a C++ user relies on:
// the header's types are plain C types, usable as values.
#define JEXO_CONSUMER_NO_MAIN
#include "consumer.c"

#include <type_traits>

static_assert(std::is_trivially_copyable<jexo_header>::value, "jexo_header is a plain C struct");
static_assert(std::is_standard_layout<jexo_header>::value, "jexo_header is a plain C struct");
static_assert(std::is_same<decltype(&jexo_crc32), uint32_t (*)(uint32_t, const void*, size_t)>::value,
              "jexo_crc32 has C linkage and the documented type");

int main() {
  jexo_header header{};
  EXPECT(header.name == nullptr && header.size_check == JEXO_CHECK_NONE);
  return run_checks();
}
