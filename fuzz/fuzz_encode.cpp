// Differential fuzz target for the encoder. The first two input bytes give
// the line length (1 to 8190), the next two the sizes of the pieces and of
// the output room for the streaming form; the rest is the data. Every
// data-line variant must write the bytewise reference's text; the streaming
// encoder must write jexo_encode's bytes; and the data lines, taken apart in
// the decoder's reads of at most 4096 characters, must decode to the data
// with no read that ends in an escape or begins with two dots.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decode/data_line.h"
#include "encode/data_lines.h"
#include "fuzz_support.h"
#include "jexo.h"

namespace {

std::string Lines(const KernelVariant<EncodeDataFn>& v, const unsigned char* in, size_t n, uint32_t line) {
  DataLines s{line, 0, n};
  std::string out(n * kEncodeMaxPerByte + 1, '\0');
  size_t written;
  FUZZ_CHECK(v.fn(&s, in, n, reinterpret_cast<unsigned char*>(out.data()), out.size(), &written) == n);
  out.resize(written);
  return out;
}

// The bytes of data lines as the decoder reads them.
std::string Decode(const std::string& lines) {
  std::string bytes;
  for (size_t at = 0; at < lines.size();) {
    const size_t end = lines.find("\r\n", at) + 2;
    for (size_t r = at; r < end; r += kEncodeRead) {
      std::string read = lines.substr(r, std::min<size_t>(kEncodeRead, end - r));
      if (read.back() == '\n') read.pop_back();
      if (!read.empty() && read.back() == '\r') read.pop_back();
      FUZZ_CHECK(read.find_first_of(std::string("\0\r\n", 3)) == std::string::npos);
      FUZZ_CHECK(read.compare(0, 2, "..") != 0);
      std::string out(read.size(), '\0');
      bool dangling;
      const size_t n = DecodeDataLineScalar(reinterpret_cast<const unsigned char*>(read.data()), read.size(),
                                            reinterpret_cast<unsigned char*>(out.data()), &dangling);
      FUZZ_CHECK(!dangling);
      bytes.append(out, 0, n);
    }
    at = end;
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t line = 1 + (data[0] | data[1] << 8) % 8190;
  const size_t piece = 1 + data[2] % 64 * 37, room = 1 + data[3] % 64 * 29;
  const unsigned char* in = data + 4;
  const size_t n = size - 4;

  const auto variants = SupportedVariants(EncodeDataVariants());
  const std::string ref = Lines(variants.back(), in, n, line);
  for (const auto& v : variants) {
    if (Lines(v, in, n, line) != ref) fuzz::DisagreeAndAbort(std::string("encoder variant ") + v.name, data, size);
  }
  FUZZ_CHECK(Decode(ref) == std::string(reinterpret_cast<const char*>(in), n));

  jexo_encode_options o{};
  o.name = "f";
  o.name_len = 1;
  o.line = static_cast<int32_t>(line);
  o.size = static_cast<int64_t>(n);
  std::vector<unsigned char> whole(jexo_encode_bound(&o, n));
  size_t whole_len;
  FUZZ_CHECK(jexo_encode(in, n, whole.data(), whole.size(), &o, &whole_len) == JEXO_OK);
  jexo_encoder* e = jexo_encoder_new();
  FUZZ_CHECK(e && jexo_encoder_reset(e, &o) == JEXO_OK);
  std::vector<unsigned char> streamed, out(room);
  for (size_t at = 0;;) {
    const size_t give = std::min(piece, n - at);
    size_t used, written;
    const jexo_result r =
        jexo_encode_stream(e, in + at, give, &used, out.data(), room, &written, at + give == n ? JEXO_FINISH : 0);
    streamed.insert(streamed.end(), out.begin(), out.begin() + static_cast<long>(written));
    at += used;
    FUZZ_CHECK(r == JEXO_FINISHED || r == JEXO_NEED_INPUT || r == JEXO_NEED_OUTPUT);
    if (r == JEXO_FINISHED) break;
  }
  jexo_encoder_free(e);
  FUZZ_CHECK(streamed == std::vector<unsigned char>(whole.begin(), whole.begin() + static_cast<long>(whole_len)));
  return 0;
}
