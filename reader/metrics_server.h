#pragma once

#include "reader/metrics_listen.h"
#include "reader/reading_output.h"

#include <memory>
#include <string>

namespace reader {

// Serves /metrics in the Prometheus text format from threads of its own. The
// reader's calls only change the snapshot under a lock; a request copies it
// and formats the copy, so neither waits on the other for long.
class MetricsServer final : public ReadingOutput {
public:
    // Listening when it returns; empty, with `error` saying why (the address
    // in use, a port that needs privileges, no such local address), otherwise.
    [[nodiscard]] static std::unique_ptr<MetricsServer> Start(
        const ListenAddress& address, std::string& error);

    ~MetricsServer() override;

    // The port it listens on (the one it was given).
    [[nodiscard]] std::uint16_t Port() const;

    void DeviceArrived(const DeviceIdentity& device) override;
    void DeviceRemoved(const DeviceIdentity& device) override;
    void Report(const DeviceIdentity& device, const Reading& reading) override;
    void CorrectionChanged(std::int32_t correction) override;

    struct State;

private:
    explicit MetricsServer(std::unique_ptr<State> state);

    std::unique_ptr<State> m_state;
};

} // namespace reader
