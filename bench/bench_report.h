#pragma once
// A console reporter that also keeps each benchmark's time for the ratios a bench prints at the
// end: the median of its repetitions where there are some, else its one run. Failed runs are left
// out, so that a ratio never compares a failure.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vlmbench {

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  struct Times {
    double real = 0, cpu = 0;
  };
  explicit MedianReporter(bool tabular = false)
      : ConsoleReporter(::isatty(STDOUT_FILENO) ? (tabular ? OO_ColorTabular : OO_Color)
                                                : (tabular ? OO_Tabular : OO_None)) {}

  // By the run's full name ("BM_VolumeSet/0", "BM_IndexFullRebuild/iterations:3").
  std::map<std::string, Times> times;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      const Times t{run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times[name] = t;
        medians_.insert(name);
      } else if (run.run_type == Run::RT_Iteration && !medians_.count(name)) {
        times[name] = t;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The real time of `name`, or a negative number when it did not run.
  double Real(const std::string& name) const {
    const auto at = times.find(name);
    return at == times.end() ? -1 : at->second.real;
  }

 private:
  std::set<std::string> medians_;
};

}  // namespace vlmbench
