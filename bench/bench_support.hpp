#pragma once

// What several benchmark programs share: the process's peak memory, and a reporter that sets
// repeated runs' medians side by side.

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace wyvern::bench {

// The peak resident memory (VmHWM) starts again from the present use.
inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline double peak_rss_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// A console reporter that also keeps, by benchmark name, the median real time (ms) of repeated
// runs and the largest value of each counter, so a program can set goals' ratios side by side
// once every benchmark has run. Benchmarks must be repeated with the "max" statistic added:
//   ->Repetitions(n)->ComputeStatistics("max", MedianReporter::max_of)
class MedianReporter : public benchmark::ConsoleReporter {
public:
    static double max_of(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const std::string name = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            if (run.aggregate_name == "median") median_ms_[name] = run.GetAdjustedRealTime();
            if (run.aggregate_name == "max")
                for (const auto& [counter, value] : run.counters) max_[name][counter] = value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // 0 when the benchmark did not run.
    [[nodiscard]] double median_ms(const std::string& name) const {
        auto it = median_ms_.find(name);
        return it == median_ms_.end() ? 0.0 : it->second;
    }
    [[nodiscard]] const std::map<std::string, double>& medians() const { return median_ms_; }
    [[nodiscard]] const std::map<std::string, std::map<std::string, double>>& maxima() const { return max_; }

private:
    std::map<std::string, double> median_ms_;
    std::map<std::string, std::map<std::string, double>> max_;
};

}  // namespace wyvern::bench
