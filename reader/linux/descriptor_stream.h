#pragma once

#include "reader/text_stream.h"

namespace reader::linux_system {

// Lines written straight to a descriptor (1 or 2) with write(2): nothing is
// held back, so each line is out when WriteLine returns. EPIPE (the reader of
// a pipe has gone) closes the stream quietly; SIGPIPE must be ignored.
class DescriptorStream final : public TextStream {
public:
    explicit DescriptorStream(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    void WriteLine(std::string_view line) override;
    [[nodiscard]] bool Closed() const override { return m_closed; }

private:
    int m_descriptor;
    bool m_closed = false;
};

} // namespace reader::linux_system
