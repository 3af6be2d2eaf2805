#pragma once

#include "app/Unit1.h"
#include "platform/hid/backend.h"

#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace app::testing {

// The main window as the application makes it, over a backend the test
// chooses, with its settings file in a temporary folder of its own: the
// fixture of the window tests against real and stand-in devices. Each wait
// is bounded by `waitLimit` and says whether what it waited for came.
class WindowTest : public ::testing::Test {
protected:
    explicit WindowTest(std::chrono::milliseconds limit)
        : waitLimit(limit)
    {
    }

    // Makes, creates and shows the window over `backend` and enters the main
    // loop; its first scan runs in that loop.
    void Open(std::unique_ptr<platform::hid::Backend> backend);
    // The window and the settings object go, as at the program's end.
    void TearDown() override;

    // The status bar's second panel: arrivals and removals.
    [[nodiscard]] QString Status() const;
    [[nodiscard]] QString Reading() const;
    [[nodiscard]] QString Title() const;

    [[nodiscard]] bool WaitForStatus(const QString& expected) const;
    // Until the list of held devices has `count` entries.
    [[nodiscard]] bool WaitForHeld(int count) const;
    [[nodiscard]] bool WaitForReading(const QString& reading) const;
    [[nodiscard]] bool WaitForReading(const QString& title, const QString& reading) const;

    const std::chrono::milliseconds waitLimit;
    QTemporaryDir folder;
    std::unique_ptr<TForm1> form;
};

} // namespace app::testing
