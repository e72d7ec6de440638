// Runs N timer ticks of one kind, for counting instructions under callgrind:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='CheckCursor*' tick_count KIND N
// Only CheckCursor and what it calls is counted, so the resets between ticks are not.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cursor.h"
#include "simulated_desktop.h"
#include "tick_kinds.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tick_count KIND TICKS\nkinds:");
        for (const TickKind& kind : TickKinds)
            std::fprintf(stderr, " %s", kind.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    const TickKind* kind = nullptr;
    for (const TickKind& k : TickKinds)
        if (std::strcmp(k.name, argv[1]) == 0)
            kind = &k;
    const long ticks = std::strtol(argv[2], nullptr, 10);
    if (kind == nullptr || ticks <= 0) {
        std::fprintf(stderr, "tick_count: unknown kind or bad count\n");
        return 2;
    }

    SimulatedDesktop desktop(*kind->layout);
    const DesktopServices services = desktop.Services();
    for (long i = 0; i < ticks; ++i) {
        desktop.cursor = kind->cursor;
        LastPos = kind->lastPos;
        CheckCursor(services);
    }
    std::printf("ticks=%ld cursorReads=%lld monitorLookups=%lld rectReads=%lld moves=%lld\n", ticks,
                desktop.cursorReads, desktop.monitorLookups, desktop.rectReads, desktop.moves);
    // Counts of ticks that did not do what their kind says would measure something else.
    const bool idle = kind->cursor == kind->lastPos;
    const bool asSaid = desktop.moves == (kind->jumps ? ticks : 0) && desktop.rectReads == (idle ? 0 : ticks);
    if (!asSaid) {
        std::fprintf(stderr, "tick_count: the %s ticks did not do what the kind says\n", kind->name);
        return 1;
    }
    return 0;
}
