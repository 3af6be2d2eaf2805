// The main of the benchmarks that drive the real window: the application object
// first, then Google Benchmark.

#include "bench/window_rig.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    bench::MakeBenchApplication(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
