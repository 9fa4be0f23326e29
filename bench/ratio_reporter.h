#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace quellbo::bench {

// Prints the runs as usual and keeps their real times by plain name (the
// run's name without "/min_time:…" and "/real_time"), for the ratios a
// benchmark reports after its runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;

  std::optional<double> time(const std::string& name) const;
  const std::map<std::string, double>& times() const { return m_times; }
  // "what: measured / against", when both ran.
  void printRatio(const char* what, const std::string& measured, const std::string& against) const;

 private:
  std::map<std::string, double> m_times;
};

// Runs the benchmarks the command line names, then printRatios.
int runWithRatios(int argc, char** argv, const std::function<void(const RatioReporter&)>& printRatios);

}  // namespace quellbo::bench
