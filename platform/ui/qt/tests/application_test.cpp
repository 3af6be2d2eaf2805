/*
 * Runs one main form through CreateForm and Run and checks the order in which things happen to it.
 * The form, its event handlers and a paint filter append step names to one shared list. OnCreate
 * posts work to the main loop and then throws, so the test can tell the error box's nested loop
 * from the main one. The posted work closes the form, which lets Run return and the test compare
 * the list.
 */
#include "platform/loop/main_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/qt/testing/message_box_watcher.h"
#include "platform/ui/qt/testing/qt_test_application.h"
#include "platform/ui/qt/widgets.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using platform::ui::qt::Widget;
using platform::ui::testing::MessageBoxWatcher;
using platform::ui::testing::TestApplication;

// Global rather than a member of the form, since it is still read after Run has destroyed the
// form.
std::vector<std::string> g_steps;

// Notes the first painting of the form's window in g_steps.
class PaintRecorder : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Repeated paints in a row count once, but a paint after another step is noted again.
        // back() needs a non-empty list; the form's constructor adds "layout" before it installs
        // this filter.
        if (event->type() == QEvent::Paint && g_steps.back() != "painted")
            g_steps.emplace_back("painted");
        return QObject::eventFilter(watched, event);
    }
};

// A form that notes its events in g_steps.
class RecordingForm : public platform::ui::TForm {
public:
    RecordingForm()
    {
        g_steps.emplace_back("layout");
        Widget(*this)->installEventFilter(&m_paints);
        OnCreate = [this](TObject*) {
            g_steps.emplace_back("create");
            platform::loop::PostToMainLoop(m_lifetime.Token(), [this] {
                g_steps.emplace_back(
                    Widget(*this)->isVisible() ? "first loop pass, shown" : "first loop pass, hidden");
                Widget(*this)->close();
            });
            // The error box runs a nested loop; the posted work must wait for the main loop.
            throw std::runtime_error("Unable to write to /x.ini");
        };
        OnResize = [](TObject*) { g_steps.emplace_back("resize"); };
        OnCloseQuery = [](TObject*, bool& CanClose) {
            g_steps.emplace_back("close query");
            EXPECT_TRUE(CanClose);
        };
    }
    ~RecordingForm() override { g_steps.emplace_back("destroyed"); }

    RecordingForm(const RecordingForm&) = delete;
    RecordingForm& operator=(const RecordingForm&) = delete;

private:
    PaintRecorder m_paints;
    platform::loop::Lifetime m_lifetime;
};

// The application's whole life with one main form.
TEST(Application, StartsRunsAndEndsInOrder)
{
    g_steps.clear();
    // Has to exist before CreateForm: the throwing OnCreate opens a modal box there, and the
    // watcher is what presses its OK.
    MessageBoxWatcher watcher;
    RecordingForm* Form = nullptr;
    TestApplication().CreateForm(Form);
    ASSERT_NE(Form, nullptr);
    EXPECT_EQ(TestApplication().MainForm(), Form);
    ASSERT_EQ(watcher.Seen().size(), 1U) << "the error that escaped OnCreate is shown; creation goes on";
    // The shown text is the exception's message with a full stop added.
    EXPECT_EQ(watcher.Seen().front().text, QStringLiteral("Unable to write to /x.ini."));
    EXPECT_EQ(g_steps, (std::vector<std::string> { "layout", "create" }))
        << "nothing posted ran in the box's loop";

    EXPECT_EQ(TestApplication().Run(), 0);
    EXPECT_EQ(Form, nullptr) << "the application destroyed the form and cleared its reference";

    // Painting may come before or after the first loop pass; only its place after the first resize is fixed.
    std::vector<std::string> steps;
    // With paints taken out, the remaining steps have one fixed order that can be compared whole.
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
    // Both iterators point into the same vector, so the smaller one is the earlier step.
    EXPECT_LT(resized, painted) << "the form is sized before it is first drawn";
}

} // namespace
