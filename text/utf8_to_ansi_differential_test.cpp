// Compares the native code-page conversions with Windows' own, unit for unit
// and byte for byte: every case goes through this build's converter and
// through the Windows build's codepage_probe.exe under Wine, and the Windows
// result is the reference. For UTF-8 input it compares both the two
// conversions one at a time and what the program takes, Utf8ToCp936() and
// Utf8ToAnsi(), which the native build does in one pass of its own, each
// also written over its own input (Utf8ToCp936InPlace() and Utf8ToAnsi() on
// bytes handed over). The
// Windows build directory comes from the environment variable
// ORLECTA_WINDOWS_BUILD_DIR (scripts/test sets it); without it the test is
// skipped.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/codepage_case.h"
#include "tests/support/windows_probe.h"

namespace orlecta {
namespace {

// A result line (tests/support/codepage_case.h) in two: what the two conversions
// gave one at a time, and for UTF-8 input what Utf8ToCp936() and
// Utf8ToAnsi() gave (empty for UTF-16 input).
struct ResultParts {
  std::string_view conversions;
  std::string_view program;
};

ResultParts SplitResult(std::string_view line) {
  std::size_t at = line.find(" cp936:");
  if (at == std::string_view::npos) return {line, {}};
  return {line.substr(0, at), line.substr(at + 1)};
}

std::string ByteString(std::initializer_list<int> bytes) {
  std::string out;
  for (int byte : bytes) out += static_cast<char>(byte);
  return out;
}

// The cases, in named groups so that the coverage can be told.
struct CaseGroup {
  std::string name;
  std::vector<std::string> lines;
};

std::vector<CaseGroup> MakeCases() {
  std::vector<CaseGroup> groups;

  // Every BMP code point written as UTF-8; U+D800..U+DFFF so written
  // (ED A0..BF xx) is invalid UTF-8.
  CaseGroup bmp{"BMP code points as UTF-8", {}};
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    bmp.lines.push_back(Utf8CaseLine(Utf8Of(code)));
  }
  groups.push_back(bmp);

  // Every UTF-16 unit on its own, lone surrogates included.
  CaseGroup units{"UTF-16 units, lone surrogates included", {}};
  for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
    units.lines.push_back(Utf16CaseLine(std::u16string(1, char16_t(unit))));
  }
  groups.push_back(units);

  // Beyond the BMP: the ends of every plane and points spread over each.
  CaseGroup astral{"code points beyond the BMP", {}};
  for (uint32_t plane = 1; plane <= 16; ++plane) {
    for (uint32_t low = 0; low <= 0xFFFF; low += 0x3FF) {
      astral.lines.push_back(Utf8CaseLine(Utf8Of(plane << 16 | low)));
    }
    astral.lines.push_back(Utf8CaseLine(Utf8Of(plane << 16 | 0xFFFF)));
  }
  groups.push_back(astral);

  // Surrogates in UTF-16: pairs, pairs broken or reversed.
  CaseGroup surrogates{"surrogate pairs and broken pairs", {}};
  for (std::u16string pair : {u"\xD800\xDC00", u"\xDBFF\xDFFF", u"\xD83D\xDE00",
                              u"\xDC00\xD800", u"\xD800\xD800\xDC00",
                              u"\xD800"
                              u"A",
                              u"A\xDC00", u"\xD800\xDBFF"}) {
    surrogates.lines.push_back(Utf16CaseLine(pair));
  }
  groups.push_back(surrogates);

