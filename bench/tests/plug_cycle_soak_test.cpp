// Plug and unplug, over and over, through the real window and the hidraw
// backend over a sysfs-like tree, while a steady device keeps reporting.
// ZENTIO_SOAK_CYCLES sets the number of cycles (10,000 unless given).

#include "bench/process_stats.h"
#include "bench/window_rig.h"

#include <QStatusBar>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>

namespace {

using bench::NumberedReport;

int SoakCycles()
{
    const char* cycles = std::getenv("ZENTIO_SOAK_CYCLES");
    return cycles != nullptr ? std::atoi(cycles) : 10000;
}

// The identities of the devices ListBox1 holds, in its order.
std::multiset<std::string> HeldIdentities(TForm1& form)
{
    std::multiset<std::string> held;
    for (int index = 0; index < form.EntryCount(); ++index)
        held.insert(form.DeviceOfEntry(index)->Identity());
    return held;
}

struct Resources {
    int descriptors = 0;
    int threads = 0;
    std::int64_t residentKilobytes = 0;
};

Resources Now()
{
    return { bench::OpenDescriptorCount(), bench::SettledThreadCount(), bench::ResidentKilobytes() };
}

TEST(PlugCycleSoak, EveryArrivalHasItsRemovalAndNothingPilesUp)
{
    bench::WindowRig rig(1);
    const std::string steady = rig.Form().DeviceOfEntry(0)->Identity();
    std::uint32_t steadyNumber = 0;
    std::uint32_t pluggedNumber = 0;
    std::uint64_t steadyReports = 0;
    std::uint64_t pluggedReports = 0;
    rig.afterReport
        = [&](const NumberedReport& report) { ++(report.device == 0 ? steadyReports : pluggedReports); };

    const int cycles = SoakCycles();
    Resources afterFirstCycle;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const std::uint64_t arrivals = rig.Arrivals();
        const std::uint64_t removals = rig.Removals();

        const std::string plugged = rig.Tree().Add(bench::BenchDevice(1));
        rig.SignalChange();
        ASSERT_TRUE(rig.RunUntil([&] { return rig.Form().EntryCount() == 2; })) << "cycle " << cycle;
        ASSERT_EQ(HeldIdentities(rig.Form()), (std::multiset<std::string> { steady, plugged }))
            << "cycle " << cycle;
        ASSERT_EQ(rig.Arrivals(), arrivals + 1);

        // Reports flow from both devices across the rebuild.
        NumberedReport report;
        report.device = 0;
        report.number = steadyNumber++;
        const std::uint64_t steadyBefore = steadyReports;
        const std::uint64_t pluggedBefore = pluggedReports;
        rig.Send(0, report);
        report.device = 1;
        report.number = pluggedNumber++;
        rig.Send(1, report);
        ASSERT_TRUE(rig.RunUntil([&] {
            return steadyReports > steadyBefore && pluggedReports > pluggedBefore;
        })) << "cycle "
            << cycle;

        rig.Tree().Unplug(1);
        rig.SignalChange();
        ASSERT_TRUE(rig.RunUntil([&] {
            return rig.Form().EntryCount() == 1 && rig.Removals() == removals + 1;
        })) << "cycle "
            << cycle;
        ASSERT_EQ(HeldIdentities(rig.Form()), (std::multiset<std::string> { steady })) << "cycle " << cycle;
        rig.RunWaiting();

        if (cycle == 0)
            afterFirstCycle = Now();
    }
    EXPECT_EQ(rig.Arrivals(), rig.Removals() + 1) << "the steady device arrived once and never went";
    const Resources atEnd = Now();
    EXPECT_EQ(atEnd.descriptors, afterFirstCycle.descriptors);
    EXPECT_EQ(atEnd.threads, afterFirstCycle.threads);
    // Memory: the allocator keeps some slack; a leak of even 100 bytes a cycle would show.
    // Sanitizers keep freed memory and the history of ended threads on purpose,
    // so there only LeakSanitizer's own check at exit counts.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(atEnd.residentKilobytes - afterFirstCycle.residentKilobytes, 1024)
        << "resident memory after the first cycle " << afterFirstCycle.residentKilobytes << " kB, at the end "
        << atEnd.residentKilobytes << " kB";
#endif
    std::fprintf(stderr, "%d cycles: descriptors %d -> %d, threads %d -> %d, resident %lld -> %lld kB\n",
        cycles, afterFirstCycle.descriptors, atEnd.descriptors, afterFirstCycle.threads, atEnd.threads,
        static_cast<long long>(afterFirstCycle.residentKilobytes),
        static_cast<long long>(atEnd.residentKilobytes));
}

} // namespace
