#include "reader/exports.h"

#include "reader/metrics_server.h"
#include "reader/mqtt_output.h"
#include "reader/textfile_output.h"

namespace reader {

std::vector<std::unique_ptr<ReadingOutput>> MakeExportOutputs(
    const ExportOptions& options, std::string& error)
{
    std::vector<std::unique_ptr<ReadingOutput>> outputs;
    const auto fail = [&](const std::string& message) {
        error = message;
        return std::vector<std::unique_ptr<ReadingOutput>> {};
    };
    if (!options.listen.empty()) {
        std::string problem;
        const auto address = ParseListenAddress(options.listen, problem);
        if (!address)
            return fail("--listen " + problem);
        auto server = MetricsServer::Start(*address, problem);
        if (!server)
            return fail(problem);
        outputs.push_back(std::move(server));
    }
    if (!options.textfile.empty()) {
        std::string problem;
        auto textfile = TextfileOutput::Start(options.textfile, problem);
        if (!textfile)
            return fail(problem);
        outputs.push_back(std::move(textfile));
    }
    if (!options.mqttHost.empty()) {
        std::string problem;
        auto publisher = MakeMqttOutput(options, problem);
        if (!publisher)
            return fail(problem);
        outputs.push_back(std::move(publisher));
    }
    return outputs;
}

} // namespace reader
