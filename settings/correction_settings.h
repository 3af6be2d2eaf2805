#pragma once

#include "settings/correction_field.h"

#include <memory>
#include <string>

class TIniFile;

namespace settings {

// Opens the settings file into Ini and puts the stored correction into the field.
void FormCreate(CorrectionField& field, std::unique_ptr<TIniFile>& Ini, const std::string& executablePath);

// Writes the field's value to the settings file at once; nothing once Ini is released.
void SpinEdit1Change(CorrectionField& field, TIniFile* Ini);

} // namespace settings
