// Shared by the benchmarks: a console reporter that remembers each run's throughput and
// time, and prints "ours vs peer" ratios once all runs are done.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace folivo_bench {

struct TRatioRow {
  std::string label;
  std::string ours;  // benchmark names
  std::string peer;
};

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  // byThroughput: compare bytes_per_second (higher is better, ratio ours/peer);
  // otherwise compare real time per iteration (ratio ours/peer, lower is better).
  TRatioReporter(std::string title, std::vector<TRatioRow> rows, bool byThroughput)
      : title_(std::move(title)), rows_(std::move(rows)), byThroughput_(byThroughput) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates_[run.benchmark_name()] = it->second.value;
      times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      cpuTimes_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%s\n", title_.c_str());
    for (const auto& row : rows_) {
      const auto& values = byThroughput_ ? rates_ : times_;
      auto ours = values.find(row.ours), peer = values.find(row.peer);
      if (ours == values.end() || peer == values.end() || peer->second == 0) continue;
      if (byThroughput_)
        std::printf("  %-28s %9.1f MB/s vs %9.1f MB/s  ratio %.3f\n", row.label.c_str(), ours->second / 1e6,
                    peer->second / 1e6, ours->second / peer->second);
      else
        // CPU time too: on a shared machine waiting for a core inflates real time, not CPU time.
        std::printf("  %-28s %12.3f vs %12.3f (time unit of the run)  ratio %.3f  cpu ratio %.3f\n",
                    row.label.c_str(), ours->second, peer->second, ours->second / peer->second,
                    CpuRatio(row));
    }
  }

 private:
  std::string title_;
  std::vector<TRatioRow> rows_;
  bool byThroughput_;
  double CpuRatio(const TRatioRow& row) const {
    auto ours = cpuTimes_.find(row.ours), peer = cpuTimes_.find(row.peer);
    if (ours == cpuTimes_.end() || peer == cpuTimes_.end() || peer->second == 0) return 0;
    return ours->second / peer->second;
  }

  std::map<std::string, double> rates_, times_, cpuTimes_;
};

// Runs every registered benchmark with `reporter`.
inline int RunWith(int argc, char** argv, TRatioReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace folivo_bench
