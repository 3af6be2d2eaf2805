#include "app/Unit1.h"
#include "platform/hid/testing/in_process_hid.h"
#include "platform/hid/testing/qt/run_events.h"
#include "platform/loop/main_loop.h"
#include "platform/ui/label.h"
#include "platform/ui/list_box.h"
#include "platform/ui/panel.h"
#include "platform/ui/qt/testing/message_box_watcher.h"
#include "platform/ui/qt/widgets.h"
#include "platform/ui/spin_edit.h"
#include "platform/ui/status_bar.h"
#include "thermo/device_tracking.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QScreen>
#include <QSizeGrip>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <QWindow>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::hid::testing::InProcessHid;
using platform::hid::testing::RunEventsUntil;
using platform::hid::testing::TestDevice;
using platform::ui::qt::Editor;
using platform::ui::qt::Label;
using platform::ui::qt::StatusPanel;
using platform::ui::qt::Widget;

// The main window as the application makes it (layout, then OnCreate), with
// no HID support and its settings file in a fresh folder, shown and active.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        form = std::make_unique<TForm1>(
            nullptr, (m_folder.path() + QStringLiteral("/zentio-thermo")).toStdString());
        form->DoCreate();
        form->Show();
        Widget(*form)->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Widget(*form)));
    }

    void TearDown() override
    {
        form.reset();
        Ini.reset();
    }

    void ResizeClient(int width, int height)
    {
        Widget(*form)->resize(width, height);
        ASSERT_EQ(Widget(*form)->size(), QSize(width, height));
    }

    [[nodiscard]] QLineEdit* FieldEditor() const { return Editor(*form->SpinEdit1); }

    QTemporaryDir m_folder;
    std::unique_ptr<TForm1> form;
};

TEST_F(FormTest, ShowsTheStartTexts)
{
    EXPECT_EQ(Widget(*form)->windowTitle(), QStringLiteral(" Zentio. USB термометр"));
    EXPECT_EQ(Label(*form->tem)->text(), QStringLiteral("0 °C"));
    EXPECT_EQ(StatusPanel(*form->sb, 0)->text(), QString());
    EXPECT_EQ(StatusPanel(*form->sb, 1)->text(), QStringLiteral("HID устройство не обнаружено..."));
    EXPECT_EQ(Label(*form->Label1)->text(), QStringLiteral("Kоррекция температуры"));
    EXPECT_EQ(Label(*form->Label1)->text().at(0), QLatin1Char('K')) << "the first letter is the Latin K";
    EXPECT_EQ(form->SpinEdit1->Text(), "0");
    EXPECT_EQ(form->CorrectionValue(), 0);
    EXPECT_EQ(form->ListBox1->Count(), 0);
    EXPECT_FALSE(Widget(*form->ListBox1)->isVisible());
    EXPECT_EQ(Widget(*form->ListBox1)->geometry(), QRect(304, 80, 17, 17));
}

