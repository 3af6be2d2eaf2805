#include "app/windows/session_resume.h"

#include "app/Unit1.h"
#include "platform/ini/ini_file.h"
#include "settings/settings_path.h"

namespace app::windows {

void ResumeForm(
    TForm1& form, std::unique_ptr<platform::hid::Backend> backend, const std::string& executablePath)
{
    if (form.hid == nullptr) {
        // Released before the rebuild, so that no device object of the old
        // controller is left in the list the first scan fills.
        for (int index = 0; index < form.EntryCount(); ++index)
            delete form.DeviceOfEntry(index);
        form.ClearEntries();
        form.MakeController(std::move(backend));
    }
    if (Ini == nullptr)
        Ini = std::make_unique<TIniFile>(settings::SettingsFilePath(executablePath));
}

} // namespace app::windows
