// Differential fuzz target of the line reader: the view that ReadRaw hands
// out, the decoder's read with its cut length (ReadCutInline) and the copy
// that ReadLine makes, mixed on one reader as the scan and the decoder share
// one, against the model of the format's line reads.
// Bytes 0-2 give a count of filler bytes put in front of the fuzzed text, so
// that it meets the reader's block end anywhere; byte 3 seeds the choice of
// read limits. A disagreement aborts with a hex dump of the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/read_line.h"
#include "fuzz_support.h"
#include "platform/file.h"
#include "support/line_model.h"

namespace {

[[noreturn]] void Disagree(const char* what, const uint8_t* data, size_t size, size_t read) {
  std::fprintf(stderr, "fuzz_read_line: %s at read %zu; input of %zu bytes:\n", what, read, size);
  for (size_t i = 0; i < size; ++i) std::fprintf(stderr, "%02x%s", data[i], i % 32 == 31 ? "\n" : " ");
  std::fprintf(stderr, "\n");
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnterScratchDir();
  const char* path = "in.txt";
  if (size < 4) return 0;
  const size_t pad = data[0] | data[1] << 8 | (data[2] & 3u) << 16;
  std::string content;
  for (size_t i = 0; i < pad; ++i) content += i % 97 == 96 ? '\n' : 'x';
  content.append(reinterpret_cast<const char*>(data + 4), size - 4);
  fuzz::WriteFile(path, content);

  FileHandle f(FileOpen(path, "rb"));
  if (!f) std::abort();
  LineReader r;
  LineReaderInit(&r, f.get());
  model::Lines m{content};
  std::minstd_rand gen(data[3]);
  std::vector<char> out(kLineReaderMaxRead + 1);
  for (size_t reads = 0;; ++reads) {
    const size_t kLimits[] = {999, 4096, kLineReaderMaxRead, 1 + gen() % kLineReaderMaxRead};
    const size_t limit = kLimits[gen() % 4];
    std::string_view want;
    const bool more = model::NextRead(&m, limit, &want);
    const auto how = gen() % 3;
    if (how == 0) {
      const char* text;
      long got = ReadRaw(&r, limit, &text);
      if ((got >= 0) != more) Disagree("ReadRaw: end of input", data, size, reads);
      if (!more) break;
      if (std::string_view(text, static_cast<size_t>(got)) != want) Disagree("ReadRaw: read", data, size, reads);
      if (CutLength(text, static_cast<size_t>(got)) != model::Cut(want).size())
        Disagree("CutLength", data, size, reads);
    } else if (how == 1) {
      const char* text;
      size_t cut = 0;
      long got = ReadCutInline(&r, limit, &text, &cut);
      if ((got >= 0) != more) Disagree("ReadCutInline: end of input", data, size, reads);
      if (!more) break;
      if (std::string_view(text, static_cast<size_t>(got)) != want)
        Disagree("ReadCutInline: read", data, size, reads);
      if (cut != model::Cut(want).size()) Disagree("ReadCutInline: cut", data, size, reads);
    } else {
      int got = ReadLine(&r, out.data(), static_cast<int>(limit + 1));
      if ((got >= 0) != more) Disagree("ReadLine: end of input", data, size, reads);
      if (!more) break;
      if (std::string_view(out.data(), static_cast<size_t>(got)) != model::Cut(want))
        Disagree("ReadLine: text", data, size, reads);
    }
  }
  return 0;
}
