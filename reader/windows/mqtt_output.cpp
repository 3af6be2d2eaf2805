#include "reader/mqtt_output.h"

namespace reader {

// MQTT needs libmosquitto, which Debian does not build for MinGW.
std::unique_ptr<ReadingOutput> MakeMqttOutput(const ExportOptions& /*options*/, std::string& error)
{
    error = "--mqtt is not in this build";
    return nullptr;
}

} // namespace reader
