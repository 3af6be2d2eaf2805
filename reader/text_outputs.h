#pragma once

#include "reader/reading_output.h"
#include "reader/text_stream.h"

namespace reader {

// The default output: one line per report, "<time>\t<name>\t<reading>".
class LineOutput final : public ReadingOutput {
public:
    explicit LineOutput(TextStream& stream)
        : m_stream(stream)
    {
    }
    void Report(const DeviceIdentity& device, const Reading& reading) override;

private:
    TextStream& m_stream;
};

// JSON Lines: one object per report.
class JsonOutput final : public ReadingOutput {
public:
    explicit JsonOutput(TextStream& stream)
        : m_stream(stream)
    {
    }
    void Report(const DeviceIdentity& device, const Reading& reading) override;

private:
    TextStream& m_stream;
};

} // namespace reader
