#include "app/Unit1.h"

#include "app/reading_font.h"
#include "platform/ui/error_box.h"
#include "platform/ui/graphics.h"
#include "platform/ui/label.h"
#include "platform/ui/list_box.h"
#include "platform/ui/panel.h"
#include "platform/ui/spin_edit.h"
#include "platform/ui/status_bar.h"
#include "settings/correction_settings.h"
#include "thermo/device_tracking.h"
#include "thermo/report_display.h"

TForm1* Form1 = nullptr;
std::unique_ptr<TIniFile> Ini;
TJvHidDevice* Dev = nullptr;

using platform::ui::RunHandler;
using platform::ui::TAlign;
using platform::ui::TAlignment;
using platform::ui::TFont;
using platform::ui::TFontCharset;
using platform::ui::TFormBorderStyle;
using platform::ui::TLabel;
using platform::ui::TListBox;
using platform::ui::TPanel;
using platform::ui::TSpinEdit;
using platform::ui::TStatusBar;

namespace {

// The window font: "MS Sans Serif", 11 pixels.
TFont WindowFont()
{
    TFont font;
    font.Name = "MS Sans Serif";
    font.Height = 11;
    return font;
}

// The reading: "Arial" bold, 96 pixels (72 points at 96 pixels per inch), Cyrillic, lime.
TFont ReadingFont()
{
    TFont font;
    font.Name = "Arial";
    font.Height = 96;
    font.Bold = true;
    font.Charset = TFontCharset::Russian;
    font.Color = platform::ui::clLime;
    return font;
}

} // namespace

TForm1::TForm1(std::unique_ptr<platform::hid::Backend> backend, std::string executablePath)
    : m_executablePath(std::move(executablePath))
{
    ApplyWindowSettings();
    MakeReading();
    MakeDeviceList();
    MakeStatusBar();
    MakeCorrectionStrip();
    MakeController(std::move(backend));
    BindFormEvents();
}

TForm1::~TForm1()
{
    // Released here only when no close query came first.
    hid.reset();
    // NOTE: the devices still held were marked gone and their reading stopped
    // by the controller's release; they stay attached to ListBox1 until the
    // window goes, and go with it.
    for (int index = 0; index < TForm1::EntryCount(); ++index)
        delete TForm1::DeviceOfEntry(index);
    TForm1::ClearEntries();
}

void TForm1::ApplyWindowSettings()
{
    SetName("Form1");
    SetBorderStyle(TFormBorderStyle::bsSizeToolWin);
    SetCaption(" Zentio. USB термометр");
    SetFont(WindowFont());
    SetColor(platform::ui::clBlack);
    SetOuterBounds(256, 201, 302, 193);
}

void TForm1::MakeReading()
{
    tem = new TLabel(this);
    tem->SetName("tem");
    tem->SetBounds(0, 33, 294, 110);
    tem->SetCaption("0 °C");
    tem->SetFont(ReadingFont());
    tem->SetAlignment(TAlignment::taCenter);
    tem->SetAlign(TAlign::alClient);
}

void TForm1::MakeDeviceList()
{
    ListBox1 = new TListBox(this);
    ListBox1->SetName("ListBox1");
    ListBox1->SetBounds(304, 80, 17, 17);
    ListBox1->SetVisible(false);
}

void TForm1::MakeStatusBar()
{
    sb = new TStatusBar(this);
    sb->SetName("sb");
    sb->SetBounds(0, 143, 294, 19);
    sb->AddPanel(50);
    sb->AddPanel(50);
    sb->SetPanelText(1, thermo::kNoDeviceText);
    sb->SetAlign(TAlign::alBottom);
}

void TForm1::MakeCorrectionStrip()
{
    Panel1 = new TPanel(this);
    Panel1->SetName("Panel1");
    Panel1->SetBounds(0, 0, 294, 33);
    Panel1->SetColor(platform::ui::clBtnFace);
    Panel1->SetAlign(TAlign::alTop);

    Label1 = new TLabel(Panel1);
    Label1->SetName("Label1");
    Label1->SetBounds(5, 10, 125, 13);
    // The first letter is the Latin capital K.
    Label1->SetCaption("Kоррекция температуры");
    Label1->SetAutoSize(true);

    SpinEdit1 = new TSpinEdit(Panel1);
    SpinEdit1->SetName("SpinEdit1");
    SpinEdit1->SetBounds(152, 5, 131, 22);
    SpinEdit1->MinValue = 0;
    SpinEdit1->MaxValue = 0;
    SpinEdit1->Increment = 1;
    SpinEdit1->SetValue(0);
    SpinEdit1->SetAnchors({ .right = true });
    SpinEdit1->OnChange = [this](TObject* Sender) { SpinEdit1Change(Sender); };
    SpinEdit1->SetFocus();
}

