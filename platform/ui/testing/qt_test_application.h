#pragma once

class TApplication;

namespace platform::ui::testing {

// The one application object of a widget test executable, made before the
// first test from the test executable's own path. Link
// platform/ui/testing/qt_test_application.cpp into the test to have it.
TApplication& TestApplication();

} // namespace platform::ui::testing
