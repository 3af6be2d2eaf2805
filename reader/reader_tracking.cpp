#include "reader/reader_tracking.h"

#include "platform/hid/controller.h"
#include "reader/formatting.h"
#include "reader/node_name.h"
#include "thermo/device_tracking.h"
#include "thermo/report_text.h"

#include <span>
#include <utility>

namespace reader {

namespace {

// The status bar's texts, told to the stream instead.
class StatusSink final : public thermo::ReadingSink {
public:
    explicit StatusSink(TextStream& stream)
        : m_stream(stream)
    {
    }
    void SetTitle(const std::string& /*text*/) override { }
    void SetReading(const std::string& /*text*/) override { }
    void SetConnectionText(const std::string& text) override { m_stream.WriteLine(EscapeControls(text)); }

private:
    TextStream& m_stream;
};

} // namespace

DeviceIdentity IdentityOf(TJvHidDevice& device, const std::map<std::string, std::string>& labels)
{
    DeviceIdentity identity;
    identity.device = device.DevicePath();
    identity.vendorId = device.VendorID();
    identity.productId = device.ProductID();
    identity.product = device.ProductName();
    identity.serial = device.SerialNumber();
    identity.description = thermo::DescribeDevice(device);
    identity.node = NodeName(
        identity.vendorId, identity.productId, identity.serial, device.PortPath(), device.Identity());
    if (const auto label = labels.find(identity.node); label != labels.end())
        identity.label = label->second;
    return identity;
}

ReaderTracking::ReaderTracking(const Options& options, std::vector<ReadingOutput*> outputs,
    TextStream& status, TextStream& out, platform::loop::plain::PlainEventQueue& loop,
    std::int32_t storedCorrection)
    : m_options(options)
    , m_outputs(std::move(outputs))
    , m_status(status)
    , m_out(out)
    , m_loop(loop)
    , m_correction(options.correction.value_or(storedCorrection))
{
}

ReaderTracking::~ReaderTracking() = default;

void ReaderTracking::Bind(TJvHidDeviceController& hid)
{
    m_hid = &hid;
    hid.OnArrival = [this](TJvHidDevice* HidDev) {
        if (m_options.mode != Mode::List && Selected(*HidDev)) {
            StatusSink sink(m_status);
            thermo::hidArrival(sink, HidDev);
        }
    };
    hid.OnRemoval = [this](TJvHidDevice* HidDev) {
        if (m_options.mode != Mode::List && Selected(*HidDev)) {
            StatusSink sink(m_status);
            thermo::hidRemoval(sink, HidDev);
        }
    };
    hid.OnDeviceChange = [this](TObject* /*Sender*/) { Rebuild(); };
    hid.OnDeviceData = [this](TJvHidDevice* HidDev, std::uint8_t ReportID, const std::uint8_t* Data,
                           std::uint16_t Size) { this->Data(HidDev, ReportID, Data, Size); };
    if (m_options.mode == Mode::Once)
        m_loop.RunAfter(m_options.timeout, m_lifetime.Token(), [this] { OnceTimedOut(); });
}

bool ReaderTracking::Selected(TJvHidDevice& device) const
{
    if (m_options.all)
        return true;
    for (const DeviceMatch& match : m_options.matches) {
        if (match.vendorId == device.VendorID() && match.productId == device.ProductID()
            && (!match.product || *match.product == device.ProductName()))
            return true;
    }
    return false;
}

void ReaderTracking::SetStoredCorrection(std::int32_t correction)
{
    if (m_options.correction || correction == m_correction)
        return;
    m_correction = correction;
    for (ReadingOutput* output : m_outputs)
        output->CorrectionChanged(correction);
    CheckOut();
}

void ReaderTracking::Flush()
{
    for (ReadingOutput* output : m_outputs)
        output->Flush();
}

void ReaderTracking::Rebuild()
{
    thermo::hidDeviceChange(m_held, *m_hid, m_dev);

    // The series of the selected devices held now; a device the rebuild no longer holds has ended its own.
    std::map<std::string, std::unique_ptr<Series>> previous = std::exchange(m_series, {});
    m_byDevice.clear();
    std::vector<Series*> arrived;
    for (const thermo::HeldDeviceList::Entry& entry : m_held.Entries()) {
        TJvHidDevice& device = *entry.device;
        if (!Selected(device))
            continue;
        std::unique_ptr<Series> series;
        if (auto found = previous.find(device.Identity()); found != previous.end()) {
            series = std::move(found->second);
            previous.erase(found);
        } else {
            series = std::make_unique<Series>();
            series->identity = IdentityOf(device, m_options.labels);
            arrived.push_back(series.get());
        }
        series->readable = device.HasReadAccess();
        m_byDevice[&device] = series.get();
        m_series[device.Identity()] = std::move(series);
    }
    for (auto& [key, series] : previous) {
        if (series->pending)
            Emit(*series, *series->pending);
        for (ReadingOutput* output : m_outputs)
            output->DeviceRemoved(series->identity);
    }
    for (Series* series : arrived) {
        for (ReadingOutput* output : m_outputs)
            output->DeviceArrived(series->identity);
    }
    CheckOut();
    if (!m_firstScanDone) {
        m_firstScanDone = true;
        FirstScanDone();
    }
}

void ReaderTracking::FirstScanDone()
{
    if (m_options.mode == Mode::List) {
        for (const thermo::HeldDeviceList::Entry& entry : m_held.Entries()) {
            const auto series = m_byDevice.find(entry.device);
            if (series == m_byDevice.end())
                continue;
            const DeviceIdentity& identity = series->second->identity;
            m_out.WriteLine(m_options.json ? DeviceJson(identity, series->second->readable)
                                           : DeviceLine(identity, series->second->readable));
        }
        m_loop.Quit(0);
        return;
    }
    if (m_options.mode == Mode::Once) {
        for (const auto& [key, series] : m_series)
            m_awaited.emplace(
                key, EscapeControls(ShownName(series->identity)) + " (" + series->identity.node + ")");
        if (m_awaited.empty()) {
            m_status.WriteLine("no matching device");
            m_loop.Quit(1);
        }
    }
}

void ReaderTracking::OnceTimedOut()
{
    // A device that went before it reported is still awaited: it counts as failed.
    for (const auto& [key, name] : m_awaited)
        m_status.WriteLine("no report within the timeout: " + name);
    m_loop.Quit(m_awaited.empty() ? 0 : 1);
}

void ReaderTracking::Data(
    TJvHidDevice* device, std::uint8_t reportId, const std::uint8_t* data, std::uint16_t size)
{
    const auto found = m_byDevice.find(device);
    if (found == m_byDevice.end())
        return;
    Series& series = *found->second;
    const std::span<const std::uint8_t> bytes(data, size);
    const thermo::ReportValue value = thermo::DecodeReport(bytes, m_correction);
    Reading reading;
    reading.time = std::chrono::system_clock::now();
    reading.reportId = reportId;
    reading.data = thermo::ReportHexText(bytes);
    reading.kelvins = value.kelvins;
    reading.correction = m_correction;
    reading.celsius = value.celsius;

    if (m_options.mode == Mode::Once) {
        const auto awaited = m_awaited.find(device->Identity());
        if (awaited == m_awaited.end())
            return;
        m_awaited.erase(awaited);
        Emit(series, reading);
        if (m_awaited.empty())
            m_loop.Quit(0);
        return;
    }
    if (!m_options.interval) {
        Emit(series, reading);
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!series.lastLine || now - *series.lastLine >= *m_options.interval) {
        series.pending.reset();
        Emit(series, reading);
        series.lastLine = now;
        return;
    }
    series.pending = reading;
    if (!series.lineDue) {
        series.lineDue = true;
        const auto wait
            = std::chrono::ceil<std::chrono::milliseconds>(*series.lastLine + *m_options.interval - now);
        m_loop.RunAfter(
            wait, series.lifetime.Token(), [this, key = device->Identity()] { EmitPending(key); });
    }
}

void ReaderTracking::EmitPending(const std::string& key)
{
    const auto found = m_series.find(key);
    if (found == m_series.end())
        return;
    Series& series = *found->second;
    series.lineDue = false;
    if (!series.pending)
        return;
    Emit(series, *series.pending);
    series.pending.reset();
    series.lastLine = std::chrono::steady_clock::now();
}

void ReaderTracking::Emit(Series& series, const Reading& reading)
{
    for (ReadingOutput* output : m_outputs)
        output->Report(series.identity, reading);
    CheckOut();
}

void ReaderTracking::CheckOut()
{
    if (m_out.Closed())
        m_loop.Quit(0);
}

} // namespace reader
