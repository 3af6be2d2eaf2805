#include "reader/mqtt_output.h"

#include "reader/mqtt_publisher.h"

namespace reader {

std::unique_ptr<ReadingOutput> MakeMqttOutput(const ExportOptions& options, std::string& error)
{
    const auto failWith = [&](const std::string& message) {
        error = message;
        return std::unique_ptr<ReadingOutput> {};
    };
    std::string problem;
    MqttSettings settings;
    const auto broker = ParseBrokerAddress(options.mqttHost, problem);
    if (!broker)
        return failWith("--mqtt " + problem);
    settings.broker = *broker;
    settings.names.prefix = options.mqttPrefix;
    settings.names.host = MachineName();
    settings.user = options.mqttUser;
    if (!options.mqttPasswordFile.empty()) {
        settings.password = ReadPasswordFile(options.mqttPasswordFile, problem);
        if (!problem.empty())
            return failWith(problem);
    }
    auto publisher = MqttPublisher::Start(settings, problem);
    if (!publisher)
        return failWith(problem);
    return publisher;
}

} // namespace reader
