// Runs the benchmarks, then sets each paint beside the floor: a memset of the
// same surface's bytes, which no paint can beat since it writes every pixel.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        for (const auto& [floorName, floorTime] : times_) {
            if (floorName.rfind("Floor/", 0) != 0) continue;
            const std::string size = floorName.substr(6);  // "365x28"
            std::printf("\nPaint cost against the memset floor of a %s surface (%.0f ns):\n", size.c_str(), floorTime);
            for (const auto& [name, t] : times_)
                if (name.find("Paint") != std::string::npos && name.find(size) != std::string::npos)
                    std::printf("  %-40s %8.0f ns  %5.2fx\n", name.c_str(), t, t / floorTime);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
