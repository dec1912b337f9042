// The main() of the benchmarks that need a Qt application: offscreen unless
// a platform is set, then every benchmark the command line selects.
#pragma once

#include <QApplication>

#include <benchmark/benchmark.h>

inline int run_offscreen_benchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
