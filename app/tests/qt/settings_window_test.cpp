#include "app/Unit1.h"
#include "platform/ini/testing/second_writer.h"
#include "platform/ini/testing/temporary_folder.h"
#include "platform/ini/testing/unprivileged_user.h"
#include "platform/ui/application.h"
#include "platform/ui/qt/testing/message_box_watcher.h"
#include "platform/ui/qt/testing/qt_test_application.h"
#include "platform/ui/qt/widgets.h"
#include "platform/ui/spin_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

using platform::ui::qt::Editor;
using platform::ui::qt::UpButton;
using platform::ui::qt::Widget;

using platform::ini::testing::ListFolder;
using platform::ini::testing::ReadBytes;
using platform::ini::testing::TemporaryFolder;
using platform::ini::testing::WriteBytes;
using platform::ui::testing::MessageBoxWatcher;

// Stands in the file between steps, so that a step is seen to write.
constexpr const char* kMarker = "[temp]\nkorr=99\n";

std::string Stored(const std::string& value)
{
    return "[temp]\nkorr=" + value + "\n";
}

// The main window over a settings file in a fresh folder: made as the
// application makes it (layout, then OnCreate), shown and active.
class SettingsWindowTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        form.reset();
        Ini.reset();
    }

    void Start(const std::optional<std::string>& stored = std::nullopt)
    {
        if (stored)
            WriteBytes(SettingsFile(), *stored);
        form = std::make_unique<TForm1>(nullptr, folder / "zentio-thermo");
        form->DoCreate();
        form->Show();
        Widget(*form)->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Widget(*form)));
    }

    [[nodiscard]] std::string SettingsFile() const { return folder / "zentio-thermo.ini"; }
    [[nodiscard]] QLineEdit* FieldEditor() const { return Editor(*form->SpinEdit1); }
    [[nodiscard]] QString FieldText() const { return QString::fromStdString(form->SpinEdit1->Text()); }

    void EmptyTheField()
    {
        QTest::keyClick(FieldEditor(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(FieldEditor(), Qt::Key_Backspace);
    }

    TemporaryFolder folder;
    std::unique_ptr<TForm1> form;
};

struct StartCase {
    const char* name;
    std::string stored;
    const char* fieldText;
    std::string storedAfter;

    friend void PrintTo(const StartCase& row, std::ostream* out)
    {
        *out << row.name << " (stored " << ::testing::PrintToString(row.stored) << ", fieldText "
             << ::testing::PrintToString(row.fieldText) << ", storedAfter "
             << ::testing::PrintToString(row.storedAfter) << ")";
    }
};

const StartCase kStartCases[] = {
    { "negative", Stored("-5"), "-5", Stored("-5") },
    { "hex_zero_x", Stored("0x1F"), "31", Stored("31") },
    { "hex_dollar", Stored("$1F"), "31", Stored("31") },
    { "hex_all_ones", Stored("$FFFFFFFF"), "-1", Stored("-1") },
    { "decimal_point", Stored("1.5"), "0", Stored("1.5") },
    { "letters", Stored("abc"), "0", Stored("abc") },
    { "above_range", Stored("2147483648"), "0", Stored("2147483648") },
    { "empty", Stored(""), "0", Stored("") },
    { "trailing_blank", Stored("7 "), "0", Stored("7 ") },
};

class SettingsWindowStartTest : public SettingsWindowTest,
                                public ::testing::WithParamInterface<StartCase> { };

TEST_P(SettingsWindowStartTest, FieldShowsTheStoredValueAndTheFileHoldsItInDecimal)
{
    Start(GetParam().stored);
    EXPECT_EQ(FieldText(), QString::fromLatin1(GetParam().fieldText));
    EXPECT_EQ(ReadBytes(SettingsFile()), GetParam().storedAfter);
}

INSTANTIATE_TEST_SUITE_P(Rows, SettingsWindowStartTest, ::testing::ValuesIn(kStartCases),
    [](const ::testing::TestParamInfo<StartCase>& row) { return std::string(row.param.name); });

TEST_F(SettingsWindowTest, NoFileAtStartCreatesNoneUntilTheFirstChange)
{
    Start();
    EXPECT_EQ(FieldText(), QStringLiteral("0"));
    EXPECT_EQ(ListFolder(folder.Path()), "");
    QTest::keyClick(FieldEditor(), Qt::Key_Up);
    EXPECT_EQ(ReadBytes(SettingsFile()), Stored("1"));
}

TEST_F(SettingsWindowTest, TypingMinus12IntoAnEmptyFieldWrites0ThenMinus1ThenMinus12)
{
    Start(Stored("5"));
    EmptyTheField();
    ASSERT_EQ(FieldText(), QString());
    for (const auto& [key, written] : { std::pair { '-', "0" }, { '1', "-1" }, { '2', "-12" } }) {
        WriteBytes(SettingsFile(), kMarker);
        QTest::keyClick(FieldEditor(), key);
        EXPECT_EQ(ReadBytes(SettingsFile()), Stored(written)) << "after typing " << key;
    }
    EXPECT_EQ(FieldText(), QStringLiteral("-12"));
}

TEST_F(SettingsWindowTest, EmptyingTheFieldWrites0AndTheFieldStaysEmpty)
{
    Start(Stored("7"));
    EmptyTheField();
    EXPECT_EQ(FieldText(), QString());
    EXPECT_EQ(form->CorrectionValue(), 0);
    EXPECT_EQ(ReadBytes(SettingsFile()), Stored("0"));
}

TEST_F(SettingsWindowTest, PastingAbcWrites0AndUpThenGives1)
{
    Start(Stored("7"));
    QApplication::clipboard()->setText(QStringLiteral("abc"));
    QTest::keyClick(FieldEditor(), Qt::Key_A, Qt::ControlModifier);
    WriteBytes(SettingsFile(), kMarker);
    QTest::keyClick(FieldEditor(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(FieldText(), QStringLiteral("abc"));
    EXPECT_EQ(ReadBytes(SettingsFile()), Stored("0"));
    QTest::keyClick(FieldEditor(), Qt::Key_Up);
    EXPECT_EQ(FieldText(), QStringLiteral("1"));
    EXPECT_EQ(ReadBytes(SettingsFile()), Stored("1"));
}

TEST_F(SettingsWindowTest, DecimalSeparatorMakesTheCorrection0)
{
    Start();
    EmptyTheField();
    QTest::keyClicks(FieldEditor(), QStringLiteral("1"));
    EXPECT_EQ(ReadBytes(SettingsFile()), Stored("1"));
    QTest::keyClicks(FieldEditor(), Widget(*form->SpinEdit1)->locale().decimalPoint());
    EXPECT_EQ(ReadBytes(SettingsFile()), Stored("0"));
    QTest::keyClicks(FieldEditor(), QStringLiteral("5"));
    EXPECT_EQ(ReadBytes(SettingsFile()), Stored("0"));
}

TEST_F(SettingsWindowTest, CorrectionSurvivesARestartAndOtherLinesSurviveTheWrites)
{
    Start("; by hand\r\n[temp]\r\nkorr=0\r\n[other]\r\nx = 1 \r\n");
    EmptyTheField();
    QTest::keyClicks(FieldEditor(), QStringLiteral("-40"));
    bool canClose = false;
    form->FormCloseQuery(form.get(), canClose);
    form.reset();
    EXPECT_EQ(ReadBytes(SettingsFile()), "; by hand\r\n[temp]\r\nkorr=-40\r\n[other]\r\nx = 1 \r\n");

    Start();
    EXPECT_EQ(FieldText(), QStringLiteral("-40"));
}

TEST_F(SettingsWindowTest, ReadOnlyFileHolding3ShowsTheErrorBoxAtStartAndKeeps3)
{
    if (platform::ini::testing::RunningAsRoot()) {
        // Permission bits do not bind root: the test runs again as an unprivileged user.
        EXPECT_EQ(platform::ini::testing::RerunCurrentTestAsUnprivilegedUser(), 0);
        return;
    }
    WriteBytes(SettingsFile(), Stored("3"));
    ASSERT_EQ(::chmod(SettingsFile().c_str(), 0444), 0);
    const QString expectedText = QString::fromStdString("Unable to write to " + SettingsFile() + ".");
    const QString expectedTitle = QString::fromStdString(platform::ui::testing::TestApplication().Title());

    MessageBoxWatcher watcher;
    Start();
    ASSERT_EQ(watcher.Seen().size(), 1U) << "the write-back at start failed and told so";
    const auto& box = watcher.Seen().front();
    EXPECT_EQ(box.title, expectedTitle);
    EXPECT_EQ(box.text, expectedText);
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_TRUE(box.modal);
    EXPECT_TRUE(Widget(*form)->isVisible());
    EXPECT_EQ(FieldText(), QStringLiteral("3"));
    EXPECT_EQ(ReadBytes(SettingsFile()), Stored("3"));

    // Each later change tries again and tells again; the field keeps its new text.
    QTest::keyClick(FieldEditor(), Qt::Key_Up);
    ASSERT_EQ(watcher.Seen().size(), 2U);
    EXPECT_EQ(watcher.Seen().back().text, expectedText);
    EXPECT_EQ(FieldText(), QStringLiteral("4"));
    EXPECT_EQ(form->CorrectionValue(), 4);
    EXPECT_EQ(ReadBytes(SettingsFile()), Stored("3"));
    EXPECT_EQ(ListFolder(folder.Path()), ".zentio-thermo.ini.lock zentio-thermo.ini");
}

struct UnwritableChangeCase {
    const char* name;
    std::function<void(platform::ui::TSpinEdit&, const MessageBoxWatcher&)> change;

    friend void PrintTo(const UnwritableChangeCase& row, std::ostream* out) { *out << row.name; }
};

// Until the box has come: a held arrow button steps only once its repeat sets in.
void HoldUpUntilTheBox(platform::ui::TSpinEdit& field, const MessageBoxWatcher& watcher)
{
    QTest::mousePress(UpButton(field), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.Seen().empty(); }, 30000));
    EXPECT_FALSE(UpButton(field)->isDown()) << "the box took the press; the button let go";
    QTest::mouseRelease(UpButton(field), Qt::LeftButton);
}

const UnwritableChangeCase kUnwritableChanges[] = {
    { "up_button_click",
        [](platform::ui::TSpinEdit& field, const MessageBoxWatcher&) {
            QTest::mouseClick(UpButton(field), Qt::LeftButton);
        } },
    { "up_key",
        [](platform::ui::TSpinEdit& field, const MessageBoxWatcher&) {
            QTest::keyClick(Editor(field), Qt::Key_Up);
        } },
    { "typed_digit",
        [](platform::ui::TSpinEdit& field, const MessageBoxWatcher&) {
            QTest::keyClicks(Editor(field), QStringLiteral("1"));
        } },
    { "up_button_held", HoldUpUntilTheBox },
};

class UnwritableSettingsTest : public SettingsWindowTest,
                               public ::testing::WithParamInterface<UnwritableChangeCase> { };

// The settings path is a folder: every write fails. Each change the user
// makes shows one error box, and nothing goes on changing behind it.
TEST_P(UnwritableSettingsTest, OneChangeShowsOneErrorBox)
{
    std::filesystem::create_directory(SettingsFile());
    MessageBoxWatcher watcher;
    Start();
    ASSERT_TRUE(watcher.Seen().empty()) << "nothing is written at start";

    GetParam().change(*form->SpinEdit1, watcher);
    // Every event queued so far has run, the box's OK among them.
    QCoreApplication::processEvents();
    EXPECT_EQ(watcher.Seen().size(), 1U);
    EXPECT_EQ(FieldText(), QStringLiteral("1"));
    EXPECT_FALSE(UpButton(*form->SpinEdit1)->isDown());
    EXPECT_TRUE(Widget(*form)->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Changes, UnwritableSettingsTest, ::testing::ValuesIn(kUnwritableChanges),
    [](const ::testing::TestParamInfo<UnwritableChangeCase>& row) { return std::string(row.param.name); });

// Right after start the field's text is selected: typing replaces the stored value.
TEST_F(SettingsWindowTest, TypingRightAfterStartReplacesTheStoredValue)
{
    Start(Stored("5"));
    QTest::keyClicks(FieldEditor(), QStringLiteral("3"));
    EXPECT_EQ(FieldText(), QStringLiteral("3"));
    EXPECT_EQ(ReadBytes(SettingsFile()), Stored("3"));
}

// Counts the paint events of one widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    [[nodiscard]] int Count() const { return m_count; }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_count;
        return false;
    }

private:
    int m_count = 0;
};

