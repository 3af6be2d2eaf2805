#include "platform/ui/qt/testing/qt_test_application.h"

#include "platform/process/executable_path.h"
#include "platform/ui/application.h"

#include <gtest/gtest.h>
#include <memory>

namespace platform::ui::testing {

namespace {

std::unique_ptr<TApplication> g_application;

// Each test gets an application of its own, as a program run does: its main
// loop has not been entered when the test begins, whatever the tests before it did.
class ApplicationPerTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo& /*test*/) override
    {
        g_application = std::make_unique<TApplication>(platform::process::ExecutablePath());
    }
    void OnTestEnd(const ::testing::TestInfo& /*test*/) override { g_application.reset(); }
};

[[maybe_unused]] const bool g_registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ApplicationPerTest);
    return true;
}();

} // namespace

TApplication& TestApplication()
{
    return *g_application;
}

} // namespace platform::ui::testing
