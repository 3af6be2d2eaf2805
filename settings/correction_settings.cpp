#include "settings/correction_settings.h"

#include "platform/ini/ini_file.h"
#include "settings/settings_path.h"

namespace settings {

namespace {

constexpr const char* kSection = "temp";
constexpr const char* kKey = "korr";

} // namespace

void FormCreate(CorrectionField& field, std::unique_ptr<TIniFile>& Ini, const std::string& executablePath)
{
    // Ini is in place before the value goes into the field, whose change event writes through it.
    Ini = std::make_unique<TIniFile>(SettingsFilePath(executablePath));
    field.SetCorrectionValue(Ini->ReadInteger(kSection, kKey, 0));
}

void SpinEdit1Change(CorrectionField& field, TIniFile* Ini)
{
    if (Ini != nullptr)
        Ini->WriteInteger(kSection, kKey, field.CorrectionValue());
}

} // namespace settings
