// The window's start as the application makes it, with a device present and
// the settings file refusing the write-back of FormCreate, so that an error
// box runs its nested loop before the main loop has begun.

#include "app/Unit1.h"
#include "platform/hid/testing/in_process_hid.h"
#include "platform/ini/testing/temporary_folder.h"
#include "platform/ini/testing/unprivileged_user.h"
#include "platform/ui/application.h"
#include "platform/ui/list_box.h"
#include "platform/ui/qt/testing/message_box_watcher.h"
#include "platform/ui/qt/testing/qt_test_application.h"
#include "platform/ui/qt/widgets.h"
#include "platform/ui/status_bar.h"
#include "thermo/device_tracking.h"

#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {

using platform::ui::qt::StatusPanel;
using platform::ui::qt::Widget;

using platform::hid::testing::InProcessHid;
using platform::hid::testing::TestDevice;
using platform::ini::testing::TemporaryFolder;
using platform::ui::testing::MessageBoxWatcher;
using platform::ui::testing::TestApplication;

TEST(WindowStartUp, FirstScanWaitsUntilTheErrorBoxOfFormCreateHasClosed)
{
    if (platform::ini::testing::RunningAsRoot()) {
        // Permission bits do not bind root: the test runs again as an unprivileged user.
        EXPECT_EQ(platform::ini::testing::RerunCurrentTestAsUnprivilegedUser(), 0);
        return;
    }
    TemporaryFolder folder;
    const std::string settingsFile = folder / "zentio-thermo.ini";
    platform::ini::testing::WriteBytes(settingsFile, "[temp]\nkorr=3\n");
    ASSERT_EQ(::chmod(settingsFile.c_str(), 0444), 0);
    InProcessHid system;
    TestDevice thermometer;
    thermometer.identity = "thermometer";
    thermometer.vendor = 0x16C0;
    thermometer.product = 0x05DF;
    ASSERT_TRUE(system.Plug(thermometer));

    MessageBoxWatcher watcher;
    TForm1* form = nullptr;
    TestApplication().CreateForm(form, system.MakeBackend(), folder / "zentio-thermo");
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(watcher.Seen().size(), 1U) << "FormCreate's write-back failed and told so";
    EXPECT_EQ(system.Enumerations(), 0) << "the first scan ran inside the error box's loop";
    EXPECT_EQ(form->ListBox1->Count(), 0);
    EXPECT_EQ(StatusPanel(*form->sb, 1)->text().toStdString(), thermo::kNoDeviceText);

    // The main loop's first pass scans; the window closes once the scan has shown the device.
    int entriesAtTheFirstScan = -1;
    std::string panelAtTheFirstScan;
    form->hid->OnDeviceChange = [form, &entriesAtTheFirstScan, &panelAtTheFirstScan,
                                    bound = form->hid->OnDeviceChange](TObject* Sender) {
        bound(Sender);
        if (entriesAtTheFirstScan >= 0)
            return;
        entriesAtTheFirstScan = form->ListBox1->Count();
        panelAtTheFirstScan = StatusPanel(*form->sb, 1)->text().toStdString();
        // Not from inside the controller's own event: the close releases the controller.
        QTimer::singleShot(0, Widget(*form), [form] { Widget(*form)->close(); });
    };
    // Ends the run should the scan never come, so that the test fails instead of hanging.
    QTimer::singleShot(std::chrono::seconds(60), Widget(*form), [form] { Widget(*form)->close(); });
    EXPECT_EQ(TestApplication().Run(), 0);
    EXPECT_EQ(form, nullptr);
    EXPECT_EQ(entriesAtTheFirstScan, 1);
    EXPECT_EQ(panelAtTheFirstScan, std::string(thermo::kArrivalPrefix) + "Device VID=16C0 PID=05DF");
    EXPECT_EQ(watcher.Seen().size(), 1U);
}

} // namespace