TEST_F(FormTest, ControlsCarryTheirNames)
{
    for (const char* name : { "tem", "ListBox1", "sb", "Panel1", "Label1", "SpinEdit1" })
        EXPECT_NE(Widget(*form)->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(Widget(*form)->objectName(), QStringLiteral("Form1"));
    ASSERT_NE(form->hid, nullptr);
    EXPECT_EQ(form->hid->DevThreadSleepTime, 100);
    EXPECT_FALSE(form->hid->OnDeviceDataError) << "the data-error event stays unassigned";
    EXPECT_EQ(form->SpinEdit1->Parent(), form->Panel1);
    EXPECT_EQ(form->Label1->Parent(), form->Panel1);
    EXPECT_EQ(Widget(*form->SpinEdit1)->parentWidget(), Widget(*form->Panel1));
    EXPECT_EQ(Label(*form->Label1)->parentWidget(), Widget(*form->Panel1));
}

TEST_F(FormTest, OpensAtItsPlaceWithItsOuterSize)
{
    EXPECT_EQ(Widget(*form)->frameGeometry(), QRect(256, 201, 302, 193)) << "the frame included";
    // The client area is what the frame leaves (the whole size where there is no frame),
    // and the rule has sized the font from the reading's actual height.
    const QSize frame = Widget(*form)->frameGeometry().size() - Widget(*form)->size();
    EXPECT_EQ(Widget(*form)->size(), QSize(302, 193) - frame);
    EXPECT_EQ(Label(*form->tem)->height(), Widget(*form)->height() - 52);
    EXPECT_EQ(Label(*form->tem)->font().pointSize(), Label(*form->tem)->height() * 72 / 110);
}

TEST_F(FormTest, DesignSizeGivesTheDesignGeometry)
{
    ResizeClient(294, 162);
    EXPECT_EQ(Widget(*form->Panel1)->geometry(), QRect(0, 0, 294, 33));
    EXPECT_EQ(Label(*form->Label1)->geometry(), QRect(5, 10, 125, 13));
    EXPECT_EQ(Widget(*form->SpinEdit1)->geometry(), QRect(152, 5, 131, 22));
    EXPECT_EQ(Widget(*form->sb)->geometry(), QRect(0, 143, 294, 19));
    EXPECT_EQ(Label(*form->tem)->geometry(), QRect(0, 33, 294, 110));
    EXPECT_EQ(StatusPanel(*form->sb, 0)->geometry().left(), 0);
    EXPECT_EQ(StatusPanel(*form->sb, 0)->width(), 50);
    EXPECT_EQ(StatusPanel(*form->sb, 1)->geometry().left(), 50);
    EXPECT_EQ(StatusPanel(*form->sb, 1)->geometry().right(), 293);
    EXPECT_EQ(Label(*form->tem)->font().pointSize(), 72);
}

TEST_F(FormTest, ReadingFontAtTheDesignSizeIsTheStoredOne)
{
    ResizeClient(294, 162);
    const QFont font = Label(*form->tem)->font();
    EXPECT_EQ(font.family(), QStringLiteral("Arial"));
    EXPECT_TRUE(font.bold());
    ASSERT_EQ(Widget(*form)->logicalDpiY(), 96);
    EXPECT_EQ(QFontInfo(font).pixelSize(), 96) << "72 points at 96 pixels per inch";
    EXPECT_EQ(Label(*form->tem)->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    EXPECT_EQ(Label(*form->tem)->alignment(), Qt::AlignHCenter | Qt::AlignTop);
    EXPECT_EQ(Widget(*form)->palette().color(QPalette::Window), QColor(Qt::black));
}

struct ResizeCase {
    const char* name;
    int clientHeight;
    int temHeight;
    int points; // 0: the window system's default size

    friend void PrintTo(const ResizeCase& row, std::ostream* out)
    {
        *out << row.name << " (clientHeight " << ::testing::PrintToString(row.clientHeight) << ", temHeight "
             << ::testing::PrintToString(row.temHeight) << ", points " << ::testing::PrintToString(row.points)
             << ")";
    }
};

const ResizeCase kResizeCases[] = {
    { "taller_by_110", 272, 220, 144 },
    { "design", 162, 110, 72 },
    { "one_pixel_lower", 161, 109, 71 },
    { "half", 107, 55, 36 },
    { "two_pixels", 54, 2, 1 },
    { "one_pixel", 53, 1, 0 },
    { "nothing_left", 52, 0, 0 },
};

class FormResizeTest : public FormTest, public ::testing::WithParamInterface<ResizeCase> { };

TEST_P(FormResizeTest, ReadingHeightAndFontFollowTheClientHeight)
{
    ResizeClient(294, GetParam().clientHeight);
    EXPECT_EQ(Label(*form->tem)->geometry(), QRect(0, 33, 294, GetParam().temHeight));
    EXPECT_EQ(Widget(*form->sb)->geometry(), QRect(0, GetParam().clientHeight - 19, 294, 19));
    const QFont font = Label(*form->tem)->font();
    if (GetParam().points > 0) {
        EXPECT_EQ(font.pointSize(), GetParam().points);
    } else {
        const QFont standard = QApplication::font();
        EXPECT_EQ(font.pointSizeF(), standard.pointSizeF());
        EXPECT_EQ(font.pixelSize(), standard.pixelSize());
    }
    EXPECT_EQ(font.family(), QStringLiteral("Arial")) << "face, style and colour stay";
    EXPECT_TRUE(font.bold());
}

INSTANTIATE_TEST_SUITE_P(Heights, FormResizeTest, ::testing::ValuesIn(kResizeCases),
    [](const ::testing::TestParamInfo<ResizeCase>& row) { return std::string(row.param.name); });

TEST_F(FormTest, BelowFiftyTwoTheReadingKeepsItsHeightAndFont)
{
    ResizeClient(294, 162);
    ResizeClient(294, 40);
    EXPECT_EQ(Label(*form->tem)->height(), 110);
    EXPECT_EQ(Label(*form->tem)->font().pointSize(), 72);
    ResizeClient(294, 54);
    ResizeClient(294, 10);
    EXPECT_EQ(Label(*form->tem)->height(), 2) << "the height it had last";
    EXPECT_EQ(Label(*form->tem)->font().pointSize(), 1);
}

TEST_F(FormTest, WideningWidensAllButTheLabelAndPanelZero)
{
    ResizeClient(294, 162);
    ResizeClient(500, 162);
    EXPECT_EQ(Widget(*form->Panel1)->geometry(), QRect(0, 0, 500, 33));
    EXPECT_EQ(Widget(*form->SpinEdit1)->geometry(), QRect(152, 5, 337, 22))
        << "the right edge stays 11 pixels in";
    EXPECT_EQ(Label(*form->Label1)->geometry(), QRect(5, 10, 125, 13));
    EXPECT_EQ(Widget(*form->sb)->geometry(), QRect(0, 143, 500, 19));
    EXPECT_EQ(Label(*form->tem)->geometry(), QRect(0, 33, 500, 110));
    EXPECT_EQ(StatusPanel(*form->sb, 0)->width(), 50);
    EXPECT_EQ(StatusPanel(*form->sb, 1)->geometry().right(), 499);
    ResizeClient(100, 162);
    EXPECT_EQ(Widget(*form->SpinEdit1)->width(), 0) << "narrower than the field's left edge";
}

TEST_F(FormTest, HasNoSizeLimits)
{
    EXPECT_EQ(Widget(*form)->minimumSize(), QSize(0, 0));
    EXPECT_EQ(Widget(*form)->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_EQ(Widget(*form)->layout(), nullptr);
    ResizeClient(20, 20);
    ResizeClient(3000, 2000);
}

struct GripDragCase {
    const char* name;
    QPoint moved; // how far the pointer goes from the press
    QSize clientAfter; // from a client area of 294 × 162

    friend void PrintTo(const GripDragCase& row, std::ostream* out) { *out << row.name; }
};

const GripDragCase kGripDrags[] = {
    { "wider_and_taller", { 100, 50 }, { 394, 212 } },
    { "lower_than_the_strip_and_the_bar", { 0, -122 }, { 294, 40 } },
    { "to_one_pixel", { -293, -161 }, { 1, 1 } },
    { "to_a_height_of_zero", { 0, -162 }, { 294, 1 } },
    { "to_a_width_of_zero", { -294, 0 }, { 1, 162 } },
    { "past_the_top_left_corner", { -2000, -2000 }, { 1, 1 } },
};

class FormGripTest : public FormTest, public ::testing::WithParamInterface<GripDragCase> { };

// The user drags the status bar's size grip; the window stays on screen
// whatever the drag, down to a client area of 1 × 1 pixels.
TEST_P(FormGripTest, DraggingTheGripSizesTheWindowAndNeverWithdrawsIt)
{
    ResizeClient(294, 162);
    auto* grip = Widget(*form->sb)->findChild<QSizeGrip*>(QStringLiteral("sizeGrip"));
    ASSERT_NE(grip, nullptr);
    const QPoint local(grip->width() / 2, grip->height() / 2);
    const QPoint pressedAt = grip->mapToGlobal(local);
    const auto send
        = [grip, local](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held) {
              QMouseEvent event(type, QPointF(local), QPointF(global), button, held, Qt::NoModifier);
              QApplication::sendEvent(grip, &event);
          };
    send(QEvent::MouseButtonPress, pressedAt, Qt::LeftButton, Qt::LeftButton);
    // On the way the pointer passes every size between, as a real drag does.
    for (int step = 1; step <= 10; ++step)
        send(QEvent::MouseMove, pressedAt + GetParam().moved * step / 10, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, pressedAt + GetParam().moved, Qt::LeftButton, Qt::NoButton);

    EXPECT_EQ(Widget(*form)->size(), GetParam().clientAfter);
    EXPECT_EQ(Widget(*form)->minimumSize(), QSize(0, 0)) << "no size limits";
    EXPECT_FALSE(Widget(*form)->testAttribute(Qt::WA_OutsideWSRange));
    ASSERT_NE(Widget(*form)->windowHandle(), nullptr);
    EXPECT_TRUE(Widget(*form)->windowHandle()->isVisible()) << "the window is still on screen";
}

INSTANTIATE_TEST_SUITE_P(Drags, FormGripTest, ::testing::ValuesIn(kGripDrags),
    [](const ::testing::TestParamInfo<GripDragCase>& row) { return std::string(row.param.name); });

TEST_F(FormTest, TitleBarHasACloseButtonOnlyAndKeepsItsTaskbarEntry)
{
    const Qt::WindowFlags flags = Widget(*form)->windowFlags();
    EXPECT_EQ(Widget(*form)->windowType(), Qt::Window) << "a tool window would lose its taskbar entry";
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
}

TEST_F(FormTest, FocusIsInTheCorrectionFieldAndTypingChangesTheCorrection)
{
    EXPECT_EQ(QApplication::focusWidget(), FieldEditor());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
    EXPECT_EQ(form->CorrectionValue(), 7);
    // Only the field takes the focus: Tab stays in it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), FieldEditor());
}

TEST_F(FormTest, CorrectionValueFollowsTheIntegerTextRule)
{
    for (const auto& [text, value] : std::vector<std::pair<QString, int>> { { "-25", -25 }, { "$1F", 31 },
             { "abc", 0 }, { "", 0 }, { "-", 0 }, { "1.5", 0 }, { " 7", 7 } }) {
        FieldEditor()->setText(text);
        EXPECT_EQ(form->CorrectionValue(), value) << text.toStdString();
        EXPECT_EQ(QString::fromStdString(form->SpinEdit1->Text()), text) << "reading changes nothing";
    }
    form->SetCorrectionValue(-2147483647 - 1);
    EXPECT_EQ(form->SpinEdit1->Text(), "-2147483648");
}

struct ReportCase {
    const char* name;
    std::vector<std::uint8_t> data;
    std::int32_t correction;
    const char* title;
    const char* reading;

    friend void PrintTo(const ReportCase& row, std::ostream* out)
    {
        *out << row.name << " (correction " << ::testing::PrintToString(row.correction) << ", title "
             << ::testing::PrintToString(row.title) << ", reading " << ::testing::PrintToString(row.reading)
             << ")";
    }
};

const ReportCase kReportCases[] = {
    { "two_bytes", { 0x27, 0x01 }, 0, "27 01 ", "22 °C" },
    { "negative_correction", { 0x27, 0x01 }, -25, "27 01 ", "-3 °C" },
    { "zero_reading", { 0x11, 0x01, 0x00, 0x00, 0xFF }, 0, "11 01 00 00 FF ", "0 °C" },
    { "below_zero", { 0x0A, 0x01 }, 0, "0A 01 ", "-7 °C" },
    { "eight_bytes", { 0x27, 0x01, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78 }, 0, "27 01 00 00 12 34 56 78 ",
        "22 °C" },
    { "no_data", {}, 0, "", "-273 °C" },
    { "largest", { 0xFF, 0xFF, 0xFF, 0xFF }, 2147483647, "FF FF FF FF ", "6442450669 °C" },
    { "smallest", {}, -2147483647 - 1, "", "-2147483921 °C" },
    { "one_byte", { 0x14 }, 0, "14 ", "-253 °C" },
};

class FormReportTest : public FormTest, public ::testing::WithParamInterface<ReportCase> { };

TEST_P(FormReportTest, ReportShowsInTheTitleAndTheReading)
{
    form->SetCorrectionValue(GetParam().correction);
    const std::vector<std::uint8_t>& data = GetParam().data;
    for (const std::uint8_t reportId : { std::uint8_t { 0 }, std::uint8_t { 7 } }) {
        form->hid->OnDeviceData(nullptr, reportId, data.data(), static_cast<std::uint16_t>(data.size()));
        EXPECT_EQ(QString::fromStdString(form->Caption()), QString::fromUtf8(GetParam().title));
        EXPECT_EQ(Label(*form->tem)->text(), QString::fromUtf8(GetParam().reading));
    }
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, FormReportTest, ::testing::ValuesIn(kReportCases),
    [](const ::testing::TestParamInfo<ReportCase>& row) { return std::string(row.param.name); });

TEST_F(FormTest, ACorrectionChangeShowsWithTheNextReport)
{
    const std::uint8_t data[] = { 0x27, 0x01 };
    form->hid->OnDeviceData(nullptr, 0, data, 2);
    QTest::keyClicks(FieldEditor(), QStringLiteral("5"));
    EXPECT_EQ(Label(*form->tem)->text(), QStringLiteral("22 °C"));
    form->hid->OnDeviceData(nullptr, 0, data, 2);
    EXPECT_EQ(Label(*form->tem)->text(), QStringLiteral("27 °C")) << "the 5 replaced the selected 0";
}

TEST_F(FormTest, ReadingWiderThanTheWindowStaysCentredAndClipped)
{
    ResizeClient(294, 162);
    const std::uint8_t data[] = { 0xFF, 0xFF, 0xFF, 0xFF };
    form->SetCorrectionValue(2147483647);
    form->hid->OnDeviceData(nullptr, 0, data, 4);
    EXPECT_EQ(Label(*form->tem)->geometry(), QRect(0, 33, 294, 110)) << "the text never sizes the label";
    EXPECT_EQ(Label(*form->tem)->font().pointSize(), 72);
}

TEST_F(FormTest, ConnectionTextAndTheDeviceList)
{
    form->SetConnectionText("Обнаружено HID: Thermometer");
    EXPECT_EQ(StatusPanel(*form->sb, 1)->text(), QStringLiteral("Обнаружено HID: Thermometer"));
    EXPECT_EQ(StatusPanel(*form->sb, 0)->text(), QString());

    // Two real device objects, checked out of a controller of their own: the
    // list holds them as the platform's objects and gives them back as devices.
    InProcessHid system;
    for (const char* identity : { "first", "second" }) {
        TestDevice device;
        device.identity = identity;
        ASSERT_TRUE(system.Plug(device));
    }
    TJvHidDeviceController controller(system.MakeBackend());
    bool scanned = false;
    controller.OnDeviceChange = [&scanned](TObject* /*Sender*/) { scanned = true; };
    platform::loop::EnterMainLoop();
    ASSERT_TRUE(RunEventsUntil([&scanned] { return scanned; }));
    TJvHidDevice* first = nullptr;
    TJvHidDevice* second = nullptr;
    ASSERT_TRUE(controller.CheckOut(first));
    const std::unique_ptr<TJvHidDevice> firstHeld(first);
    ASSERT_TRUE(controller.CheckOut(second));
    const std::unique_ptr<TJvHidDevice> secondHeld(second);
    EXPECT_EQ(form->AppendEntry("first"), 0);
    EXPECT_EQ(form->AppendEntry("second"), 1);
    form->AttachDevice(0, first);
    form->AttachDevice(1, second);
    EXPECT_EQ(form->EntryCount(), 2);
    EXPECT_EQ(form->DeviceOfEntry(0), first);
    EXPECT_EQ(form->DeviceOfEntry(1), second);
    EXPECT_EQ(QString::fromStdString(form->ListBox1->Item(1)), QStringLiteral("second"));
    form->ClearEntries();
    EXPECT_EQ(form->EntryCount(), 0);
    EXPECT_FALSE(Widget(*form->ListBox1)->isVisible());
    EXPECT_EQ(first->VendorID(), firstHeld->VendorID()) << "clearing the list destroyed no device";
}

// A backend without HID support that tells when it goes, which is when its controller goes.
class BackendTellingItsEnd final : public platform::hid::Backend {
public:
    explicit BackendTellingItsEnd(std::function<void()> ended)
        : m_ended(std::move(ended))
    {
    }
    ~BackendTellingItsEnd() override { m_ended(); }
    BackendTellingItsEnd(const BackendTellingItsEnd&) = delete;
    BackendTellingItsEnd& operator=(const BackendTellingItsEnd&) = delete;

    [[nodiscard]] bool Available() override { return false; }
    [[nodiscard]] bool ReadsIndexedStrings() const override { return false; }
    platform::Status StartChangeNotifications(std::function<void()> /*changed*/) override { return {}; }
    std::vector<platform::hid::FoundDevice> Enumerate() override { return {}; }
    platform::Result<std::unique_ptr<platform::hid::DeviceChannel>> Open(
        const platform::hid::FoundDevice& /*device*/, platform::hid::Access /*access*/) override
    {
        return platform::SystemError { "open", ENODEV };
    }

private:
    std::function<void()> m_ended;
};

TEST_F(FormTest, CloseReleasesTheControllerThenTheSettingsFileAndAgrees)
{
    ASSERT_NE(Ini, nullptr) << "FormCreate opened it";
    int agreed = 0;
    form->OnCloseAgreed = [&agreed] { ++agreed; };
    bool settingsFileAliveWhenControllerWent = false;
    form->hid = std::make_unique<TJvHidDeviceController>(std::make_unique<BackendTellingItsEnd>(
        [&settingsFileAliveWhenControllerWent] { settingsFileAliveWhenControllerWent = Ini != nullptr; }));

    EXPECT_FALSE(Widget(*form)->close()) << "the window is not hidden; the application destroys it";
    EXPECT_TRUE(settingsFileAliveWhenControllerWent);
    EXPECT_EQ(form->hid, nullptr);
    EXPECT_EQ(Ini, nullptr);
    EXPECT_EQ(agreed, 1);
    EXPECT_TRUE(Widget(*form)->isVisible());
}

TEST_F(FormTest, ACloseNotFollowedByTheEndLeavesAWorkingWindow)
{
    int agreed = 0;
    form->OnCloseAgreed = [&agreed] { ++agreed; };
    Widget(*form)->close();
    ASSERT_EQ(agreed, 1);

    // The window goes on: the field, reports and resizes still work, and
    // nothing writes through or releases again what the close released.
    QTest::keyClicks(FieldEditor(), QStringLiteral("3"));
    EXPECT_EQ(form->CorrectionValue(), 3);
    EXPECT_EQ(Ini, nullptr);
    ResizeClient(294, 162);
    EXPECT_EQ(Label(*form->tem)->font().pointSize(), 72);
    Widget(*form)->close();
    EXPECT_EQ(agreed, 2);
    EXPECT_EQ(form->hid, nullptr);
}

} // namespace