// Another instance holds the writers' lock for 5 s: the change gives up
// while it is still held, fails as a write that cannot be done does, and the
// window goes on painting meanwhile.
TEST_F(SettingsWindowTest, SecondWriterHoldingTheLockFailsTheChangeWithTheBoxAndTheWindowPaints)
{
    Start(Stored("2"));
    const std::string lock = folder / ".zentio-thermo.ini.lock";
    platform::ini::testing::SecondWriter holder(lock);
    ASSERT_TRUE(holder.Holding());
    const QString expectedText = QString::fromStdString("Unable to write to " + SettingsFile() + ".");

    MessageBoxWatcher watcher;
    QTest::keyClick(FieldEditor(), Qt::Key_Up);
    ASSERT_EQ(watcher.Seen().size(), 1U);
    EXPECT_EQ(watcher.Seen().front().text, expectedText);
    EXPECT_EQ(watcher.Seen().front().icon, QMessageBox::Critical);
    EXPECT_EQ(FieldText(), QStringLiteral("3"));
    EXPECT_EQ(ReadBytes(SettingsFile()), Stored("2"));

    PaintCounter painted(Widget(*form));
    Widget(*form)->update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return painted.Count() > 0; }, 5000)) << "the window did not paint";
    EXPECT_FALSE(platform::ini::testing::LockIsFree(lock)) << "the change ended only when the holder let go";

    holder.Release();
    QTest::keyClick(FieldEditor(), Qt::Key_Up);
    EXPECT_EQ(watcher.Seen().size(), 1U);
    EXPECT_EQ(ReadBytes(SettingsFile()), Stored("4"));
}

