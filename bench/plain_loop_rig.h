#pragma once

#include "bench/report_nodes.h"
#include "reader/exports.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace bench {

// What reads the nodes on the plain loop, the console program's main loop
// (no toolkit, no display).
enum class PlainReader {
    // zentio-thermo-read as its main() puts it together: the reader's
    // tracking of every device, its line output (or the exports asked for)
    // written with write(2) to /dev/null, on the plain loop.
    Reader,
    // The controller alone on the plain loop: every device held as the
    // window's tracking holds them, an empty data handler.
    Controller,
};

// "reader" or "controller": the prefix of its counters.
[[nodiscard]] const char* PlainReaderName(PlainReader reader);

// The plain loop, run on the calling thread, with what `reader` names over
// `nodes`' devices; made, it holds every device (it throws when they are not
// held within 30 seconds). While it lives its loop is the process's main loop.
class PlainLoopRig {
public:
    PlainLoopRig(PlainReader reader, ReportNodes& nodes, const reader::ExportOptions& exports = {});
    ~PlainLoopRig();
    PlainLoopRig(const PlainLoopRig&) = delete;
    PlainLoopRig& operator=(const PlainLoopRig&) = delete;

    // Runs the loop until `reports` reports have been handled since the rig
    // was made; false when `timeout` passed first.
    bool RunUntilReports(std::uint64_t reports, std::chrono::milliseconds timeout);
    // Runs the loop for `duration`: nothing but what its sources bring.
    void RunFor(std::chrono::milliseconds duration);

    [[nodiscard]] std::uint64_t Reports() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace bench
