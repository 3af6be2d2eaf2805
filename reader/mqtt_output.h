#pragma once

#include "reader/exports.h"
#include "reader/reading_output.h"

#include <memory>
#include <string>

namespace reader {

// The MQTT publisher the options ask for, connecting; empty, with `error`
// saying why, where it cannot start or this build has none.
[[nodiscard]] std::unique_ptr<ReadingOutput> MakeMqttOutput(const ExportOptions& options, std::string& error);

} // namespace reader
