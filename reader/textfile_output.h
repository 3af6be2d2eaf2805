#pragma once

#include "reader/reading_output.h"

#include <memory>
#include <string>

namespace reader {

// Keeps a file in the Prometheus text format for node-exporter's textfile
// collector: replaced whole (written under a temporary name beside it, then
// renamed), at most once a second, by a thread of its own that sleeps while
// nothing changes.
class TextfileOutput final : public ReadingOutput {
public:
    // Writes the file once (no device yet) before it returns, so that a path
    // that cannot be written is an error now: then empty, with `error` set.
    [[nodiscard]] static std::unique_ptr<TextfileOutput> Start(const std::string& path, std::string& error);

    ~TextfileOutput() override;

    void DeviceArrived(const DeviceIdentity& device) override;
    void DeviceRemoved(const DeviceIdentity& device) override;
    void Report(const DeviceIdentity& device, const Reading& reading) override;
    void CorrectionChanged(std::int32_t correction) override;
    // Writes what has changed now, not at the next second.
    void Flush() override;

    struct State;

private:
    explicit TextfileOutput(std::unique_ptr<State> state);

    std::unique_ptr<State> m_state;
};

} // namespace reader
