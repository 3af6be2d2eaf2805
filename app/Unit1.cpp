#include "app/Unit1.h"

#include "app/reading_font.h"
#include "platform/ui/error_box.h"
#include "platform/ui/qt/panel.h"
#include "platform/ui/qt/spin_edit.h"
#include "platform/ui/qt/status_bar.h"
#include "settings/correction_settings.h"
#include "thermo/device_tracking.h"
#include "thermo/report_display.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QListWidget>

TForm1* Form1 = nullptr;
std::unique_ptr<TIniFile> Ini;
TJvHidDevice* Dev = nullptr;

using platform::ui::RunHandler;
using platform::ui::TAlign;

namespace {

// The window font: "MS Sans Serif", 11 pixels. Where the system lacks that face,
// "Arial" (Liberation Sans on Linux) takes its place: its widths match the
// layout's, where the system's own substitute would be wider.
QFont WindowFont()
{
    const QString face = QStringLiteral("MS Sans Serif");
    QFont font(QFontDatabase::hasFamily(face) ? face : QStringLiteral("Arial"));
    font.setPixelSize(11);
    return font;
}

// The reading: "Arial" bold, 96 pixels (72 points at 96 pixels per inch).
QFont ReadingFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(96);
    return font;
}

QPalette WithColours(QPalette palette, QPalette::ColorRole background, const QColor& backgroundColour)
{
    palette.setColor(background, backgroundColour);
    return palette;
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
    setObjectName(QStringLiteral("Form1"));
    SetBorderStyle(TFormBorderStyle::bsSizeToolWin);
    setWindowTitle(QStringLiteral(" Zentio. USB термометр"));
    setFont(WindowFont());
    setPalette(WithColours(palette(), QPalette::Window, Qt::black));
    setAutoFillBackground(true);
    SetOuterBounds(256, 201, 302, 193);
}

void TForm1::MakeReading()
{
    tem = new QLabel(this);
    tem->setObjectName(QStringLiteral("tem"));
    tem->setGeometry(0, 33, 294, 110);
    tem->setTextFormat(Qt::PlainText);
    tem->setText(QStringLiteral("0 °C"));
    tem->setFont(ReadingFont());
    tem->setPalette(WithColours(tem->palette(), QPalette::WindowText, QColor(0, 255, 0)));
    tem->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    SetAlign(tem, TAlign::alClient);
}

void TForm1::MakeDeviceList()
{
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(304, 80, 17, 17);
    ListBox1->setFocusPolicy(Qt::NoFocus);
    ListBox1->setVisible(false);
}

void TForm1::MakeStatusBar()
{
    sb = new TStatusBar(this);
    sb->setObjectName(QStringLiteral("sb"));
    sb->setGeometry(0, 143, 294, 19);
    sb->AddPanel(50);
    sb->AddPanel(50);
    sb->SetPanelText(1, QString::fromUtf8(thermo::kNoDeviceText));
    SetAlign(sb, TAlign::alBottom);
}

void TForm1::MakeCorrectionStrip()
{
    Panel1 = new TPanel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 294, 33);
    QPalette panelColours = QApplication::palette();
    panelColours.setColor(QPalette::Window, panelColours.color(QPalette::Button));
    Panel1->setPalette(panelColours);
    SetAlign(Panel1, TAlign::alTop);

    Label1 = new QLabel(Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(5, 10, 125, 13);
    Label1->setTextFormat(Qt::PlainText);
    // The first letter is the Latin capital K.
    Label1->setText(QStringLiteral("Kоррекция температуры"));
    // Its width follows its text.
    Label1->resize(Label1->fontMetrics().horizontalAdvance(Label1->text()), Label1->height());

    SpinEdit1 = new TSpinEdit(Panel1);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    SpinEdit1->setGeometry(152, 5, 131, 22);
    SpinEdit1->MinValue = 0;
    SpinEdit1->MaxValue = 0;
    SpinEdit1->Increment = 1;
    SpinEdit1->SetValue(0);
    Panel1->AnchorRight(SpinEdit1);
    SpinEdit1->OnChange = [this](TObject* Sender) { SpinEdit1Change(Sender); };
    SpinEdit1->setFocus();
}

void TForm1::MakeController(std::unique_ptr<platform::hid::Backend> backend)
{
    hid = std::make_unique<TJvHidDeviceController>(std::move(backend));
    // The controller calls from Qt's event dispatch: errors stop at RunHandler.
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
    OnCloseQuery = [this](QObject* Sender, bool& CanClose) { FormCloseQuery(Sender, CanClose); };
}

void TForm1::FormCreate(TObject* /*Sender*/)
{
    settings::FormCreate(*this, Ini, m_executablePath);
}

void TForm1::FormResize(TObject* /*Sender*/)
{
    SetReadingFontSize(ReadingFontPoints(tem->height()));
}

void TForm1::FormCloseQuery(QObject* /*Sender*/, bool& /*CanClose*/)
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
    thermo::hidDeviceData(*this, HidDev, ReportID, Data, Size);
}

void TForm1::SetTitle(const std::string& text)
{
    setWindowTitle(QString::fromStdString(text));
}

void TForm1::SetReading(const std::string& text)
{
    tem->setText(QString::fromStdString(text));
}

void TForm1::SetConnectionText(const std::string& text)
{
    sb->SetPanelText(1, QString::fromStdString(text));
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
    return ListBox1->count();
}

TJvHidDevice* TForm1::DeviceOfEntry(int index) const
{
    return static_cast<TJvHidDevice*>(ListBox1->item(index)->data(Qt::UserRole).value<void*>());
}

void TForm1::ClearEntries()
{
    ListBox1->clear();
}

int TForm1::AppendEntry(const std::string& text)
{
    ListBox1->addItem(QString::fromStdString(text));
    return ListBox1->count() - 1;
}

void TForm1::AttachDevice(int index, TJvHidDevice* device)
{
    ListBox1->item(index)->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(device)));
}

void TForm1::SetReadingFontSize(std::int32_t points)
{
    QFont font = tem->font();
    if (points > 0) {
        font.setPointSize(points);
    } else {
        // Qt takes no size of 0; the window system's default size stands for it.
        const QFont standard = QApplication::font();
        if (standard.pointSizeF() > 0)
            font.setPointSizeF(standard.pointSizeF());
        else
            font.setPixelSize(standard.pixelSize());
    }
    tem->setFont(font);
}