  // Every byte 80..FF followed by every byte, at the end of the input and
  // inside ASCII.
  CaseGroup twoBytes{"byte 80..FF then any byte, alone and inside ASCII", {}};
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int second = 0; second <= 0xFF; ++second) {
      twoBytes.lines.push_back(Utf8CaseLine(ByteString({lead, second})));
      twoBytes.lines.push_back(
          Utf8CaseLine(ByteString({'A', lead, second, 'B'})));
    }
  }
  groups.push_back(twoBytes);

  // Bytes that tell the rules apart: ASCII, trail bytes at the ends of the
  // ranges that E0, ED, F0 and F4 allow, lead bytes, bytes that never occur.
  const int kProbes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                         0xA0, 0xAF, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0,
                         0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  CaseGroup threeBytes{"lead C0..FF, trail byte, then a probe byte", {}};
  for (int lead = 0xC0; lead <= 0xFF; ++lead) {
    for (int second = 0x80; second <= 0xBF; ++second) {
      for (int third : kProbes) {
        threeBytes.lines.push_back(
            Utf8CaseLine(ByteString({lead, second, third})));
      }
    }
  }
  groups.push_back(threeBytes);

  CaseGroup fourBytes{"lead F0..FF, two trail bytes, then a probe byte", {}};
  for (int lead = 0xF0; lead <= 0xFF; ++lead) {
    for (int second = 0x80; second <= 0xBF; ++second) {
      for (int third : {0x80, 0x8F, 0x90, 0xBF}) {
        for (int fourth : kProbes) {
          fourBytes.lines.push_back(
              Utf8CaseLine(ByteString({lead, second, third, fourth})));
        }
      }
    }
  }
  groups.push_back(fourBytes);

  // Five- and six-byte forms of old, and truncated sequences at every
  // distance from the end of the input.
  CaseGroup longForms{"long forms and truncations near the end", {}};
  for (int lead = 0xC2; lead <= 0xFF; ++lead) {
    for (int trail = 0; trail <= 6; ++trail) {
      for (int tail = 0; tail <= 3; ++tail) {
        std::string bytes = "x";
        bytes += static_cast<char>(lead);
        bytes += std::string(trail, '\x80');
        bytes += std::string(tail, 'z');
        longForms.lines.push_back(Utf8CaseLine(bytes));
      }
    }
  }
  groups.push_back(longForms);

  // Invalid bytes, each one "?", then ASCII to the end: the output is as
  // long as the input, and the last runs of ASCII end at every distance
  // from the end of the output.
  CaseGroup asQuestionMarks{"invalid bytes then ASCII to the end", {}};
  for (int invalid : {0x80, 0xBF, 0xC1, 0xFF}) {
    for (int count = 0; count <= 17; ++count) {
      for (int ascii = 0; ascii <= 33; ++ascii) {
        asQuestionMarks.lines.push_back(
            Utf8CaseLine(std::string(count, static_cast<char>(invalid)) +
                         std::string(ascii, 'q')));
      }
    }
  }
  groups.push_back(asQuestionMarks);

  // Random mixtures of ASCII, valid sequences, trail bytes and lead bytes,
  // with runs of ASCII long enough for the converters' fast paths.
  CaseGroup mixtures{"random mixtures", {}};
  std::mt19937 random(20241213);
  const std::string pieces[] = {"a",
                                "<h4>abcdefghij</h4>",
                                Utf8Of(0x555F),
                                Utf8Of(0x20AC),
                                Utf8Of(0xA2),
                                Utf8Of(0x0E01),
                                Utf8Of(0x1F600),
                                "\x80",
                                "\xBF",
                                "\xC2",
                                "\xE0",
                                "\xED\xA0",
                                "\xF0\x9F",
                                "\xF4\x90",
                                "\xFF",
                                std::string(1, '\0'),
                                "\xC0\x80",
                                "\xC1\xBF",
                                "\xE0\xA0\x80",
                                "\xED\x9F\xBF"};
  for (int i = 0; i < 5000; ++i) {
    std::string bytes;
    int count = 1 + random() % 12;
    for (int k = 0; k < count; ++k)
      bytes += pieces[random() % std::size(pieces)];
    mixtures.lines.push_back(Utf8CaseLine(bytes));
  }
  groups.push_back(mixtures);

  // Longer ones, page-like: runs of ASCII and of CJK of every length, with
  // now and then a sequence that needs the full rules, so that blocks of
  // sixteen bytes begin and end at every kind of byte.
  CaseGroup pages{"long random mixtures", {}};
  for (int i = 0; i < 3000; ++i) {
    std::string bytes;
    int count = 20 + random() % 60;
    for (int k = 0; k < count; ++k) {
      uint32_t kind = random() % 10;
      if (kind < 4) {
        bytes += std::string(random() % 24, static_cast<char>('a' + k % 26));
      } else if (kind < 8) {
        for (int n = random() % 8; n > 0; --n) {
          bytes += Utf8Of(0x4E00 + random() % 0x5000);
        }
      } else if (kind == 8) {
        bytes += Utf8Of(0x80 + random() % 0x780);
      } else {
        bytes += pieces[random() % std::size(pieces)];
      }
    }
    pages.lines.push_back(Utf8CaseLine(bytes));
  }
  groups.push_back(pages);
  return groups;
}

TEST(Utf8ToAnsiDifferentialTest, NativeConverterGivesWindowsResults) {
  const char* windowsBuild = std::getenv("ORLECTA_WINDOWS_BUILD_DIR");
  if (windowsBuild == nullptr || *windowsBuild == '\0') {
    GTEST_SKIP() << "ORLECTA_WINDOWS_BUILD_DIR is not set";
  }
  std::vector<CaseGroup> groups = MakeCases();
  std::vector<std::string> lines;
  for (const CaseGroup& group : groups) {
    lines.insert(lines.end(), group.lines.begin(), group.lines.end());
  }
  std::string error;
  auto windows = RunWindowsProbe(
      std::string(windowsBuild) + "/tests/support/codepage_probe.exe", lines,
      &error);
  ASSERT_TRUE(windows.has_value()) << error;

  // A case differs when any part of its line does; the parts are counted
  // apart to tell where a difference comes from.
  std::size_t index = 0;
  std::size_t differences = 0;
  std::size_t conversionDifferences = 0;
  std::size_t programDifferences = 0;
  for (const CaseGroup& group : groups) {
    std::size_t groupDifferences = 0;
    std::size_t groupConversions = 0;
    std::size_t groupProgram = 0;
    for (const std::string& line : group.lines) {
      const std::string& reference = (*windows)[index++];
      std::string native = RunCodepageCase(line);
      if (native == reference) continue;
      ResultParts windowsParts = SplitResult(reference);
      ResultParts nativeParts = SplitResult(native);
      if (nativeParts.conversions != windowsParts.conversions) {
        ++groupConversions;
      }
      if (nativeParts.program != windowsParts.program) ++groupProgram;
      ++groupDifferences;
      if (++differences <= 20) {
        ADD_FAILURE() << "case \"" << line << "\" (" << group.name
                      << "):\n  Windows: " << reference
                      << "\n  native:  " << native;
      }
    }
    conversionDifferences += groupConversions;
    programDifferences += groupProgram;
    std::cout << group.lines.size() << " cases, " << groupDifferences
              << " differing (" << groupConversions << " in the conversions, "
              << groupProgram << " in Utf8ToCp936 or Utf8ToAnsi): "
              << group.name << "\n";
  }
  std::cout << lines.size() << " cases in all, " << differences
            << " differing (" << conversionDifferences
            << " in the conversions, " << programDifferences
            << " in Utf8ToCp936 or Utf8ToAnsi)\n";
  EXPECT_EQ(differences, 0u);
}

}  // namespace
}  // namespace orlecta
