// Time per timer tick and per FindJumpTarget call on a simulated desktop.
// The simulated desktop's calls (a function-pointer call and a scan of two or
// three rectangles each) are part of the figures.
#include <benchmark/benchmark.h>

#include <string>

#include "cursor.h"
#include "simulated_desktop.h"
#include "tick_kinds.h"

namespace {

void Tick(benchmark::State& state, const TickKind& kind)
{
    SimulatedDesktop desktop(*kind.layout);
    const DesktopServices services = desktop.Services();
    JumpLag = 0.0;
    CornersOnly = false;
    for (auto _ : state) {
        // Two stores put the tick back where it starts; see ResetOnly for their cost.
        desktop.cursor = kind.cursor;
        LastPos = kind.lastPos;
        CheckCursor(services);
    }
    // A kind whose ticks stopped doing what it says would time something else.
    if ((desktop.moves == desktop.cursorReads) != kind.jumps)
        state.SkipWithError("the ticks did not do what their kind says");
}

// The per-iteration reset of the tick benchmarks on its own.
void ResetOnly(benchmark::State& state)
{
    SimulatedDesktop desktop(SideBySide);
    for (auto _ : state) {
        desktop.cursor = {1919, 500};
        LastPos = {1915, 500};
        benchmark::ClobberMemory();
    }
}

void Rule(benchmark::State& state, const RuleCase& rule)
{
    SimulatedDesktop desktop(*rule.layout);
    const DesktopServices services = desktop.Services();
    const MonitorHandle current = desktop.MonitorContaining(rule.cursor);
    ScreenPoint target = rule.cursor;
    for (auto _ : state) {
        bool found = FindJumpTarget(services, rule.cursor, rule.lastPos, current, rule.cornersOnly, target);
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(target);
    }
}

} // namespace

int main(int argc, char** argv)
{
    for (const TickKind& kind : TickKinds)
        benchmark::RegisterBenchmark(("Tick/" + std::string(kind.name)).c_str(), Tick, kind);
    benchmark::RegisterBenchmark("Tick/ResetOnly", ResetOnly);
    for (const RuleCase& rule : RuleCases)
        benchmark::RegisterBenchmark(("FindJumpTarget/" + std::string(rule.name)).c_str(), Rule, rule);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
