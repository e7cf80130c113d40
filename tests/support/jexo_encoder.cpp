#include "support/jexo_encoder.h"

#include <cstdio>
#include <random>

namespace testenc {

uint32_t BitwiseCrc32(std::string_view data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

std::string Hex8(uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

std::string EncodeDataLines(std::string_view data, int line_length, std::string_view eol) {
  std::string out;
  size_t col = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(static_cast<unsigned char>(data[i]) + 42);
    bool critical = c == 0x00 || c == '\n' || c == '\r' || c == '=' || (col == 0 && c == '.');
    if (critical) {
      out += '=';
      out += static_cast<char>(static_cast<unsigned char>(c + 64));
      col += 2;
    } else {
      out += static_cast<char>(c);
      col += 1;
    }
    if (col >= static_cast<size_t>(line_length) || i + 1 == data.size()) {
      out += eol;
      col = 0;
    }
  }
  return out;
}

std::string EncodeFile(std::string_view name, std::string_view data, int line_length, std::string_view eol) {
  std::string out = "=jbegin line=" + std::to_string(line_length) + " size=" + std::to_string(data.size()) +
                    " name=" + std::string(name) + std::string(eol);
  out += EncodeDataLines(data, line_length, eol);
  out += "=jend size=" + std::to_string(data.size()) + " crc32=" + Hex8(BitwiseCrc32(data)) + std::string(eol);
  return out;
}

std::string EncodePart(std::string_view name, std::string_view whole, int part, int64_t begin, int64_t end,
                       int line_length) {
  std::string_view bytes = whole.substr(static_cast<size_t>(begin - 1), static_cast<size_t>(end - begin + 1));
  std::string out = "=jbegin part=" + std::to_string(part) + " line=" + std::to_string(line_length) +
                    " size=" + std::to_string(whole.size()) + " name=" + std::string(name) + "\r\n";
  out += "=jpart begin=" + std::to_string(begin) + " end=" + std::to_string(end) + "\r\n";
  out += EncodeDataLines(bytes, line_length, "\r\n");
  out += "=jend size=" + std::to_string(bytes.size()) + " part=" + std::to_string(part) +
         " pcrc32=" + Hex8(BitwiseCrc32(bytes)) + " crc32=" + Hex8(BitwiseCrc32(whole)) + "\r\n";
  return out;
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

}  // namespace testenc
