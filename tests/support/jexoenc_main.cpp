// jexoenc NAME < bytes > message: wraps standard input as one encoded file.
// jexoenc NAME PARTS < bytes: as PARTS parts, one after another.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include "support/jexo_encoder.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: jexoenc NAME [PARTS] < input > message\n");
    return 2;
  }
  std::string data((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  int parts = argc > 2 ? std::atoi(argv[2]) : 0;
  std::string out;
  if (parts <= 0) {
    out = testenc::EncodeFile(argv[1], data);
  } else {
    int64_t size = static_cast<int64_t>(data.size());
    for (int k = 0; k < parts; ++k) {
      int64_t begin = size * k / parts + 1, end = size * (k + 1) / parts;
      out += testenc::EncodePart(argv[1], data, k + 1, begin, end);
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
