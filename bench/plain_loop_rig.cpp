#include "bench/plain_loop_rig.h"

#include "platform/hid/controller.h"
#include "platform/loop/main_loop.h"
#include "platform/loop/plain/linux/plain_linux_loop.h"
#include "reader/linux/descriptor_stream.h"
#include "reader/options.h"
#include "reader/reader_tracking.h"
#include "reader/text_outputs.h"
#include "thermo/device_tracking.h"
#include "thermo/held_devices.h"

#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

// Counts what reached the reader's outputs, after the reader's own outputs.
class CountingOutput final : public reader::ReadingOutput {
public:
    explicit CountingOutput(std::function<void()> counted)
        : m_counted(std::move(counted))
    {
    }
    void DeviceArrived(const reader::DeviceIdentity& /*device*/) override
    {
        ++held;
        m_counted();
    }
    void DeviceRemoved(const reader::DeviceIdentity& /*device*/) override
    {
        --held;
        m_counted();
    }
    void Report(const reader::DeviceIdentity& /*device*/, const reader::Reading& /*reading*/) override
    {
        ++reports;
        m_counted();
    }

    int held = 0;
    std::uint64_t reports = 0;

private:
    std::function<void()> m_counted;
};

class DevNull {
public:
    DevNull()
        : m_descriptor(::open("/dev/null", O_WRONLY | O_CLOEXEC))
    {
        if (m_descriptor < 0)
            throw std::runtime_error("/dev/null cannot be opened");
    }
    ~DevNull() { ::close(m_descriptor); }
    DevNull(const DevNull&) = delete;
    DevNull& operator=(const DevNull&) = delete;
    [[nodiscard]] int Get() const { return m_descriptor; }

private:
    int m_descriptor;
};

} // namespace

const char* PlainReaderName(PlainReader reader)
{
    return reader == PlainReader::Reader ? "reader" : "controller";
}

// In the order they are made; the controller goes first (its shutdown runs
// the held devices' handlers), the loop last.
struct PlainLoopRig::Parts {
    std::unique_ptr<platform::loop::plain::LinuxPlainLoop> ownedLoop
        = platform::loop::plain::MakeLinuxPlainLoop();
    platform::loop::plain::LinuxPlainLoop& loop = *ownedLoop;
    platform::loop::MainLoop mainLoop { std::move(ownedLoop) };
    std::shared_ptr<ScanTrigger> trigger = std::make_shared<ScanTrigger>();

    // Checked after each report and device change: the loop ends once it holds.
    std::function<bool()> done;
    void Counted()
    {
        if (done && done())
            loop.Quit(0);
    }

    DevNull devNull;
    reader::linux_system::DescriptorStream out { devNull.Get() };
    reader::linux_system::DescriptorStream status { devNull.Get() };
    std::vector<std::unique_ptr<reader::ReadingOutput>> outputs;
    CountingOutput* counting = nullptr;
    std::optional<reader::ReaderTracking> tracking;

    // The controller column's own tracking.
    thermo::HeldDeviceList held;
    TJvHidDevice* dev = nullptr;
    std::uint64_t controllerReports = 0;

    std::unique_ptr<TJvHidDeviceController> hid;
};

PlainLoopRig::PlainLoopRig(PlainReader reader, ReportNodes& nodes, const reader::ExportOptions& exports)
    : m_parts(std::make_unique<Parts>())
{
    Parts& parts = *m_parts;
    std::function<int()> heldCount;
    if (reader == PlainReader::Reader) {
        reader::Options options;
        options.all = true;
        options.exports = exports;
        std::string error;
        parts.outputs = reader::MakeExportOutputs(options.exports, error);
        if (!error.empty())
            throw std::runtime_error(error);
        if (options.PrintsReports())
            parts.outputs.push_back(std::make_unique<reader::LineOutput>(parts.out));
        auto counting = std::make_unique<CountingOutput>([&parts] { parts.Counted(); });
        parts.counting = counting.get();
        parts.outputs.push_back(std::move(counting));
        std::vector<reader::ReadingOutput*> pointers;
        for (const auto& output : parts.outputs)
            pointers.push_back(output.get());
        parts.tracking.emplace(options, pointers, parts.status, parts.out, parts.loop, 0);
        parts.hid = std::make_unique<TJvHidDeviceController>(nodes.MakeBackend(parts.trigger));
        parts.tracking->Bind(*parts.hid);
        heldCount = [&parts] { return parts.counting->held; };
    } else {
        parts.hid = std::make_unique<TJvHidDeviceController>(nodes.MakeBackend(parts.trigger));
        parts.hid->OnDeviceChange = [&parts](TObject* /*Sender*/) {
            thermo::hidDeviceChange(parts.held, *parts.hid, parts.dev);
            parts.Counted();
        };
        parts.hid->OnDeviceData = [&parts](TJvHidDevice* /*HidDev*/, std::uint8_t /*ReportID*/,
                                      const std::uint8_t* /*Data*/, std::uint16_t /*Size*/) {
            ++parts.controllerReports;
            parts.Counted();
        };
        heldCount = [&parts] { return parts.held.EntryCount(); };
    }
    parts.mainLoop.Enter();
    const int devices = nodes.Count();
    parts.done = [heldCount, devices] { return heldCount() == devices; };
    const platform::loop::Lifetime start;
    parts.loop.RunAfter(std::chrono::seconds(30), start.Token(), [&parts] { parts.loop.Quit(1); });
    const int status = parts.loop.Run();
    parts.done = nullptr;
    if (status != 0)
        throw std::runtime_error(std::string("the ") + PlainReaderName(reader) + " did not take the "
            + std::to_string(devices) + " devices");
}

PlainLoopRig::~PlainLoopRig()
{
    m_parts->done = nullptr;
    if (m_parts->tracking)
        m_parts->tracking->Flush();
    m_parts->hid.reset();
}

std::uint64_t PlainLoopRig::Reports() const
{
    return m_parts->counting != nullptr ? m_parts->counting->reports : m_parts->controllerReports;
}

bool PlainLoopRig::RunUntilReports(std::uint64_t reports, std::chrono::milliseconds timeout)
{
    Parts& parts = *m_parts;
    if (Reports() >= reports)
        return true;
    parts.done = [this, reports] { return Reports() >= reports; };
    const platform::loop::Lifetime run;
    parts.loop.RunAfter(timeout, run.Token(), [&parts] { parts.loop.Quit(1); });
    const int status = parts.loop.Run();
    parts.done = nullptr;
    return status == 0;
}

void PlainLoopRig::RunFor(std::chrono::milliseconds duration)
{
    Parts& parts = *m_parts;
    const platform::loop::Lifetime run;
    parts.loop.RunAfter(duration, run.Token(), [&parts] { parts.loop.Quit(0); });
    parts.loop.Run();
}

} // namespace bench
