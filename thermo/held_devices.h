#pragma once

#include <string>
#include <vector>

class TJvHidDevice;

namespace thermo {

// The record of the devices a front end holds: one entry per held device, a
// text and the device attached to it, in the order they were taken. The
// window keeps it in its hidden list box; a program without a window in a
// plain list (HeldDeviceList).
class HeldDevices {
public:
    [[nodiscard]] virtual int EntryCount() const = 0;
    [[nodiscard]] virtual TJvHidDevice* DeviceOfEntry(int index) const = 0;
    virtual void ClearEntries() = 0;
    // Appends an entry with no device yet and returns its index.
    virtual int AppendEntry(const std::string& text) = 0;
    virtual void AttachDevice(int index, TJvHidDevice* device) = 0;

protected:
    ~HeldDevices() = default;
};

// HeldDevices as a plain list. The devices still attached when it goes are
// destroyed with it, as a program's are when it ends.
class HeldDeviceList final : public HeldDevices {
public:
    struct Entry {
        std::string text;
        TJvHidDevice* device = nullptr;
    };

    HeldDeviceList() = default;
    HeldDeviceList(const HeldDeviceList&) = delete;
    HeldDeviceList& operator=(const HeldDeviceList&) = delete;
    ~HeldDeviceList();

    [[nodiscard]] int EntryCount() const override { return static_cast<int>(m_entries.size()); }
    [[nodiscard]] TJvHidDevice* DeviceOfEntry(int index) const override;
    void ClearEntries() override { m_entries.clear(); }
    int AppendEntry(const std::string& text) override;
    void AttachDevice(int index, TJvHidDevice* device) override;

    [[nodiscard]] const std::vector<Entry>& Entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

} // namespace thermo
