// Start-up sequence: the place for timing the program's start-up database work
// (open both files, clean the catalogue, fill the orders list) against the same
// steps done the straightforward way (the correlated DELETE on the unindexed
// catalogue, the orders list without the index on orders_t(parentid)).
//
// Ours is the core start-up function in src/data (runStartupSequence). Until it
// exists the operation only leaves a note under the table. When it lands:
// copy context.cataloguePath and context.ordersPath into a ZAKAZ_HOME-like work
// directory per run (BenchContext::copyToWork), time the core function with
// medianMs, time the straightforward steps once (skip them with context.quick,
// the DELETE alone takes tens of seconds at full size), and addRow.

#include "benchcontext.h"
#include "benchtable.h"

namespace {

bool benchStartup(const BenchContext &, BenchTable &table, QString *)
{
    table.addNote(QStringLiteral("start-up sequence: not measured yet (waits for the core start-up function in "
                                 "src/data; see bench/bench_startup.cpp)"));
    return true;
}

const BenchRegistration registration(20, "startup", &benchStartup);

} // namespace
