#include "platform/ui/qt/application.h"
#include "platform/ui/error_box.h"
#include "platform/ui/qt/spin_edit.h"
#include "platform/ui/testing/message_box_watcher.h"
#include "platform/ui/testing/qt_test_application.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace {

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
    // The test executable is platform_ui_tests: no dot, all lower case already.
    EXPECT_EQ(TestApplication().Title(), "platform_ui_tests");
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("platform_ui_tests"));
}

TEST(ErrorBox, TextKeepsEveryCharacterOfTheMessage)
{
    MessageBoxWatcher watcher;
    platform::ui::ShowException(std::runtime_error("<b>Ошибка</b> & co"));
    ASSERT_EQ(watcher.Seen().size(), 1U);
    EXPECT_EQ(watcher.Seen().front().text, QStringLiteral("<b>Ошибка</b> & co."));
}

TEST(ErrorBox, AnErrorEscapingAHandlerIsShownAndTheLoopGoesOn)
{
    MessageBoxWatcher watcher;
    QWidget window;
    auto* field = new TSpinEdit(&window);
    field->setGeometry(0, 0, 131, 22);
    int changes = 0;
    field->OnChange = [&changes](TObject*) {
        ++changes;
        throw std::runtime_error("Unable to write to /x.ini");
    };
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QTest::keyClick(field->Editor(), Qt::Key_End);

    QEventLoop loop;
    bool reachedAfterTheBoxes = false;
    QTimer::singleShot(0, field, [&] {
        QTest::keyClicks(field->Editor(), QStringLiteral("12"));
        // Queued behind the typing: runs only if the loop went on after both boxes.
        QTimer::singleShot(0, &loop, [&] {
            reachedAfterTheBoxes = true;
            loop.quit();
        });
    });
    loop.exec();

    EXPECT_TRUE(reachedAfterTheBoxes);
    EXPECT_EQ(changes, 2);
    ASSERT_EQ(watcher.Seen().size(), 2U) << "every failed change shows the box again";
    EXPECT_EQ(watcher.Seen()[1].text, QStringLiteral("Unable to write to /x.ini."));
    EXPECT_EQ(field->Text(), QStringLiteral("012")) << "the field keeps its new text";
}

} // namespace
