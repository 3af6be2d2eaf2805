#include "reader/exports.h"

namespace reader {

// This build has no server, textfile or MQTT outputs: asking for one is an error.
std::vector<std::unique_ptr<ReadingOutput>> MakeExportOutputs(
    const ExportOptions& options, std::string& error)
{
    if (!options.listen.empty() || !options.textfile.empty() || !options.mqttHost.empty())
        error = "--listen, --textfile and --mqtt are not in this build";
    return {};
}

} // namespace reader
