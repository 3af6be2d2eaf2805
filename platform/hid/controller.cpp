#include "platform/hid/controller.h"

#include "platform/hid/device_text.h"
#include "platform/hid/read_thread.h"

#include <algorithm>
#include <utility>

using platform::hid::Access;
using platform::hid::DeviceChannel;
using platform::hid::FoundDevice;

namespace {

template <class T> void EraseValue(std::vector<T>& values, const T& value)
{
    const auto found = std::find(values.begin(), values.end(), value);
    if (found != values.end())
        values.erase(found);
}

} // namespace

TJvHidDevice::TJvHidDevice(TJvHidDeviceController& owner, FoundDevice found,
    std::unique_ptr<DeviceChannel> channel, Handlers handlers)
    : m_controller(&owner)
    , m_found(std::move(found))
    , m_channel(std::move(channel))
    , m_handlers(std::move(handlers))
    , m_readAccess(m_channel->Granted() == Access::ReadWrite)
    , m_readsIndexedStrings(owner.m_backend->ReadsIndexedStrings())
{
}

TJvHidDevice::~TJvHidDevice()
{
    switch (m_ownership) {
    case Ownership::Held:
        m_controller->Forget(this);
        break;
    case Ownership::CheckedOut:
        m_controller->GiveBack(this);
        break;
    case Ownership::LeftToProgram:
        break;
    }
    StopReading();
}

bool TJvHidDevice::MayReadTexts() const
{
    return m_pluggedIn && m_channel && m_controller != nullptr
        && (m_ownership == Ownership::CheckedOut || m_controller->m_plugNotificationDevice == this);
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

TJvHidDeviceController::TJvHidDeviceController(std::unique_ptr<platform::hid::Backend> backend)
    : m_backend(std::move(backend))
{
    if (!m_backend || !m_backend->Available())
        return;
    // Without a way to wake the main thread no report could be handed over:
    // the controller then stays as without HID support.
    m_handOffWakeup = platform::loop::MakeMainLoopWakeup([this] { m_handOffs->RunWaiting(); });
    m_changeWakeup = platform::loop::MakeMainLoopWakeup([this] {
        if (m_followingChanges)
            RequestScan(false);
    });
    if (!m_handOffWakeup || !m_changeWakeup)
        return;
    m_handOffs = std::make_unique<platform::hid::ReportHandOffs>(*m_handOffWakeup);

    StartFollowingChanges();
    platform::loop::PostToMainLoop(m_lifetime.Token(), [this] { RequestScan(true); });
}

void TJvHidDeviceController::StartFollowingChanges()
{
    // NOTE: without change notifications the forced first scan still runs;
    // later plugging is then not seen.
    platform::loop::Wakeup* wakeup = m_changeWakeup.get();
    m_followingChanges = m_backend->StartChangeNotifications([wakeup] { wakeup->Signal(); }).Ok();
}

TJvHidDeviceController::~TJvHidDeviceController()
{
    m_followingChanges = false;
    OnArrival = nullptr;
    OnRemoval = nullptr;
    OnDeviceUnplug = nullptr;
    OnDeviceChange = nullptr;
    OnDeviceData = nullptr;
    OnDeviceDataError = nullptr;

    // Every reader ends first, so no report is handed over after this and
    // none that was handed over is left waiting.
    std::vector<TJvHidDevice*> left;
    for (TJvHidDevice* device : std::exchange(m_devices, {})) {
        device->StopReading();
        if (device->m_ownership != TJvHidDevice::Ownership::CheckedOut)
            continue;
        device->m_ownership = TJvHidDevice::Ownership::LeftToProgram;
        device->m_controller = nullptr;
        left.push_back(device);
    }
    {
        // Out of the list first: their destructors find nothing left to forget.
        const std::vector<std::unique_ptr<TJvHidDevice>> untaken = std::exchange(m_held, {});
    }
    for (TJvHidDevice* device : left) {
        device->MarkGone();
        const TJvHidPlugEvent unplug = device->m_handlers.unplug;
        if (unplug)
            unplug(device);
    }
    m_handOffs.reset();
}

bool TJvHidDeviceController::CheckOut(TJvHidDevice*& HidDev)
{
    for (TJvHidDevice* device : m_devices) {
        if (device->m_ownership != TJvHidDevice::Ownership::Held)
            continue;
        // The program owns it from here on.
        HidDev = ReleaseHeld(device).release();
        device->m_ownership = TJvHidDevice::Ownership::CheckedOut;
        device->StartReading(*m_handOffs, std::chrono::milliseconds(std::max(DevThreadSleepTime, 0)));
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
        auto made = std::unique_ptr<TJvHidDevice>(new TJvHidDevice(*this, std::move(candidate.found),
            std::move(candidate.channel), { OnDeviceData, OnDeviceDataError, OnDeviceUnplug }));
        TJvHidDevice* device = Hold(std::move(made), m_devices.end());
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
    if (!isListed() || device->m_ownership != TJvHidDevice::Ownership::Held)
        return;
    EraseValue(m_devices, device);
    ReleaseHeld(device).reset();
}

TJvHidDevice* TJvHidDeviceController::Hold(
    std::unique_ptr<TJvHidDevice> device, std::vector<TJvHidDevice*>::iterator place)
{
    TJvHidDevice* held = device.get();
    if (place == m_devices.end())
        m_devices.push_back(held);
    else
        *place = held;
    m_held.push_back(std::move(device));
    return held;
}

std::unique_ptr<TJvHidDevice> TJvHidDeviceController::ReleaseHeld(const TJvHidDevice* device)
{
    const auto found = std::find_if(m_held.begin(), m_held.end(),
        [device](const std::unique_ptr<TJvHidDevice>& held) { return held.get() == device; });
    if (found == m_held.end())
        return nullptr;
    std::unique_ptr<TJvHidDevice> released = std::move(*found);
    m_held.erase(found);
    return released;
}

void TJvHidDeviceController::GiveBack(TJvHidDevice* device)
{
    device->CloseChannel();
    const auto place = std::find(m_devices.begin(), m_devices.end(), device);
    if (place == m_devices.end())
        return;
    // A device marked gone leaves the list; so does a present one that cannot be opened again.
    if (!device->IsPluggedIn()) {
        m_devices.erase(place);
        return;
    }
    platform::Result<std::unique_ptr<DeviceChannel>> channel = OpenDevice(device->m_found);
    if (!channel) {
        m_devices.erase(place);
        return;
    }
    Hold(std::unique_ptr<TJvHidDevice>(
             new TJvHidDevice(*this, device->m_found, std::move(channel).Value(), device->m_handlers)),
        place);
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
    // The object is being destroyed already: the ownership is let go, not exercised.
    [[maybe_unused]] TJvHidDevice* const destroying = ReleaseHeld(device).release();
}
