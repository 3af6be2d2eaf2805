#pragma once

#include "reader/reading_output.h"

#include <memory>
#include <string>
#include <vector>

namespace reader {

// What the command line asks of the outputs that serve others: the /metrics
// server, the textfile for node-exporter and the MQTT publisher. An empty
// field asks for nothing.
struct ExportOptions {
    // "127.0.0.1:P", "0.0.0.0:P" or "[::1]:P" as given to --listen.
    std::string listen;
    // The .prom file as given to --textfile.
    std::string textfile;
    // "HOST" or "HOST:PORT" as given to --mqtt.
    std::string mqttHost;
    std::string mqttUser;
    // A file whose first line is the broker's password; never the password itself.
    std::string mqttPasswordFile;
    std::string mqttPrefix = "zentio-thermo";
};

// Starts the outputs the options ask for, none when none is asked for. On a
// failure (a port in use, a folder that cannot be written) it returns no
// output and puts a one-line message in `error`; the reader then ends with
// status 1.
[[nodiscard]] std::vector<std::unique_ptr<ReadingOutput>> MakeExportOutputs(
    const ExportOptions& options, std::string& error);

} // namespace reader
