// Fuzz target: Jexodecode with its end-line checks, over a sourcefile held in
// memory, into a DesFile in the scratch directory.
//
// Input: a flag byte (bit 0 debug switch, bit 1 the part path, bit 2 a
// negative part number, bit 3 a FileSize near the top of its range), two
// bytes of FileSize, one byte of LineLength, then the lines behind the
// trigger line. The single-part path writes DECODE.TMP; the part path writes
// into an assembly file of FileSize bytes (at most 64 KiB) of 0xFF.
//
// Beside the result codes and counters, the decode is checked against a
// model made of the line reader and the reference data-line decoder: after
// result 0, exactly the model's bytes are in the DesFile (for a part: at its
// place, and only when its checks passed), and the source stands behind the
// end line.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "common/read_line.h"
#include "common/run_state.h"
#include "decode/data_line.h"
#include "decode/jexodecode.h"
#include "fuzz_support.h"
#include "platform/file.h"

namespace {

constexpr size_t kHeader = 4;
constexpr int64_t kMaxAssembly = 64 * 1024;

// The source as an in-memory file, opened through the platform layer.
struct MemorySource {
  int fd = -1;
  std::string path;
  explicit MemorySource(std::string_view bytes) {
    fd = ::memfd_create("jexodec-fuzz-source", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  ~MemorySource() { ::close(fd); }
};

// One read, or nothing at the end of the source.
using Read = std::optional<std::string>;

struct Model {
  std::string bytes;  // what the data lines decode to, up to the end line
  bool reached_end = false;
  Read next_line;     // the read behind the end line
};

Read NextRead(LineReader* r) {
  static char line[kDecoderLineBuffer];
  int len = ReadLine(r, line, kDecoderLineBuffer);
  if (len < 0) return std::nullopt;
  return std::string(line, static_cast<size_t>(len));
}

// Reads the source as the decoder must: the part line first on the part
// path, then data lines up to the end line.
Model Expect(const std::string& path, bool part) {
  Model m;
  FileHandle f(FileOpen(path.c_str(), "rb"));
  FUZZ_CHECK(f);
  LineReader r;
  LineReaderInit(&r, f.get());
  if (!part || NextRead(&r)) {
    for (;;) {
      const Read read = NextRead(&r);
      if (!read || read->rfind("=jbegin ", 0) == 0) break;
      const std::string& line = *read;
      if (line.rfind("=jend ", 0) == 0) {
        m.reached_end = true;
        m.next_line = NextRead(&r);
        break;
      }
      std::string out(line.size(), '\0');
      bool dangling = false;
      size_t n = DecodeDataLineScalar(reinterpret_cast<const unsigned char*>(line.data()), line.size(),
                                      reinterpret_cast<unsigned char*>(out.data()), &dangling);
      m.bytes.append(out, 0, n);
      if (dangling) break;
    }
  }
  return m;
}

std::string ReadAt(int fd, int64_t offset, size_t n) {
  std::string out(n, '\0');
  ssize_t got = ::pread(fd, out.data(), n, static_cast<off_t>(offset));
  FUZZ_CHECK(got >= 0);
  out.resize(static_cast<size_t>(got));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnterScratchDir();
  if (size < kHeader) return 0;
  const uint8_t flags = data[0];
  const bool part = flags & 2;
  using Size = decltype(RunState::FileSize);
  Size file_size = data[1] | (data[2] << 8);
  if (flags & 8) file_size = std::numeric_limits<Size>::max() - file_size;
  const int32_t line_length = data[3];
  const int32_t part_number = !part ? 0 : (flags & 4) ? -1 : 1;
  const std::string_view text(reinterpret_cast<const char*>(data + kHeader), size - kHeader);
  MemorySource source(text);

  // The assembly file of a part: FileSize bytes of 0xFF, capped.
  const int64_t assembly_length = part ? (file_size < kMaxAssembly ? file_size : kMaxAssembly) : 0;
  const char* des_name = part ? "F.TMP" : "DECODE.TMP";
  fuzz::WriteFile(des_name, std::string(static_cast<size_t>(assembly_length), '\xFF'));

  FileHandle src(FileOpen(source.path.c_str(), "rb"));
  FileHandle des(FileOpen(des_name, "r+b"));
  FUZZ_CHECK(src && des);
  LineReader reader;
  LineReaderInit(&reader, src.get());
  RunState run;
  run.DebugMode = flags & 1;
  DecodeResult decode;
  const int result = Jexodecode(run, des.get(), &reader, line_length, file_size, part_number, &decode);
  std::fflush(stdout);
  const Read after = NextRead(&reader);
  src.reset();
  FUZZ_CHECK(FileClose(des.release()) == 0);

  // Result codes and what each counts.
  if (part) {
    FUZZ_CHECK(result == 0 || result == 1 || result == 2 || result == 6 || result == 11 || result == 12);
  } else {
    FUZZ_CHECK(result == 0 || result == 1 || result == 2 || result == 3);
    FUZZ_CHECK(result != 3);  // writes to the scratch directory do not fail
  }
  FUZZ_CHECK(run.CorruptPartCount == (result == 6 ? 1 : 0));
  if (result == 0) {
    FUZZ_CHECK(run.ErrorCount == run.ErrorFileCount && run.ErrorCount <= 1);
  } else {
    FUZZ_CHECK(run.ErrorFileCount == 0);
    FUZZ_CHECK(run.ErrorCount == 1 || (result == 2 && run.ErrorCount == 0));
  }

  const Model model = Expect(source.path, part);
  FUZZ_CHECK(model.bytes.size() <= text.size());
  const int fd = ::open(des_name, O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  struct stat st;
  FUZZ_CHECK(::fstat(fd, &st) == 0);
  const int64_t des_length = st.st_size;

  if (!part) {
    // Never more bytes than characters; after 0 exactly the model's bytes,
    // and the source stands behind the end line.
    FUZZ_CHECK(des_length <= static_cast<int64_t>(text.size()));
    const std::string written = ReadAt(fd, 0, static_cast<size_t>(des_length));
    FUZZ_CHECK(model.bytes.compare(0, written.size(), written) == 0);
    if (result == 0) {
      FUZZ_CHECK(model.reached_end && written == model.bytes && after == model.next_line);
      FUZZ_CHECK(run.ErrorCount == 1 || file_size == des_length);
    }
  } else {
    // A range not read stays out of the result.
    const int64_t begin = decode.part_begin_read ? decode.part_begin : -7;
    const int64_t end = decode.part_end_read ? decode.part_end : -7;
    const bool written = result == 0 && run.ErrorFileCount == 0;
    const int64_t n = static_cast<int64_t>(model.bytes.size());
    // Positioning or writing fails only before the first byte of the file or
    // past its size (nothing is then written), or beyond what the file system
    // can hold.
    // An empty range that ends within the file lies in no byte outside it.
    const bool empty = end == begin - 1 && end <= file_size;
    const bool outside = !empty && (end > file_size || begin > file_size);
    const bool refused_far = result == 12 && begin >= 1 && !outside;
    if (result == 12) FUZZ_CHECK(begin < 1 || outside || begin - 1 > (int64_t{1} << 40) - n);
    // A part that is written lies inside the file.
    if (result == 0 && written) FUZZ_CHECK(!outside);
    if (result == 0) {
      FUZZ_CHECK(model.reached_end && after == model.next_line);
      // The length check follows the size and CRC checks.
      FUZZ_CHECK(part_number < 0 || !written || end - begin + 1 == n);
    }
    if (refused_far) {
      // What the file system refused is not looked at.
    } else if (!written) {
      // Nothing of the part reaches the assembly file before its checks pass.
      FUZZ_CHECK(des_length == assembly_length);
      FUZZ_CHECK(ReadAt(fd, 0, static_cast<size_t>(assembly_length)) ==
                 std::string(static_cast<size_t>(assembly_length), '\xFF'));
    } else {
      FUZZ_CHECK(begin >= 1);
      const int64_t at = begin - 1;
      FUZZ_CHECK(des_length == (n > 0 && at + n > assembly_length ? at + n : assembly_length));
      FUZZ_CHECK(ReadAt(fd, at, static_cast<size_t>(n)) == model.bytes);
      // The bytes before the part are as they were.
      const int64_t head = at < assembly_length ? at : assembly_length;
      FUZZ_CHECK(ReadAt(fd, 0, static_cast<size_t>(head)) == std::string(static_cast<size_t>(head), '\xFF'));
      if (at + n < assembly_length) {
        const size_t tail = static_cast<size_t>(assembly_length - at - n);
        FUZZ_CHECK(ReadAt(fd, at + n, tail) == std::string(tail, '\xFF'));
      }
    }
  }
  ::close(fd);
  fuzz::ClearScratchDir();
  return 0;
}
