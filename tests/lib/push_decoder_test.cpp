// The push decoder against itself and against the command line: any
// cutting of the input into chunks and of the output into rooms gives the
// events, positions and bytes of one whole-buffer call, and the command line
// decodes the same files from the same input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/decoder_trace.h"
#include "support/harness.h"
#include "support/jexo_encoder.h"

namespace {

// Text with encoded files among other lines, then damaged at random: bytes
// put in (escapes, line ends, NULs, dots, prefixes of the format's lines) and
// stretches taken out or doubled, and lines longer than a read.
std::string HostileText(uint32_t seed, bool damage) {
  std::mt19937 rng(seed);
  std::string text = "Some text before.\r\n";
  const int files = 1 + static_cast<int>(rng() % 4);
  for (int f = 0; f < files; ++f) {
    const size_t size = rng() % 3 == 0 ? rng() % 20 : rng() % 12000;
    const int line = 1 + static_cast<int>(rng() % 200) + (rng() % 5 == 0 ? 5000 : 0);
    const std::string name = "file" + std::to_string(f) + ".bin";
    const std::string data = testenc::RandomBytes(size, seed * 31 + static_cast<uint32_t>(f));
    if (rng() % 3 == 0) {
      text += testenc::EncodePart(name, data + data, 1, 1, static_cast<int64_t>(size), line);
    } else {
      text += testenc::EncodeFile(name, data, line, rng() % 4 == 0 ? "\n" : "\r\n");
    }
    if (rng() % 2) text += "between\r\n";
  }
  if (!damage) return text;
  static const char* const kPieces[] = {"=", "\r", "\n", "..", ".", "=jend ",
                                        "=jbegin line=1 size=3 name=x\r\n", "=jpart begin=1 end=2\r\n", "=y", "\r\n"};
  const int edits = 1 + static_cast<int>(rng() % 6);
  for (int e = 0; e < edits && !text.empty(); ++e) {
    const size_t at = rng() % text.size();
    switch (rng() % 5) {
      case 0: text.erase(at, rng() % 300); break;
      case 1: text.insert(at, text.substr(at, rng() % 300)); break;
      case 2: text.insert(at, std::string(4000 + rng() % 5000, static_cast<char>('a' + rng() % 3))); break;
      case 3: text.insert(at, std::string(1, '\0')); break;
      default: text.insert(at, kPieces[rng() % std::size(kPieces)]); break;
    }
  }
  return text;
}

std::string Readable(const std::vector<trace::Event>& events) {
  std::ostringstream os;
  for (const auto& e : events) os << e << "\n";
  return os.str();
}

TEST(PushDecoder, AnyCuttingGivesTheEventsOfOneCall) {
  const trace::Cutting cuttings[] = {{1, 0, 0}, {1, 1, 0}, {3, 2, 0}, {100, 5000, 0}, {5000, 7, 0}, {70000, 100000, 0}};
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    const std::string text = HostileText(seed, seed % 4 != 0);
    for (unsigned flags : {0u, unsigned{JEXO_LINE_EVENTS}}) {
      const auto whole = trace::Run(text, flags, {});
      for (trace::Cutting cutting : cuttings) {
        if (cutting.max_room == 0) cutting.max_room = text.size() + 1;
        cutting.seed = seed;
        if (cutting.max_chunk == 1 && text.size() > 40000) continue;  // a byte at a time is slow on the longest
        const auto cut = trace::Run(text, flags, cutting);
        ASSERT_EQ(Readable(cut), Readable(whole)) << "seed " << seed << " flags " << flags << " chunks up to "
                                                  << cutting.max_chunk << ", rooms up to " << cutting.max_room;
      }
    }
  }
}

// An end line: a part whose checks pass is still refused for its length or
// for a range outside the file.
std::string EndOutcome(const trace::Event& e) {
  if (e.part == 0 || e.size_check == JEXO_CHECK_FAIL || e.crc_check == JEXO_CHECK_FAIL) return "decoded";
  if (e.part > 0 && e.length_check == JEXO_CHECK_FAIL) return "failed 6";
  const bool empty = e.end == e.begin - 1 && e.end <= e.size;
  if ((!empty && (e.end > e.size || e.begin > e.size)) || e.begin < 1) return "failed 12";
  return "decoded";
}

