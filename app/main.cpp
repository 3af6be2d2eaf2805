#include "app/Unit1.h"
#include "platform/process/executable_path.h"
#include "platform/ui/application.h"

#include <memory>
#include <string>

int main(int /*argc*/, char** argv)
{
    std::string executablePath = platform::process::ExecutablePath();
    if (executablePath.empty())
        executablePath = argv[0];

    TApplication application(executablePath);
    application.Initialize();
    // The system's HID support for the controller; none (no scans) until a backend is given.
    std::unique_ptr<platform::hid::Backend> hidSupport;
    application.CreateForm(Form1, std::move(hidSupport), executablePath);
    return application.Run();
}