void TForm1::MakeController(std::unique_ptr<platform::hid::Backend> backend)
{
    hid.reset();
    hid = std::make_unique<TJvHidDeviceController>(std::move(backend));
    // The controller calls from the event dispatch: errors stop at RunHandler.
    hid->OnArrival = [this](TJvHidDevice* HidDev) { RunHandler([this, HidDev] { hidArrival(HidDev); }); };
    hid->OnRemoval = [this](TJvHidDevice* HidDev) { RunHandler([this, HidDev] { hidRemoval(HidDev); }); };
    hid->OnDeviceUnplug
        = [this](TJvHidDevice* HidDev) { RunHandler([this, HidDev] { hidDeviceUnplug(HidDev); }); };
    hid->OnDeviceChange
        = [this](TObject* Sender) { RunHandler([this, Sender] { hidDeviceChange(Sender); }); };
    hid->OnDeviceData
        = [this](TJvHidDevice* HidDev, std::uint8_t ReportID, const std::uint8_t* Data, std::uint16_t Size) {
              RunHandler([&] { hidDeviceData(HidDev, ReportID, Data, Size); });
          };
}

void TForm1::BindFormEvents()
{
    // TForm runs these through RunHandler.
    OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
    OnResize = [this](TObject* Sender) { FormResize(Sender); };
    OnCloseQuery = [this](TObject* Sender, bool& CanClose) { FormCloseQuery(Sender, CanClose); };
}

void TForm1::FormCreate(TObject* /*Sender*/)
{
    settings::FormCreate(*this, Ini, m_executablePath);
}

void TForm1::FormResize(TObject* /*Sender*/)
{
    SetReadingFontSize(ReadingFontPoints(tem->Height()));
}

void TForm1::FormCloseQuery(TObject* /*Sender*/, bool& /*CanClose*/)
{
    // NOTE: both are cleared as they are released, so a close query that is
    // not followed by the end leaves a window that neither writes through the
    // released settings file nor releases anything twice at the next close.
    hid.reset();
    Ini.reset();
}

void TForm1::SpinEdit1Change(TObject* /*Sender*/)
{
    settings::SpinEdit1Change(*this, Ini.get());
}

void TForm1::hidArrival(TJvHidDevice* HidDev)
{
    thermo::hidArrival(*this, HidDev);
}

void TForm1::hidRemoval(TJvHidDevice* HidDev)
{
    thermo::hidRemoval(*this, HidDev);
}

void TForm1::hidDeviceUnplug(TJvHidDevice* HidDev)
{
    thermo::hidDeviceUnplug(*this, HidDev);
}

void TForm1::hidDeviceChange(TObject* /*Sender*/)
{
    thermo::hidDeviceChange(*this, *hid, Dev);
}

void TForm1::hidDeviceData(
    TJvHidDevice* HidDev, std::uint8_t ReportID, const std::uint8_t* Data, std::uint16_t Size)
{
    thermo::hidDeviceData(*this, CorrectionValue(), HidDev, ReportID, Data, Size);
}

void TForm1::SetTitle(const std::string& text)
{
    SetCaption(text);
}

void TForm1::SetReading(const std::string& text)
{
    tem->SetCaption(text);
}

void TForm1::SetConnectionText(const std::string& text)
{
    sb->SetPanelText(1, text);
}

std::int32_t TForm1::CorrectionValue() const
{
    return SpinEdit1->Value();
}

void TForm1::SetCorrectionValue(std::int32_t value)
{
    SpinEdit1->SetValue(value);
}

int TForm1::EntryCount() const
{
    return ListBox1->Count();
}

TJvHidDevice* TForm1::DeviceOfEntry(int index) const
{
    return static_cast<TJvHidDevice*>(ListBox1->Object(index));
}

void TForm1::ClearEntries()
{
    ListBox1->Clear();
}

int TForm1::AppendEntry(const std::string& text)
{
    return ListBox1->Add(text);
}

void TForm1::AttachDevice(int index, TJvHidDevice* device)
{
    ListBox1->SetObject(index, device);
}

void TForm1::SetReadingFontSize(std::int32_t points)
{
    TFont font = tem->Font();
    font.Height = 0;
    // A size of 0 leaves the size to the window system's default.
    font.Size = points > 0 ? points : 0;
    tem->SetFont(font);
}
