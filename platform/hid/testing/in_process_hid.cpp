#include "platform/hid/testing/in_process_hid.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace platform::hid::testing {

namespace {

constexpr int kDefaultInputBufferCount = 32;
constexpr int kLargestInputBufferCount = 512;

struct ChannelState {
    Access access = Access::None;
    int inputBufferCount = kDefaultInputBufferCount;
    std::deque<std::vector<std::uint8_t>> reports;
    bool woken = false;
};

struct DeviceState {
    TestDevice device;
    bool plugged = true;
    int pendingFailures = 0;
    int failureError = 0;
    std::vector<ChannelState*> channels;
    InProcessHid::DeviceCounts counts;
};

} // namespace

struct InProcessHid::State {
    mutable std::mutex mutex;
    // Notified on every change a blocked read or a waiting test may care about.
    mutable std::condition_variable changed;
    bool available = true;
    bool readsIndexedStrings = true;
    bool notificationsFail = false;
    // Plugged devices in enumeration order.
    std::vector<std::shared_ptr<DeviceState>> plugged;
    // The device last plugged in under each identity.
    std::map<std::string, std::shared_ptr<DeviceState>, std::less<>> latest;
    // The change callbacks of the backends that follow changes.
    std::vector<const std::function<void()>*> changeCallbacks;
    int enumerations = 0;

    [[nodiscard]] std::shared_ptr<DeviceState> Plugged(std::string_view identity) const
    {
        const auto found = std::find_if(
            plugged.begin(), plugged.end(), [identity](const std::shared_ptr<DeviceState>& device) {
                return device->device.identity == identity;
            });
        return found == plugged.end() ? nullptr : *found;
    }

    [[nodiscard]] const DeviceState* Latest(std::string_view identity) const
    {
        const auto found = latest.find(identity);
        return found == latest.end() ? nullptr : found->second.get();
    }
};

namespace {

class InProcessChannel final : public DeviceChannel {
public:
    InProcessChannel(
        std::shared_ptr<InProcessHid::State> state, std::shared_ptr<DeviceState> device, Access access)
        : m_state(std::move(state))
        , m_device(std::move(device))
    {
        m_channel.access = access;
        const std::lock_guard lock(m_state->mutex);
        m_device->channels.push_back(&m_channel);
        ++m_device->counts.opens;
        ++m_device->counts.openChannels;
    }

    ~InProcessChannel() override
    {
        const std::lock_guard lock(m_state->mutex);
        std::erase(m_device->channels, &m_channel);
        --m_device->counts.openChannels;
        m_state->changed.notify_all();
    }

    InProcessChannel(const InProcessChannel&) = delete;
    InProcessChannel& operator=(const InProcessChannel&) = delete;

    [[nodiscard]] Access Granted() const override { return m_channel.access; }

    ReadResult ReadReport(std::span<std::uint8_t> buffer) override
    {
        std::unique_lock lock(m_state->mutex);
        if (m_channel.access != Access::ReadWrite)
            return { ReadOutcome::Failed, 0, EBADF };
        ++m_device->counts.readsStarted;
        const auto ready = [this] {
            return m_channel.woken || !m_device->plugged || m_device->pendingFailures > 0
                || !m_channel.reports.empty();
        };
        if (!ready()) {
            ++m_device->counts.blockedReads;
            m_state->changed.notify_all();
            m_state->changed.wait(lock, ready);
            --m_device->counts.blockedReads;
            m_state->changed.notify_all();
        }
        if (m_channel.woken) {
            m_channel.woken = false;
            return { ReadOutcome::Woken, 0, 0 };
        }
        if (!m_device->plugged)
            return { ReadOutcome::Gone, 0, ENODEV };
        if (m_device->pendingFailures > 0) {
            --m_device->pendingFailures;
            return { ReadOutcome::Failed, 0, m_device->failureError };
        }
        const std::vector<std::uint8_t> report = std::move(m_channel.reports.front());
        m_channel.reports.pop_front();
        ++m_device->counts.reportsRead;
        m_state->changed.notify_all();
        const std::size_t copied = std::min(report.size(), buffer.size());
        std::copy_n(report.begin(), copied, buffer.begin());
        return { ReadOutcome::Report, m_device->device.padsReports ? buffer.size() : copied, 0 };
    }

    void Wake() override
    {
        const std::lock_guard lock(m_state->mutex);
        m_channel.woken = true;
        ++m_device->counts.wakes;
        m_state->changed.notify_all();
    }

