#include "thermo/held_devices.h"

#include "platform/hid/controller.h"

namespace thermo {

HeldDeviceList::~HeldDeviceList()
{
    for (const Entry& entry : m_entries)
        delete entry.device;
}

TJvHidDevice* HeldDeviceList::DeviceOfEntry(int index) const
{
    return m_entries.at(static_cast<std::size_t>(index)).device;
}

int HeldDeviceList::AppendEntry(const std::string& text)
{
    m_entries.push_back({ text, nullptr });
    return EntryCount() - 1;
}

void HeldDeviceList::AttachDevice(int index, TJvHidDevice* device)
{
    m_entries.at(static_cast<std::size_t>(index)).device = device;
}

} // namespace thermo
