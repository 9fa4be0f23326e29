#include "bench/ratio_reporter.h"

#include <cstdio>

namespace quellbo::bench {

namespace {

std::string plainName(const std::string& name) {
  std::string plain = name;
  for (const char* option : {"/min_time:", "/real_time"}) {
    const auto at = plain.find(option);
    if (at == std::string::npos) continue;
    const auto next = plain.find('/', at + 1);
    plain.erase(at, next == std::string::npos ? std::string::npos : next - at);
  }
  return plain;
}

}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const auto& run : runs) {
    // Of the aggregates of repetitions, only the mean and the median are times.
    if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean" && run.aggregate_name != "median") continue;
    m_times[plainName(run.benchmark_name())] = run.GetAdjustedRealTime();
  }
}

std::optional<double> RatioReporter::time(const std::string& name) const {
  const auto found = m_times.find(name);
  if (found == m_times.end()) return std::nullopt;
  return found->second;
}

void RatioReporter::printRatio(const char* what, const std::string& measured, const std::string& against) const {
  const auto a = time(measured);
  const auto b = time(against);
  if (!a || !b || *b <= 0) return;
  std::printf("%s: %.3f\n", what, *a / *b);
}

int runWithRatios(int argc, char** argv, const std::function<void(const RatioReporter&)>& printRatios) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatios(reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace quellbo::bench
