// The main window as the program runs it, with no HID support, that is handed
// one input report without data bytes once its event loop runs. The window
// tests run it under X to see what a window manager is told. It ends, like
// the program, at SIGTERM; its settings file is beside the path it is given.
#include "app/Unit1.h"
#include "platform/ui/application.h"
#include "platform/ui/qt/widgets.h"

#include <QTimer>
#include <QWidget>
#include <string>

int main(int argc, char** argv)
{
    const std::string executablePath = argc > 1 ? argv[1] : argv[0];
    platform::ui::TApplication application(executablePath);
    application.Initialize();
    application.CreateForm(Form1, nullptr, executablePath);
    QTimer::singleShot(
        0, platform::ui::qt::Widget(*Form1), [] { Form1->hid->OnDeviceData(nullptr, 0, nullptr, 0); });
    return application.Run();
}
