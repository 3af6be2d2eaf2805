#include "app/linux/window_program.h"

#include "app/Unit1.h"
#include "platform/hid/linux/linux_backend.h"
#include "platform/process/executable_path.h"
#include "platform/ui/application.h"
#include "platform/ui/linux/termination_signals.h"

#include <memory>
#include <string>

extern "C" __attribute__((visibility("default"))) int ZentioThermoWindowMain(int /*argc*/, char** argv)
{
    // Before anything else: from here on a termination signal is a request to
    // close, also while the program starts, instead of ending the process at
    // the signal's default action. One that came while the executable held
    // the signals is taken up right here. The application watches the
    // request once it is made.
    [[maybe_unused]] const platform::Result<int> routed = platform::ui::RouteTerminationSignals();

    std::string executablePath = platform::process::ExecutablePath();
    if (executablePath.empty())
        executablePath = argv[0];

    platform::ui::TApplication application(executablePath);
    application.Initialize();
    // The system's HID support for the controller: sysfs, /dev/hidraw* and udev.
    std::unique_ptr<platform::hid::Backend> hidSupport
        = std::make_unique<platform::hid::hidraw::LinuxBackend>("/sys", "/dev");
    application.CreateForm(Form1, std::move(hidSupport), executablePath);
    return application.Run();
}
