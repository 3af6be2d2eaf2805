#include "app/Unit1.h"
#include "app/windows/session_resume.h"
#include "platform/hid/windows/windows_backend.h"
#include "platform/process/executable_path.h"
#include "platform/ui/application.h"
#include "platform/ui/win32/session_end.h"

#include <memory>
#include <string>

int main()
{
    const std::string executablePath = platform::process::ExecutablePath();
    auto application = std::make_unique<platform::ui::TApplication>(executablePath);
    // The session's end destroys the forms and ends the process from inside
    // the loop that runs then: Windows may end the process once it is told.
    platform::ui::win32::DestroyAtSessionEnd([&application] { application.reset(); });
    // A session's end cancelled after the close query released the controller
    // and the settings file: the window takes both up again and goes on.
    platform::ui::win32::ResumeAfterCancelledSessionEnd([&executablePath] {
        if (Form1 != nullptr)
            app::windows::ResumeForm(
                *Form1, std::make_unique<platform::hid::windows::WindowsBackend>(), executablePath);
    });
    application->Initialize();
    // The system's HID support for the controller: SetupDi, hid.dll and the device-change broadcast.
    application->CreateForm(
        Form1, std::make_unique<platform::hid::windows::WindowsBackend>(), executablePath);
    return application->Run();
}
