#include "memory_side.h"

#include <QApplication>

#include <benchmark/benchmark.h>

// Some benchmarks await background workers, which needs an application object; the start-up
// benchmark shows a window, on the offscreen platform unless another is asked for.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], kelvora::memory_side::flag) == 0)
        return kelvora::runMemorySide(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
