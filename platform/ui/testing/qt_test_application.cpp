#include "platform/ui/testing/qt_test_application.h"

#include "platform/process/executable_path.h"
#include "platform/ui/application.h"

#include <gtest/gtest.h>
#include <memory>

namespace platform::ui::testing {

namespace {

std::unique_ptr<TApplication> g_application;

class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_application = std::make_unique<TApplication>(platform::process::ExecutablePath());
    }
    void TearDown() override { g_application.reset(); }
};

[[maybe_unused]] const ::testing::Environment* const g_registered
    = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace

TApplication& TestApplication()
{
    return *g_application;
}

} // namespace platform::ui::testing
