#pragma once

#include "platform/hid/backend.h"

#include <memory>
#include <string>

class TForm1;

namespace app::windows {

// After a session's end that was cancelled once the close query had agreed
// (and so released the HID controller and the settings file): the form takes
// up again what is missing. ListBox1's devices, which the released controller
// left to the program, are destroyed and its entries cleared; a controller is
// made on `backend`, and its first scan checks the present devices out again;
// the settings file object is made for the settings path of
// `executablePath`, without reading the file: the field keeps its value and
// its next change is written.
void ResumeForm(
    TForm1& form, std::unique_ptr<platform::hid::Backend> backend, const std::string& executablePath);

} // namespace app::windows