// Ends the test process by name when the test has not passed a point in
// time: for steps on the main thread that could otherwise wait for ever.
class Deadline {
public:
    Deadline(const char* what, std::chrono::seconds limit)
        : m_watch([this, what, limit] {
            std::unique_lock hold(m_mutex);
            if (!m_ended.wait_for(hold, limit, [this] { return m_done; })) {
                std::fprintf(stderr, "stuck: %s\n", what);
                std::_Exit(1);
            }
        })
    {
    }
    ~Deadline()
    {
        {
            const std::lock_guard hold(m_mutex);
            m_done = true;
        }
        m_ended.notify_one();
        m_watch.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_watch;
};

// Another user who may read the program's folder and the settings file holds
// every lock it can take on them: the write-back at start, a change and the
// close all go on as if it were not there.
TEST_F(SettingsWindowTest, AnotherUserHoldingEveryLockItCanTakeHoldsNothingUp)
{
    if (!platform::ini::testing::RunningAsRoot())
        GTEST_SKIP() << "needs root to be two users";
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0); // the program's own folder, as ~/.local/bin is
    WriteBytes(SettingsFile(), Stored("0x10"));
    ASSERT_EQ(::chmod(SettingsFile().c_str(), 0644), 0);
    const platform::ini::testing::LockSquatter squatter(
        folder.Path(), { "zentio-thermo.ini", ".zentio-thermo.ini.lock" }, true);
    ASSERT_FALSE(squatter.Held().starts_with("failed")) << squatter.Held();
    EXPECT_NE(squatter.Held().find("flock folder"), std::string::npos) << squatter.Held();
    EXPECT_NE(squatter.Held().find("flock zentio-thermo.ini"), std::string::npos) << squatter.Held();

    const Deadline deadline(
        "the start, a change or the close waited on another user's lock", std::chrono::seconds(20));
    MessageBoxWatcher watcher;
    Start();
    EXPECT_EQ(FieldText(), QStringLiteral("16"));
    EXPECT_EQ(ReadBytes(SettingsFile()), Stored("16")) << "the write-back at start";
    QTest::keyClick(FieldEditor(), Qt::Key_Up);
    EXPECT_EQ(ReadBytes(SettingsFile()), Stored("17"));
    bool canClose = false;
    form->FormCloseQuery(form.get(), canClose);
    form.reset();
    EXPECT_TRUE(watcher.Seen().empty());
    EXPECT_EQ(ReadBytes(SettingsFile()), Stored("17"));
}

} // namespace