    std::optional<std::string> ProductString() override { return Text(&TestDevice::productString); }
    std::optional<std::string> SerialNumberString() override { return Text(&TestDevice::serialNumber); }

    std::optional<std::string> IndexedString(int index) override
    {
        const std::lock_guard lock(m_state->mutex);
        if (!m_device->plugged || !m_state->readsIndexedStrings || index != 0)
            return std::nullopt;
        return m_device->device.indexZero;
    }

    Status SetInputBufferCount(int count) override
    {
        const std::lock_guard lock(m_state->mutex);
        if (!m_device->plugged)
            return SystemError { "set input buffer count", ENODEV };
        if (count < 2 || count > kLargestInputBufferCount)
            return SystemError { "set input buffer count", EINVAL };
        m_channel.inputBufferCount = count;
        return {};
    }

private:
    std::optional<std::string> Text(std::optional<std::string> TestDevice::*text) const
    {
        const std::lock_guard lock(m_state->mutex);
        if (!m_device->plugged)
            return std::nullopt;
        return m_device->device.*text;
    }

    std::shared_ptr<InProcessHid::State> m_state;
    std::shared_ptr<DeviceState> m_device;
    ChannelState m_channel;
};

class InProcessBackend final : public Backend {
public:
    explicit InProcessBackend(std::shared_ptr<InProcessHid::State> state)
        : m_state(std::move(state))
    {
    }

    ~InProcessBackend() override
    {
        const std::lock_guard lock(m_state->mutex);
        std::erase(m_state->changeCallbacks, &m_changed);
    }

    InProcessBackend(const InProcessBackend&) = delete;
    InProcessBackend& operator=(const InProcessBackend&) = delete;

    [[nodiscard]] bool Available() override
    {
        const std::lock_guard lock(m_state->mutex);
        return m_state->available;
    }

    [[nodiscard]] bool ReadsIndexedStrings() const override
    {
        const std::lock_guard lock(m_state->mutex);
        return m_state->readsIndexedStrings;
    }

    Status StartChangeNotifications(std::function<void()> changed) override
    {
        const std::lock_guard lock(m_state->mutex);
        if (m_state->notificationsFail)
            return SystemError { "start change notifications", EMFILE };
        if (m_changed)
            return SystemError { "start change notifications", EALREADY };
        m_changed = std::move(changed);
        m_state->changeCallbacks.push_back(&m_changed);
        return {};
    }

    std::vector<FoundDevice> Enumerate() override
    {
        const std::lock_guard lock(m_state->mutex);
        ++m_state->enumerations;
        std::vector<FoundDevice> found;
        for (const std::shared_ptr<DeviceState>& device : m_state->plugged) {
            const TestDevice& data = device->device;
            found.push_back({ data.identity, data.identity, data.vendor, data.product, data.inputReportLength,
                data.numberedReports, data.identity, std::string() });
        }
        return found;
    }

    Result<std::unique_ptr<DeviceChannel>> Open(const FoundDevice& device, Access access) override
    {
        std::shared_ptr<DeviceState> state;
        {
            const std::lock_guard lock(m_state->mutex);
            state = m_state->Plugged(device.location);
            if (!state)
                return SystemError { "open " + device.location, ENODEV };
            const OpenRule opens = state->device.opens;
            if (opens == OpenRule::Never
                || (opens == OpenRule::WithoutAccessOnly && access == Access::ReadWrite))
                return SystemError { "open " + device.location, EACCES };
        }
        return std::unique_ptr<DeviceChannel>(
            std::make_unique<InProcessChannel>(m_state, std::move(state), access));
    }

private:
    std::shared_ptr<InProcessHid::State> m_state;
    std::function<void()> m_changed;
};

} // namespace

InProcessHid::InProcessHid()
    : m_state(std::make_shared<State>())
{
}

InProcessHid::~InProcessHid() = default;

std::unique_ptr<Backend> InProcessHid::MakeBackend()
{
    return std::make_unique<InProcessBackend>(m_state);
}

void InProcessHid::SetAvailable(bool available)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->available = available;
}

void InProcessHid::SetReadsIndexedStrings(bool reads)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->readsIndexedStrings = reads;
}

void InProcessHid::SetChangeNotificationsFail(bool fail)
{
    const std::lock_guard lock(m_state->mutex);
    m_state->notificationsFail = fail;
}

bool InProcessHid::Plug(TestDevice device)
{
    const std::lock_guard lock(m_state->mutex);
    if (m_state->Plugged(device.identity))
        return false;
    auto state = std::make_shared<DeviceState>();
    state->device = std::move(device);
    m_state->latest[state->device.identity] = state;
    m_state->plugged.push_back(std::move(state));
    return true;
}

