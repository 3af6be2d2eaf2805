#include "reader/linux/descriptor_stream.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace reader::linux_system {

void DescriptorStream::WriteLine(std::string_view line)
{
    if (m_closed)
        return;
    std::string text(line);
    text.push_back('\n');
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(m_descriptor, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            // EPIPE, or a stream that cannot take more (a full disk): nothing further goes out.
            m_closed = true;
            return;
        }
        written += static_cast<std::size_t>(count);
    }
}

} // namespace reader::linux_system
