/*
 * Checks the box that reports an exception, both when ShowException is called directly and when an
 * OnChange handler throws while an event loop runs. In each test that opens a box, a
 * MessageBoxWatcher made beforehand records it and presses OK, so the modal call returns and the
 * test can go on. The expected texts end in a full stop that the thrown messages lack.
 */
#include "platform/ui/application.h"
#include "platform/ui/error_box.h"
#include "platform/ui/form.h"
#include "platform/ui/qt/testing/message_box_watcher.h"
#include "platform/ui/qt/testing/qt_test_application.h"
#include "platform/ui/qt/widgets.h"
#include "platform/ui/spin_edit.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace {

using platform::ui::qt::Editor;
using platform::ui::qt::Widget;
using platform::ui::testing::MessageBoxWatcher;
using platform::ui::testing::TestApplication;

TEST(ErrorBox, IsModalWithErrorIconOkAndTheApplicationTitle)
{
    MessageBoxWatcher watcher;
    platform::ui::ShowException(std::runtime_error("Unable to write to /opt/zentio-thermo.ini"));
    ASSERT_EQ(watcher.Seen().size(), 1U);
    const auto& box = watcher.Seen().front();
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_TRUE(box.modal);
    EXPECT_EQ(box.title.toStdString(), TestApplication().Title());
    EXPECT_EQ(box.text, QStringLiteral("Unable to write to /opt/zentio-thermo.ini."));
}

TEST(ErrorBox, ApplicationTitleComesFromTheExecutableName)
{
    // The test executable is platform_ui_qt_tests: no dot, all lower case already.
    EXPECT_EQ(TestApplication().Title(), "platform_ui_qt_tests");
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("platform_ui_qt_tests"));
}

TEST(ErrorBox, TextKeepsEveryCharacterOfTheMessage)
{
    MessageBoxWatcher watcher;
    // The tags and the ampersand would be lost or altered if the message were handled as markup,
    // and the Cyrillic letters if its UTF-8 bytes were decoded wrongly.
    platform::ui::ShowException(std::runtime_error("<b>Ошибка</b> & co"));
    ASSERT_EQ(watcher.Seen().size(), 1U);
    EXPECT_EQ(watcher.Seen().front().text, QStringLiteral("<b>Ошибка</b> & co."));
}

TEST(ErrorBox, AnErrorEscapingAHandlerIsShownAndTheLoopGoesOn)
{
    MessageBoxWatcher watcher;
    platform::ui::TForm window;
    auto* field = new platform::ui::TSpinEdit(&window);
    field->SetBounds(0, 0, 131, 22);
    int changes = 0;
    field->OnChange = [&changes](TObject*) {
        ++changes;
        throw std::runtime_error("Unable to write to /x.ini");
    };
    window.Show();
    Widget(window)->activateWindow();
    // Keyboard focus takes effect only in an active window, so the test waits for activation
    // before it focuses the field.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Widget(window)));
    field->SetFocus();
    // Puts the caret behind the text already there, so the typed digits are appended to it.
    QTest::keyClick(Editor(*field), Qt::Key_End);

    QEventLoop loop;
    bool reachedAfterTheBoxes = false;
    // The timer fires once loop.exec() runs, so the handler throws from inside a running loop.
    // Capturing locals by reference is fine here, as exec() keeps this scope alive until quit().
    QTimer::singleShot(0, Widget(*field), [&] {
        QTest::keyClicks(Editor(*field), QStringLiteral("12"));
        // Queued behind the typing: runs only if the loop went on after both boxes.
        QTimer::singleShot(0, &loop, [&] {
            reachedAfterTheBoxes = true;
            loop.quit();
        });
    });
    loop.exec();

    EXPECT_TRUE(reachedAfterTheBoxes);
    // One change per key: "1" turns "0" into "01", then "2" makes it "012". The throw after the
    // first does not stop the second.
    EXPECT_EQ(changes, 2);
    ASSERT_EQ(watcher.Seen().size(), 2U) << "every failed change shows the box again";
    EXPECT_EQ(watcher.Seen()[1].text, QStringLiteral("Unable to write to /x.ini."));
    EXPECT_EQ(field->Text(), "012") << "the field keeps its new text";
}

} // namespace
