#pragma once

#include "platform/hid/backend.h"
#include "platform/hid/controller.h"
#include "platform/ini/ini_file.h"
#include "platform/process/executable_path.h"
#include "platform/ui/form.h"
#include "settings/correction_field.h"
#include "thermo/held_devices.h"
#include "thermo/reading_sink.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform::ui {
class TLabel;
class TListBox;
class TPanel;
class TSpinEdit;
class TStatusBar;
} // namespace platform::ui

// The one main window: the correction field at the top, the reading in the
// middle, the status bar at the bottom and the HID controller that feeds them.
// Device tracking and the report display talk to it as their sink of texts,
// and keep the devices it holds in ListBox1.
class TForm1 : public platform::ui::TForm,
               public thermo::ReadingSink,
               public thermo::HeldDevices,
               public settings::CorrectionField {
public:
    // `backend` is the system's HID support for `hid` (null: none);
    // `executablePath` places the settings file beside it.
    explicit TForm1(std::unique_ptr<platform::hid::Backend> backend,
        std::string executablePath = platform::process::ExecutablePath());
    ~TForm1() override;

    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // Controls, in declared order. `hid` is cleared when FormCloseQuery releases it.
    std::unique_ptr<TJvHidDeviceController> hid;
    platform::ui::TListBox* ListBox1 = nullptr;
    platform::ui::TStatusBar* sb = nullptr;
    platform::ui::TPanel* Panel1 = nullptr;
    platform::ui::TSpinEdit* SpinEdit1 = nullptr;
    platform::ui::TLabel* Label1 = nullptr;
    platform::ui::TLabel* tem = nullptr;

    // Handlers, bound to their events by the layout.
    void FormCreate(TObject* Sender);
    void FormResize(TObject* Sender);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void SpinEdit1Change(TObject* Sender);
    void hidArrival(TJvHidDevice* HidDev);
    void hidRemoval(TJvHidDevice* HidDev);
    void hidDeviceUnplug(TJvHidDevice* HidDev);
    void hidDeviceChange(TObject* Sender);
    void hidDeviceData(
        TJvHidDevice* HidDev, std::uint8_t ReportID, const std::uint8_t* Data, std::uint16_t Size);

    // Window operations.
    void SetTitle(const std::string& text) override;
    void SetReading(const std::string& text) override;
    void SetConnectionText(const std::string& text) override;
    [[nodiscard]] std::int32_t CorrectionValue() const override;
    void SetCorrectionValue(std::int32_t value) override;
    [[nodiscard]] int EntryCount() const override;
    [[nodiscard]] TJvHidDevice* DeviceOfEntry(int index) const override;
    void ClearEntries() override;
    int AppendEntry(const std::string& text) override;
    void AttachDevice(int index, TJvHidDevice* device) override;
    // The reading's font takes the size; 0 leaves it to the window system's default.
    void SetReadingFontSize(std::int32_t points);
    // Makes `hid` on `backend` (null: no HID support), its events bound to the
    // handlers; the controller before it, if any, is released first.
    void MakeController(std::unique_ptr<platform::hid::Backend> backend);

private:
    void ApplyWindowSettings();
    void MakeReading();
    void MakeDeviceList();
    void MakeStatusBar();
    void MakeCorrectionStrip();
    void BindFormEvents();

    std::string m_executablePath;
};

// The main window, made by the application.
extern TForm1* Form1;
// The settings file; opened by FormCreate, released by FormCloseQuery.
extern std::unique_ptr<TIniFile> Ini;
// The device being worked on by device tracking.
extern TJvHidDevice* Dev;
