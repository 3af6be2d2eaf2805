#include "reader/text_outputs.h"

#include "reader/formatting.h"

namespace reader {

void LineOutput::Report(const DeviceIdentity& device, const Reading& reading)
{
    m_stream.WriteLine(ReadingLine(device, reading));
}

void JsonOutput::Report(const DeviceIdentity& device, const Reading& reading)
{
    m_stream.WriteLine(ReadingJson(device, reading));
}

} // namespace reader
