// Utf8ToAnsi and the lookup's two cuts on store-like pages, beside glibc's
// iconv (UTF-8 to CP936, a question mark for each character it cannot
// convert) on the same bytes. Throughput is in MB/s (10^6 bytes of UTF-8 per
// second). After the table the run prints how many times iconv's conversion
// throughput Utf8ToAnsi gives, alone and followed by the cuts.
//
//   build/linux/bench/utf8_to_ansi_bench
//
// or, for figures less swayed by the machine's other work,
//
//   build/linux/bench/utf8_to_ansi_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
//       --benchmark_enable_random_interleaving=true
//
// The README keeps the figures of a run.

#include <benchmark/benchmark.h>
#include <errno.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bench/store_page.h"
#include "text/cp936_table.h"
#include "text/iconv_handle.h"
#include "text/text.h"
#include "text/text_between.h"
#include "text/utf8_to_ansi.h"

namespace orlecta {
namespace {

// The lookup's markers in code page 936: the date label is "啟用日期： ".
constexpr char kDateLeft[] =
    "\x86\xA2\xD3\xC3\xC8\xD5\xC6\xDA\xA3\xBA </span><span>";
constexpr char kDateRight[] = "</span></p>";

const Bytes& Page(std::size_t size) {
  static std::map<std::size_t, Bytes> pages;
  auto [it, added] = pages.try_emplace(size);
  if (added) it->second = Bytes(MakeStorePage(size));
  return it->second;
}

// The length of the UTF-8 character that starts with `lead`, or 1 for a byte
// that starts none.
std::size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// UTF-8 to CP936 with iconv: a character that iconv cannot convert becomes
// "?" and the conversion goes on behind it.
Text IconvToCp936(IconvHandle& handle, const Bytes& utf8) {
  Text out(utf8.size() + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* next = out.data();
  std::size_t outLeft = out.size();
  while (inLeft > 0) {
    if (iconv(handle.get(), &in, &inLeft, &next, &outLeft) !=
        static_cast<std::size_t>(-1)) {
      break;
    }
    if (errno != EILSEQ && errno != EINVAL) break;
    *next++ = '?';
    --outLeft;
    std::size_t skip = std::min(inLeft, Utf8Length(*in));
    in += skip;
    inLeft -= skip;
  }
  out.resize(out.size() - outLeft);
  return out;
}

struct Fields {
  Text model;
  Text date;
};

Fields CutFields(const Text& page) {
  return {TextBetween(page, "<h4>", "</h4>"),
          TextBetween(page, kDateLeft, kDateRight)};
}

void ReportThroughput(benchmark::State& state, std::size_t size) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * size / 1e6,
                         benchmark::Counter::kIsRate);
}

// Checks once, before timing, that both converters give the same text and
// that the cuts find the model and the date.
bool SameResults(benchmark::State& state, const Bytes& page) {
  IconvHandle handle("CP936", "UTF-8");
  Text ours = Utf8ToAnsi(page);
  if (ours != IconvToCp936(handle, page)) {
    state.SkipWithError("Utf8ToAnsi and iconv differ");
    return false;
  }
  Fields fields = CutFields(ours);
  if (fields.model != kPageModel || fields.date != kPageDate) {
    state.SkipWithError("the cuts missed the model or the date");
    return false;
  }
  return true;
}

void BM_Utf8ToAnsi(benchmark::State& state) {
  const Bytes& page = Page(state.range(0));
  if (!SameResults(state, page)) return;
  for (auto _ : state) benchmark::DoNotOptimize(Utf8ToAnsi(page));
  ReportThroughput(state, page.size());
}

void BM_Iconv(benchmark::State& state) {
  const Bytes& page = Page(state.range(0));
  if (!SameResults(state, page)) return;
  IconvHandle handle("CP936", "UTF-8");
  for (auto _ : state) benchmark::DoNotOptimize(IconvToCp936(handle, page));
  ReportThroughput(state, page.size());
}

void BM_Utf8ToAnsiAndCuts(benchmark::State& state) {
  const Bytes& page = Page(state.range(0));
  if (!SameResults(state, page)) return;
  for (auto _ : state) benchmark::DoNotOptimize(CutFields(Utf8ToAnsi(page)));
  ReportThroughput(state, page.size());
}

void BM_IconvAndCuts(benchmark::State& state) {
  const Bytes& page = Page(state.range(0));
  if (!SameResults(state, page)) return;
  IconvHandle handle("CP936", "UTF-8");
  for (auto _ : state) {
    benchmark::DoNotOptimize(CutFields(IconvToCp936(handle, page)));
  }
  ReportThroughput(state, page.size());
}

// The cuts alone, on the page already converted; throughput over the UTF-8
// page's size, as above, so that the two parts add up.
void BM_Cuts(benchmark::State& state) {
  const Bytes& page = Page(state.range(0));
  if (!SameResults(state, page)) return;
  const Text text = Utf8ToAnsi(page);
  for (auto _ : state) benchmark::DoNotOptimize(CutFields(text));
  ReportThroughput(state, page.size());
}

// What the native converter pays once, at its first use.
void BM_BuildCp936Table(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(BuildCp936Table());
}

constexpr int64_t kOneMb = 1000000;
constexpr int64_t kSixMb = 6000000;

BENCHMARK(BM_Utf8ToAnsi)
    ->Arg(kOneMb)
    ->Arg(kSixMb)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iconv)->Arg(kOneMb)->Arg(kSixMb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToAnsiAndCuts)
    ->Arg(kOneMb)
    ->Arg(kSixMb)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvAndCuts)
    ->Arg(kOneMb)
    ->Arg(kSixMb)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cuts)->Arg(kOneMb)->Arg(kSixMb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildCp936Table)->Unit(benchmark::kMillisecond);

// The console report, and after it how many times iconv's throughput the
// conversion gives, alone and with the cuts, for each page: from the
// medians when the benchmarks are repeated, else from the single runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter()
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") {
        continue;
      }
      auto rate = run.counters.find("MB/s");
      if (rate == run.counters.end()) continue;
      // A median comes after the repetitions it sums up, and replaces them.
      rates_[run.run_name.function_name][run.run_name.args] = rate->second;
    }
  }

  void Finalize() override {
    std::ostream& out = GetOutputStream();
    PrintRatio(out, "Utf8ToAnsi", "BM_Utf8ToAnsi");
    PrintRatio(out, "Utf8ToAnsi and cuts", "BM_Utf8ToAnsiAndCuts");
    ConsoleReporter::Finalize();
  }

 private:
  // "<label> / iconv conversion: 4.1 (1 MB page), ...", for the pages that
  // both benchmarks measured.
  void PrintRatio(std::ostream& out, const char* label, const char* name) {
    const auto ours = rates_.find(name);
    const auto iconv = rates_.find("BM_Iconv");
    if (ours == rates_.end() || iconv == rates_.end()) return;
    std::string line = std::string(label) + " / iconv conversion:";
    const char* separator = " ";
    for (const auto& [args, rate] : ours->second) {
      const auto other = iconv->second.find(args);
      if (other == iconv->second.end() || other->second == 0) continue;
      char part[96];
      std::snprintf(part, sizeof part, "%s%.2f (%s bytes, %.0f vs %.0f MB/s)",
                    separator, rate / other->second, args.c_str(), rate,
                    other->second);
      line += part;
      separator = ", ";
    }
    out << line << "\n";
  }

  // MB/s by benchmark and by its argument, the page size.
  std::map<std::string, std::map<std::string, double>> rates_;
};

}  // namespace
}  // namespace orlecta

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  orlecta::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
