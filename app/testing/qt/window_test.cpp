#include "app/testing/qt/window_test.h"

#include "platform/loop/main_loop.h"
#include "platform/ui/label.h"
#include "platform/ui/list_box.h"
#include "platform/ui/qt/widgets.h"
#include "platform/ui/status_bar.h"

#include <QLabel>
#include <QTest>
#include <QWidget>

namespace app::testing {

using platform::ui::qt::Label;
using platform::ui::qt::StatusPanel;
using platform::ui::qt::Widget;

void WindowTest::Open(std::unique_ptr<platform::hid::Backend> backend)
{
    ASSERT_TRUE(folder.isValid());
    form = std::make_unique<TForm1>(
        std::move(backend), (folder.path() + QStringLiteral("/zentio-thermo")).toStdString());
    form->DoCreate();
    form->Show();
    platform::loop::EnterMainLoop();
}

void WindowTest::TearDown()
{
    form.reset();
    Ini.reset();
}

QString WindowTest::Status() const
{
    return StatusPanel(*form->sb, 1)->text();
}

QString WindowTest::Reading() const
{
    return Label(*form->tem)->text();
}

QString WindowTest::Title() const
{
    return Widget(*form)->windowTitle();
}

bool WindowTest::WaitForStatus(const QString& expected) const
{
    return QTest::qWaitFor([&] { return Status() == expected; }, static_cast<int>(waitLimit.count()));
}

bool WindowTest::WaitForHeld(int count) const
{
    return QTest::qWaitFor(
        [&] { return form->ListBox1->Count() == count; }, static_cast<int>(waitLimit.count()));
}

bool WindowTest::WaitForReading(const QString& reading) const
{
    return QTest::qWaitFor([&] { return Reading() == reading; }, static_cast<int>(waitLimit.count()));
}

bool WindowTest::WaitForReading(const QString& title, const QString& reading) const
{
    return QTest::qWaitFor(
        [&] { return Title() == title && Reading() == reading; }, static_cast<int>(waitLimit.count()));
}

} // namespace app::testing