// The library's file-ending events as the command line reports them.
std::vector<std::string> LibraryOutcomes(const std::vector<trace::Event>& events) {
  std::vector<std::string> outcomes;
  for (const auto& e : events) {
    switch (e.code) {
      case JEXO_END: outcomes.push_back(EndOutcome(e)); break;
      case JEXO_ERR_UNEXPECTED_END:
      case JEXO_ERR_UNEXPECTED_BEGIN: outcomes.push_back("failed 1"); break;
      case JEXO_ERR_DANGLING_ESCAPE:
      case JEXO_ERR_MISSING_PART:
      case JEXO_ERR_MISSING_PART_END:
      case JEXO_ERR_MISSING_PART_BEGIN: outcomes.push_back("failed 2"); break;
      case JEXO_ERR_PART_TOO_LONG: outcomes.push_back("failed 11"); break;
      case JEXO_ERR_MISSING_NAME:
      case JEXO_ERR_MISSING_SIZE:
      case JEXO_ERR_MISSING_LINE: outcomes.push_back("refused"); break;
      default: break;
    }
  }
  return outcomes;
}

// The same from the command line's messages, in order.
std::vector<std::string> ProgramOutcomes(const std::string& out) {
  struct Marker {
    const char* text;
    const char* outcome;
  };
  static const Marker kMarkers[] = {
      {"Decoded:  ", "decoded"},          {"Complete multipart --> ", "decoded"},
      {"Part#", "decoded"},               {"Jexodecode failed (reason: 1)", "failed 1"},
      {"Jexodecode failed (reason: 2)", "failed 2"}, {"Jexodecode failed (reason: 11)", "failed 11"},
      {"Jexodecode failed (reason: 6)", "failed 6"}, {"Jexodecode failed (reason: 12)", "failed 12"},
      {"File exists already: (", "decoded"}, {"Cannot create target file (", "decoded"},
      {"not found in =jbegin line.", "refused"},
  };
  std::vector<std::string> outcomes;
  for (size_t at = 0; at < out.size(); ++at) {
    for (const auto& m : kMarkers) {
      if (out.compare(at, std::strlen(m.text), m.text) == 0) outcomes.push_back(m.outcome);
    }
  }
  return outcomes;
}

std::string UpperCase(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

TEST(PushDecoder, AgreesWithTheCommandLine) {
  int refused = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    const std::string text = HostileText(seed * 7 + 3, seed % 3 != 0);
    const auto events = trace::Run(text, 0, {});
    harness::ScratchDir dir;
    harness::WriteFile(dir.path + "/post.txt", text);
    const auto run = harness::Run(dir.path, {"post.txt"});
    // A name that the command line refuses leaves the file's lines to its scan.
    if (run.out.find("Name too long") != std::string::npos || run.out.find("Name refused") != std::string::npos) {
      ++refused;
      continue;
    }
    ASSERT_EQ(ProgramOutcomes(run.out), LibraryOutcomes(events)) << "seed " << seed << "\n" << run.out;
    // Every single-part file that the library decodes is on disk with its
    // bytes, unless an earlier file of its name was decoded first.
    std::set<std::string> seen;
    const auto files = harness::Snapshot(dir.path);
    std::string bytes;
    std::string name;
    for (const auto& e : events) {
      bytes += e.bytes;
      if (e.code == JEXO_BEGIN) {
        bytes.clear();
        name = e.name;
      }
      if (e.code != JEXO_END || e.part != 0 || name.find_first_of("/\\:") != std::string::npos) continue;
      if (!seen.insert(UpperCase(name)).second) continue;
      const auto file = files.find(UpperCase(name));
      ASSERT_NE(file, files.end()) << "seed " << seed << ": " << name << "\n" << run.out;
      EXPECT_EQ(file->second, bytes) << "seed " << seed << ": " << name;
    }
  }
  EXPECT_LT(refused, 10);
}

}  // namespace
