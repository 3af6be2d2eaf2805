#include "platform/hid/windows/windows_backend.h"

#include "platform/hid/windows/device_change_window.h"
#include "platform/hid/windows/hid_api.h"
#include "platform/hid/windows/hid_channel.h"
#include "platform/hid/windows/unique_handle.h"
#include "platform/text/windows/wide_text.h"

#include <algorithm>
#include <array>
#include <cwctype>
#include <optional>

namespace platform::hid::windows {

namespace {

// Owns a SetupDi device information set.
class DeviceInfoSet {
public:
    explicit DeviceInfoSet(HDEVINFO set)
        : m_set(set)
    {
    }
    DeviceInfoSet(const DeviceInfoSet&) = delete;
    DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
    ~DeviceInfoSet()
    {
        if (Valid())
            ::SetupDiDestroyDeviceInfoList(m_set);
    }

    [[nodiscard]] bool Valid() const { return m_set != INVALID_HANDLE_VALUE; }
    [[nodiscard]] HDEVINFO Get() const { return m_set; }

private:
    HDEVINFO m_set;
};

// Owns what HidD_GetPreparsedData gives.
class PreparsedData {
public:
    explicit PreparsedData(HANDLE device)
    {
        if (::HidD_GetPreparsedData(device, &m_data) == FALSE)
            m_data = nullptr;
    }
    PreparsedData(const PreparsedData&) = delete;
    PreparsedData& operator=(const PreparsedData&) = delete;
    ~PreparsedData()
    {
        if (m_data != nullptr)
            ::HidD_FreePreparsedData(m_data);
    }

    [[nodiscard]] bool Valid() const { return m_data != nullptr; }
    [[nodiscard]] PHIDP_PREPARSED_DATA Get() const { return m_data; }

private:
    PHIDP_PREPARSED_DATA m_data = nullptr;
};

UniqueHandle OpenInterface(const std::wstring& path, DWORD access)
{
    return UniqueHandle(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
}

// Whether any report of one kind carries a report ID. The system keeps the
// ID of each report item in its caps, 0 for a device without report IDs.
bool NumbersReports(PHIDP_PREPARSED_DATA data, HIDP_REPORT_TYPE type, USHORT valueCount, USHORT buttonCount)
{
    std::vector<HIDP_VALUE_CAPS> values(valueCount);
    USHORT length = valueCount;
    if (length != 0 && ::HidP_GetValueCaps(type, values.data(), &length, data) == HIDP_STATUS_SUCCESS
        && std::any_of(values.begin(), values.begin() + length,
            [](const HIDP_VALUE_CAPS& caps) { return caps.ReportID != 0; }))
        return true;
    std::vector<HIDP_BUTTON_CAPS> buttons(buttonCount);
    length = buttonCount;
    return length != 0 && ::HidP_GetButtonCaps(type, buttons.data(), &length, data) == HIDP_STATUS_SUCCESS
        && std::any_of(buttons.begin(), buttons.begin() + length,
            [](const HIDP_BUTTON_CAPS& caps) { return caps.ReportID != 0; });
}

// The description of one interface, or nullopt when it cannot be opened or read.
std::optional<FoundDevice> Describe(const std::wstring& path, const std::wstring& instance)
{
    const UniqueHandle device = OpenInterface(path, 0);
    if (!device.Valid())
        return std::nullopt;
    HIDD_ATTRIBUTES attributes {};
    attributes.Size = sizeof attributes;
    if (::HidD_GetAttributes(device.Get(), &attributes) == FALSE)
        return std::nullopt;
    const PreparsedData data(device.Get());
    HIDP_CAPS caps {};
    if (!data.Valid() || ::HidP_GetCaps(data.Get(), &caps) != HIDP_STATUS_SUCCESS)
        return std::nullopt;

    FoundDevice found;
    std::wstring upper(instance);
    std::transform(upper.begin(), upper.end(), upper.begin(),
        [](wchar_t unit) { return static_cast<wchar_t>(std::towupper(unit)); });
    found.identity = platform::text::Utf8FromWide(upper);
    found.devicePath = platform::text::Utf8FromWide(instance);
    found.location = platform::text::Utf8FromWide(path);
    found.vendor = attributes.VendorID;
    found.product = attributes.ProductID;
    found.inputReportLength = caps.InputReportByteLength;
    found.numberedReports
        = NumbersReports(data.Get(), HidP_Input, caps.NumberInputValueCaps, caps.NumberInputButtonCaps)
        || NumbersReports(data.Get(), HidP_Output, caps.NumberOutputValueCaps, caps.NumberOutputButtonCaps)
        || NumbersReports(
            data.Get(), HidP_Feature, caps.NumberFeatureValueCaps, caps.NumberFeatureButtonCaps);
    return found;
}

} // namespace

WindowsBackend::WindowsBackend() = default;
WindowsBackend::~WindowsBackend() = default;

Status WindowsBackend::StartChangeNotifications(std::function<void()> changed)
{
    Result<std::unique_ptr<DeviceChangeWindow>> window = DeviceChangeWindow::Create(std::move(changed));
    if (!window)
        return window.Error();
    m_changeWindow = std::move(window).Value();
    return {};
}

std::vector<FoundDevice> WindowsBackend::Enumerate()
{
    GUID hidClass {};
    ::HidD_GetHidGuid(&hidClass);
    const DeviceInfoSet set(
        ::SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.Valid())
        return {};

    std::vector<FoundDevice> devices;
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA interfaceData {};
        interfaceData.cbSize = sizeof interfaceData;
        if (::SetupDiEnumDeviceInterfaces(set.Get(), nullptr, &hidClass, index, &interfaceData) == FALSE)
            break; // ERROR_NO_MORE_ITEMS, or a set that cannot be read further

        DWORD needed = 0;
        ::SetupDiGetDeviceInterfaceDetailW(set.Get(), &interfaceData, nullptr, 0, &needed, nullptr);
        if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
            continue;
        // DWORDs keep the structure aligned.
        std::vector<DWORD> storage((needed + sizeof(DWORD) - 1) / sizeof(DWORD));
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        SP_DEVINFO_DATA deviceData {};
        deviceData.cbSize = sizeof deviceData;
        if (::SetupDiGetDeviceInterfaceDetailW(
                set.Get(), &interfaceData, detail, needed, nullptr, &deviceData)
            == FALSE)
            continue;

        std::array<wchar_t, MAX_DEVICE_ID_LEN> instance {};
        if (::SetupDiGetDeviceInstanceIdW(
                set.Get(), &deviceData, instance.data(), static_cast<DWORD>(instance.size()), nullptr)
            == FALSE)
            continue;

        if (std::optional<FoundDevice> found = Describe(detail->DevicePath, instance.data()))
            devices.push_back(std::move(*found));
    }
    return devices;
}

Result<std::unique_ptr<DeviceChannel>> WindowsBackend::Open(const FoundDevice& device, Access access)
{
    const DWORD rights = access == Access::ReadWrite ? GENERIC_READ | GENERIC_WRITE : 0;
    UniqueHandle handle = OpenInterface(platform::text::WideFromUtf8(device.location), rights);
    if (!handle.Valid())
        return SystemError { "CreateFileW", static_cast<int>(::GetLastError()) };
    Result<std::unique_ptr<HidChannel>> channel
        = HidChannel::Create(std::move(handle), access, device.inputReportLength);
    if (!channel)
        return channel.Error();
    return std::unique_ptr<DeviceChannel>(std::move(channel).Value());
}

} // namespace platform::hid::windows
