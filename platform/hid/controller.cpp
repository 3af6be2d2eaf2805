#include "platform/hid/controller.h"

#include "platform/hid/device_text.h"
#include "platform/hid/event_counter.h"
#include "platform/hid/read_thread.h"
#include "platform/loop/main_loop.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <utility>

using platform::hid::Access;
using platform::hid::DeviceChannel;
using platform::hid::FoundDevice;

namespace {

// Devices that were checked out when their controller shut down and that the
// program has not destroyed yet. They are freed when the process ends, which
// is safe: their readers have ended and their channels are closed.
struct DevicesLeftToTheProgram {
    std::vector<TJvHidDevice*> devices;

    DevicesLeftToTheProgram() = default;
    DevicesLeftToTheProgram(const DevicesLeftToTheProgram&) = delete;
    DevicesLeftToTheProgram& operator=(const DevicesLeftToTheProgram&) = delete;
    ~DevicesLeftToTheProgram()
    {
        for (TJvHidDevice* device : std::exchange(devices, {}))
            delete device;
    }
};

DevicesLeftToTheProgram& LeftDevices()
{
    static DevicesLeftToTheProgram left;
    return left;
}

template <class T> void EraseValue(std::vector<T>& values, const T& value)
{
    const auto found = std::find(values.begin(), values.end(), value);
    if (found != values.end())
        values.erase(found);
}

} // namespace

TJvHidDevice::TJvHidDevice(TJvHidDeviceController& owner, FoundDevice found,
    std::unique_ptr<DeviceChannel> channel, Handlers handlers)
    : m_owner(&owner)
    , m_found(std::move(found))
    , m_channel(std::move(channel))
    , m_handlers(std::move(handlers))
    , m_readAccess(m_channel->Granted() == Access::ReadWrite)
    , m_readsIndexedStrings(owner.m_backend->ReadsIndexedStrings())
{
}

TJvHidDevice::~TJvHidDevice()
{
    if (m_owner == nullptr)
        EraseValue(LeftDevices().devices, this);
    else if (m_checkedOut)
        m_owner->GiveBack(this);
    else
        m_owner->Forget(this);
    StopReading();
}

bool TJvHidDevice::MayReadTexts() const
{
    return m_pluggedIn && m_channel && m_owner != nullptr
        && (m_checkedOut || m_owner->m_plugNotificationDevice == this);
}

std::string TJvHidDevice::ProductName()
{
    if (m_productName.empty() && MayReadTexts()) {
        if (const std::optional<std::string> text = m_channel->ProductString())
            m_productName = platform::hid::Utf8Text(platform::hid::DeviceText(*text));
    }
    return m_productName;
}

std::string TJvHidDevice::SerialNumber()
{
    if (m_serialNumber.empty() && MayReadTexts()) {
        if (const std::optional<std::string> text = m_channel->SerialNumberString()) {
            const std::u16string serial = platform::hid::DeviceText(*text);
            bool stands = true;
            if (m_readsIndexedStrings) {
                std::optional<std::u16string> indexZero;
                if (const std::optional<std::string> zero = m_channel->IndexedString(0))
                    indexZero = platform::hid::DeviceText(*zero);
                stands = platform::hid::SerialNumberStands(
                    serial, indexZero ? std::optional<std::u16string_view>(*indexZero) : std::nullopt);
            }
            if (stands)
                m_serialNumber = platform::hid::Utf8Text(serial);
        }
    }
    return m_serialNumber;
}

void TJvHidDevice::SetNumInputBuffers(int count)
{
    if (m_channel) [[maybe_unused]]
        const platform::Status ignored = m_channel->SetInputBufferCount(count);
}

void TJvHidDevice::SetNumReadingInputBuffers(int count)
{
    if (m_channel) [[maybe_unused]]
        const platform::Status ignored = m_channel->SetInputBufferCount(count);
}