bool InProcessHid::Unplug(std::string_view identity)
{
    const std::lock_guard lock(m_state->mutex);
    const std::shared_ptr<DeviceState> device = m_state->Plugged(identity);
    if (!device)
        return false;
    device->plugged = false;
    std::erase(m_state->plugged, device);
    m_state->changed.notify_all();
    return true;
}

void InProcessHid::SetOpens(std::string_view identity, OpenRule opens)
{
    const std::lock_guard lock(m_state->mutex);
    if (const std::shared_ptr<DeviceState> device = m_state->Plugged(identity))
        device->device.opens = opens;
}

bool InProcessHid::Apply(const DeviceStep& step)
{
    switch (step.action) {
    case DeviceStep::Action::Plug:
        return Plug(step.device);
    case DeviceStep::Action::Unplug:
        return Unplug(step.device.identity);
    case DeviceStep::Action::AllowOpens:
        SetOpens(step.device.identity, OpenRule::ReadWrite);
        return true;
    }
    return false;
}

void InProcessHid::SetProductString(std::string_view identity, std::optional<std::string> text)
{
    const std::lock_guard lock(m_state->mutex);
    if (const std::shared_ptr<DeviceState> device = m_state->Plugged(identity))
        device->device.productString = std::move(text);
}

void InProcessHid::SetSerialNumber(std::string_view identity, std::optional<std::string> text)
{
    const std::lock_guard lock(m_state->mutex);
    if (const std::shared_ptr<DeviceState> device = m_state->Plugged(identity))
        device->device.serialNumber = std::move(text);
}

void InProcessHid::Notify()
{
    const std::lock_guard lock(m_state->mutex);
    // Under the lock, so that no backend is destroyed during its call.
    for (const std::function<void()>* changed : m_state->changeCallbacks)
        (*changed)();
}

int InProcessHid::Report(std::string_view identity, std::span<const std::uint8_t> bytes)
{
    const std::lock_guard lock(m_state->mutex);
    const std::shared_ptr<DeviceState> device = m_state->Plugged(identity);
    if (!device)
        return 0;
    // As the reader sees it: a device that does not number its reports gets a 0 in front.
    const std::size_t idLength = device->device.numberedReports ? 0 : 1;
    std::vector<std::uint8_t> report(idLength + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), report.begin() + static_cast<std::ptrdiff_t>(idLength));
    int reached = 0;
    for (ChannelState* channel : device->channels) {
        if (channel->access != Access::ReadWrite)
            continue;
        if (static_cast<int>(channel->reports.size()) >= channel->inputBufferCount)
            channel->reports.pop_front();
        channel->reports.push_back(report);
        ++reached;
    }
    m_state->changed.notify_all();
    return reached;
}

void InProcessHid::FailReads(std::string_view identity, int count, int error)
{
    const std::lock_guard lock(m_state->mutex);
    if (const std::shared_ptr<DeviceState> device = m_state->Plugged(identity)) {
        device->pendingFailures = count;
        device->failureError = error;
        m_state->changed.notify_all();
    }
}

InProcessHid::DeviceCounts InProcessHid::Counts(std::string_view identity) const
{
    const std::lock_guard lock(m_state->mutex);
    const DeviceState* device = m_state->Latest(identity);
    return device != nullptr ? device->counts : DeviceCounts {};
}

bool InProcessHid::WaitForCounts(std::string_view identity,
    const std::function<bool(const DeviceCounts&)>& until, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, timeout, [&] {
        const DeviceState* device = m_state->Latest(identity);
        return until(device != nullptr ? device->counts : DeviceCounts {});
    });
}

int InProcessHid::Enumerations() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->enumerations;
}

std::vector<int> InProcessHid::InputBufferCounts(std::string_view identity) const
{
    const std::lock_guard lock(m_state->mutex);
    std::vector<int> counts;
    if (const DeviceState* device = m_state->Latest(identity)) {
        for (const ChannelState* channel : device->channels)
            counts.push_back(channel->inputBufferCount);
    }
    return counts;
}

ReportFlood::ReportFlood(InProcessHid& system, std::vector<DeviceReport> reports)
    : m_thread([this, &system, reports = std::move(reports)] {
        while (m_running) {
            for (const auto& [identity, report] : reports)
                system.Report(identity, report);
        }
    })
{
}

ReportFlood::~ReportFlood()
{
    Stop();
}

void ReportFlood::Stop()
{
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace platform::hid::testing
