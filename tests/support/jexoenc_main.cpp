// A small encoder on the command line, for examples and benchmark input:
//
//   jexoenc NAME < bytes > message            one encoded file
//   jexoenc NAME PARTS < bytes > message      PARTS parts, one after another
//   jexoenc -f BYTES NAME [PARTS] < bytes > message
//                                             one encoded file per BYTES bytes of
//                                             input, named NAME.00001, NAME.00002, ...;
//                                             with PARTS, each in that many parts,
//                                             one after another, named NAME00001.BIN, ...
//                                             (a file in parts is gathered by the name
//                                             before its last dot)
//   jexoenc -p BYTES [-e] [-o PREFIX] NAME < bytes
//                                             parts of BYTES bytes (the last one
//                                             shorter); -e: the even-numbered parts
//                                             first, then the odd; -o: each part in a
//                                             message of its own, PREFIX00001.txt, ...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "support/jexo_encoder.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: jexoenc NAME [PARTS] < input > message\n"
               "       jexoenc -f BYTES NAME [PARTS] < input > message\n"
               "       jexoenc -p BYTES [-e] [-o PREFIX] NAME < input [> message]\n");
  return 2;
}

bool Put(std::FILE* f, const std::string& s) { return std::fwrite(s.data(), 1, s.size(), f) == s.size(); }

bool WriteFileWhole(const std::string& path, const std::string& s) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = Put(f, s);
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  long files_of = 0, parts_of = 0;
  bool even_first = false;
  const char* prefix = nullptr;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
    if (std::strcmp(argv[i], "-e") == 0) {
      even_first = true;
    } else if (i + 1 < argc && std::strcmp(argv[i], "-f") == 0) {
      files_of = std::atol(argv[++i]);
    } else if (i + 1 < argc && std::strcmp(argv[i], "-p") == 0) {
      parts_of = std::atol(argv[++i]);
    } else if (i + 1 < argc && std::strcmp(argv[i], "-o") == 0) {
      prefix = argv[++i];
    } else {
      return Usage();
    }
  }
  if (i >= argc || (files_of < 0 || parts_of < 0) || (files_of && parts_of)) return Usage();
  const std::string name = argv[i];
  std::string data((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const int64_t size = static_cast<int64_t>(data.size());

  if (files_of > 0) {
    const int parts_each = i + 1 < argc ? std::atoi(argv[i + 1]) : 0;
    for (int64_t at = 0, k = 1; at < size; at += files_of, ++k) {
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, ".%05ld", static_cast<long>(k));
      std::string_view piece = std::string_view(data).substr(static_cast<size_t>(at), static_cast<size_t>(files_of));
      if (parts_each <= 0) {
        if (!Put(stdout, testenc::EncodeFile(name + suffix, piece))) return 1;
        continue;
      }
      const int64_t n = static_cast<int64_t>(piece.size());
      const std::string part_name = name + (suffix + 1) + ".bin";
      for (int p = 0; p < parts_each; ++p) {
        std::string part = testenc::EncodePart(part_name, piece, p + 1, n * p / parts_each + 1,
                                               n * (p + 1) / parts_each, 128, testenc::BitwiseCrc32(piece));
        if (!Put(stdout, part)) return 1;
      }
    }
    return 0;
  }

  // Parts as 1-based inclusive ranges, in the order they are written.
  std::vector<std::pair<int64_t, int64_t>> parts;
  if (parts_of > 0) {
    for (int64_t begin = 1; begin <= size; begin += parts_of)
      parts.emplace_back(begin, begin + parts_of - 1 < size ? begin + parts_of - 1 : size);
  } else if (i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
    int n = std::atoi(argv[i + 1]);
    for (int k = 0; k < n; ++k) parts.emplace_back(size * k / n + 1, size * (k + 1) / n);
  } else {
    return Put(stdout, testenc::EncodeFile(name, data)) ? 0 : 1;
  }
  std::vector<size_t> order;
  for (int pass = even_first ? 0 : 1; pass < 2; ++pass) {
    for (size_t k = 0; k < parts.size(); ++k) {
      bool even = (k + 1) % 2 == 0;
      if (!even_first || even == (pass == 0)) order.push_back(k);
    }
  }
  const int64_t whole_crc = testenc::BitwiseCrc32(data);
  for (size_t k : order) {
    std::string part =
        testenc::EncodePart(name, data, static_cast<int>(k + 1), parts[k].first, parts[k].second, 128, whole_crc);
    if (prefix) {
      char suffix[24];
      std::snprintf(suffix, sizeof suffix, "%05zu.txt", k + 1);
      if (!WriteFileWhole(prefix + std::string(suffix), part)) return 1;
    } else if (!Put(stdout, part)) {
      return 1;
    }
  }
  return 0;
}