void TJvHidDevice::StartReading(
    platform::hid::ReportHandOffs& handOffs, std::chrono::milliseconds failurePause)
{
    if (!m_channel || !m_readAccess || !m_handlers.data || m_found.inputReportLength == 0)
        return;
    platform::hid::ReportSink sink;
    // The handlers are copied before the call: a handler may destroy the device.
    sink.report = [this](std::uint8_t reportId, const std::uint8_t* data, std::uint16_t size) {
        const TJvHidDataEvent handler = m_handlers.data;
        handler(this, reportId, data, size);
    };
    if (m_handlers.dataError) {
        sink.readError = [this](int error) {
            const TJvHidDataErrorEvent handler = m_handlers.dataError;
            handler(this, error);
        };
    }
    m_reader = std::make_unique<platform::hid::TJvHidDeviceReadThread>(
        handOffs, *m_channel, m_found.inputReportLength, failurePause, std::move(sink));
}

void TJvHidDevice::StopReading()
{
    if (m_reader) {
        m_reader->Stop();
        m_reader.reset();
    }
}

void TJvHidDevice::CloseChannel()
{
    StopReading();
    m_channel.reset();
}

void TJvHidDevice::MarkGone()
{
    m_pluggedIn = false;
    CloseChannel();
}

TJvHidDeviceController::TJvHidDeviceController(
    std::unique_ptr<platform::hid::Backend> backend, QObject* parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{
    if (!m_backend || !m_backend->Available())
        return;
    // Without a way to wake the main thread no report could be handed over:
    // the controller then stays as without HID support.
    platform::Result<platform::hid::EventCounter> wakeup = platform::hid::EventCounter::Create();
    if (!wakeup)
        return;
    m_handOffs = std::make_unique<platform::hid::ReportHandOffs>(std::move(wakeup).Value());
    m_handOffNotifier
        = std::make_unique<QSocketNotifier>(m_handOffs->WakeupDescriptor(), QSocketNotifier::Read);
    connect(m_handOffNotifier.get(), &QSocketNotifier::activated, this, [this] { m_handOffs->RunWaiting(); });

    StartFollowingChanges();
    platform::loop::PostToMainLoop(this, [this] { RequestScan(true); });
}

void TJvHidDeviceController::StartFollowingChanges()
{
    // NOTE: without change notifications the forced first scan still runs;
    // later plugging is then not seen.
    platform::Result<int> descriptor = m_backend->StartChangeNotifications();
    if (!descriptor)
        return;
    m_changeNotifier = std::make_unique<QSocketNotifier>(descriptor.Value(), QSocketNotifier::Read);
    connect(m_changeNotifier.get(), &QSocketNotifier::activated, this, [this] {
        m_backend->ConsumeChangeNotifications();
        RequestScan(false);
    });
}

TJvHidDeviceController::~TJvHidDeviceController()
{
    m_changeNotifier.reset();
    OnArrival = nullptr;
    OnRemoval = nullptr;
    OnDeviceUnplug = nullptr;
    OnDeviceChange = nullptr;
    OnDeviceData = nullptr;
    OnDeviceDataError = nullptr;

    const std::vector<TJvHidDevice*> devices = std::exchange(m_devices, {});
    // Every reader ends first, so no report is handed over after this and
    // none that was handed over is left waiting.
    for (TJvHidDevice* device : devices) {
        device->m_owner = nullptr;
        device->StopReading();
    }
    for (TJvHidDevice* device : devices) {
        if (!device->m_checkedOut) {
            delete device;
            continue;
        }
        device->MarkGone();
        LeftDevices().devices.push_back(device);
        const TJvHidPlugEvent unplug = device->m_handlers.unplug;
        if (unplug)
            unplug(device);
    }
    m_handOffNotifier.reset();
    m_handOffs.reset();
}

bool TJvHidDeviceController::CheckOut(TJvHidDevice*& HidDev)
{
    for (TJvHidDevice* device : m_devices) {
        if (device->m_checkedOut)
            continue;
        device->m_checkedOut = true;
        device->StartReading(*m_handOffs, std::chrono::milliseconds(std::max(DevThreadSleepTime, 0)));
        HidDev = device;
        return true;
    }
    HidDev = nullptr;
    return false;
}

void TJvHidDeviceController::RequestScan(bool forced)
{
    if (!m_handOffs)
        return;
    // A notification that comes during a scan is not dropped: on Linux a
    // device sends one when it comes and one when it goes, so a dropped one
    // could leave a device unseen until something else changes.
    if (m_scanning) {
        m_scanRequested = true;
        m_forcedScanRequested = m_forcedScanRequested || forced;
        return;
    }
    m_scanning = true;
    Scan(forced);
    while (m_scanRequested) {
        m_scanRequested = false;
        Scan(std::exchange(m_forcedScanRequested, false));
    }
    m_scanning = false;
}

void TJvHidDeviceController::Scan(bool forced)
{
    struct Opened {
        FoundDevice found;
        std::unique_ptr<DeviceChannel> channel;
    };
    std::vector<Opened> opened;
    for (FoundDevice& found : m_backend->Enumerate()) {
        platform::Result<std::unique_ptr<DeviceChannel>> channel = OpenDevice(found);
        // A device that cannot be opened either way is left out of this scan; the next one tries again.
        if (channel)
            opened.push_back({ std::move(found), std::move(channel).Value() });
    }
    const auto isFound = [&opened](const std::string& identity) {
        return std::any_of(opened.begin(), opened.end(),
            [&identity](const Opened& candidate) { return candidate.found.identity == identity; });
    };
    const auto isListed = [this](const TJvHidDevice* device) {
        return std::find(m_devices.begin(), m_devices.end(), device) != m_devices.end();
    };

    bool changed = false;
    // From the end of the list towards its start. A device already marked
    // gone was reported when it went and is not reported again.
    const std::vector<TJvHidDevice*> listed = m_devices;
    for (auto device = listed.rbegin(); device != listed.rend(); ++device) {
        if (!isListed(*device) || !(*device)->IsPluggedIn() || isFound((*device)->Identity()))
            continue;
        changed = true;
        ReportRemoval(*device);
    }

    for (Opened& candidate : opened) {
        const bool known
            = std::any_of(m_devices.begin(), m_devices.end(), [&candidate](const TJvHidDevice* device) {
                  return device->IsPluggedIn() && device->Identity() == candidate.found.identity;
              });
        if (known) {
            // The listed object stays, with the texts it has read.
            candidate.channel.reset();
            continue;
        }
        auto* device = new TJvHidDevice(*this, std::move(candidate.found), std::move(candidate.channel),
            { OnDeviceData, OnDeviceDataError, OnDeviceUnplug });
        m_devices.push_back(device);
        changed = true;
        m_plugNotificationDevice = device;
        if (const TJvHidPlugEvent arrival = OnArrival)
            arrival(device);
        m_plugNotificationDevice = nullptr;
    }

    if (changed || forced) {
        if (const TNotifyEvent change = OnDeviceChange)
            change(this);
    }
}

void TJvHidDeviceController::ReportRemoval(TJvHidDevice* device)
{
    const auto isListed
        = [this, device] { return std::find(m_devices.begin(), m_devices.end(), device) != m_devices.end(); };
    device->MarkGone();
    // A handler may destroy the device: each step checks that it is still listed.
    if (const TJvHidPlugEvent unplug = OnDeviceUnplug)
        unplug(device);
    if (!isListed())
        return;
    m_plugNotificationDevice = device;
    if (const TJvHidPlugEvent removal = OnRemoval)
        removal(device);
    m_plugNotificationDevice = nullptr;
    if (!isListed() || device->m_checkedOut)
        return;
    EraseValue(m_devices, device);
    device->m_owner = nullptr;
    delete device;
}

void TJvHidDeviceController::GiveBack(TJvHidDevice* device)
{
    device->CloseChannel();
    const auto place = std::find(m_devices.begin(), m_devices.end(), device);
    if (place == m_devices.end())
        return;
    platform::Result<std::unique_ptr<DeviceChannel>> channel
        = device->IsPluggedIn() ? OpenDevice(device->m_found) : platform::SystemError { "open", ENODEV };
    if (!channel) {
        m_devices.erase(place);
        return;
    }
    *place = new TJvHidDevice(*this, device->m_found, std::move(channel).Value(), device->m_handlers);
}

platform::Result<std::unique_ptr<DeviceChannel>> TJvHidDeviceController::OpenDevice(const FoundDevice& found)
{
    platform::Result<std::unique_ptr<DeviceChannel>> channel = m_backend->Open(found, Access::ReadWrite);
    if (!channel)
        channel = m_backend->Open(found, Access::None);
    return channel;
}

void TJvHidDeviceController::Forget(TJvHidDevice* device)
{
    device->CloseChannel();
    EraseValue(m_devices, device);
}
