#pragma once

namespace platform::ui {
class TApplication;
} // namespace platform::ui

namespace platform::ui::testing {

// The application object of the running widget test: each test gets a fresh
// one, made from the test executable's own path before the test's fixture and
// destroyed after it. Link platform/ui/qt/testing/qt_test_application.cpp into
// the test to have it.
TApplication& TestApplication();

} // namespace platform::ui::testing
