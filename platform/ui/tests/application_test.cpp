#include "platform/loop/main_loop.h"
#include "platform/ui/qt/application.h"
#include "platform/ui/testing/message_box_watcher.h"
#include "platform/ui/testing/qt_test_application.h"

#include <QPaintEvent>
#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using platform::ui::testing::MessageBoxWatcher;
using platform::ui::testing::TestApplication;

std::vector<std::string> g_steps;

// A form that notes its events in g_steps.
class RecordingForm : public TForm {
public:
    RecordingForm()
    {
        g_steps.emplace_back("layout");
        OnCreate = [this](TObject*) {
            g_steps.emplace_back("create");
            platform::loop::PostToMainLoop(m_lifetime.Token(), [this] {
                g_steps.emplace_back(isVisible() ? "first loop pass, shown" : "first loop pass, hidden");
                close();
            });
            // The error box runs a nested loop; the posted work must wait for the main loop.
            throw std::runtime_error("Unable to write to /x.ini");
        };
        OnResize = [](TObject*) { g_steps.emplace_back("resize"); };
        OnCloseQuery = [](QObject*, bool& CanClose) {
            g_steps.emplace_back("close query");
            EXPECT_TRUE(CanClose);
        };
    }
    ~RecordingForm() override { g_steps.emplace_back("destroyed"); }

    RecordingForm(const RecordingForm&) = delete;
    RecordingForm& operator=(const RecordingForm&) = delete;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (g_steps.back() != "painted")
            g_steps.emplace_back("painted");
        TForm::paintEvent(event);
    }

private:
    platform::loop::Lifetime m_lifetime;
};

// The application's whole life with one main form.
TEST(Application, StartsRunsAndEndsInOrder)
{
    g_steps.clear();
    MessageBoxWatcher watcher;
    RecordingForm* Form = nullptr;
    TestApplication().CreateForm(Form);
    ASSERT_NE(Form, nullptr);
    EXPECT_EQ(TestApplication().MainForm(), Form);
    ASSERT_EQ(watcher.Seen().size(), 1U) << "the error that escaped OnCreate is shown; creation goes on";
    EXPECT_EQ(watcher.Seen().front().text, QStringLiteral("Unable to write to /x.ini."));
    EXPECT_EQ(g_steps, (std::vector<std::string> { "layout", "create" }))
        << "nothing posted ran in the box's loop";

    EXPECT_EQ(TestApplication().Run(), 0);
    EXPECT_EQ(Form, nullptr) << "the application destroyed the form and cleared its reference";

    // Painting may come before or after the first loop pass; only its place after the first resize is fixed.
    std::vector<std::string> steps;
    for (const std::string& step : g_steps) {
        if (step != "painted")
            steps.push_back(step);
    }
    EXPECT_EQ(steps,
        (std::vector<std::string> {
            "layout", "create", "resize", "first loop pass, shown", "close query", "destroyed" }));
    const auto painted = std::find(g_steps.begin(), g_steps.end(), "painted");
    ASSERT_NE(painted, g_steps.end());
    const auto resized = std::find(g_steps.begin(), g_steps.end(), "resize");
    EXPECT_LT(resized, painted) << "the form is sized before it is first drawn";
}

} // namespace
