// The main of the benchmarks that drive the real window: the application object
// first, then Google Benchmark.

#include "bench/window_rig.h"
#include "platform/ui/application.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    const std::unique_ptr<platform::ui::TApplication> application = bench::MakeBenchApplication(argv);
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("qt_platform", QGuiApplication::platformName().toStdString());
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
