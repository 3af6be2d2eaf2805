#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::ini::testing {

// A fresh folder under the system's temporary folder, removed with all it
// holds (whatever its permission bits) when the object goes. It may be
// entered by every user, so that tests can work in it as an unprivileged one.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    [[nodiscard]] const std::string& Path() const { return m_path; }
    // The path of `name` inside the folder.
    [[nodiscard]] std::string operator/(std::string_view name) const
    {
        return m_path + "/" + std::string(name);
    }

private:
    std::string m_path;
};

// Creates or replaces the file with exactly these bytes; aborts the test on failure.
void WriteBytes(const std::string& path, std::string_view bytes);

// The file's bytes, or nullopt when it cannot be read.
[[nodiscard]] std::optional<std::string> ReadBytes(const std::string& path);

// The names in the folder, sorted.
[[nodiscard]] std::string ListFolder(const std::string& path);

} // namespace platform::ini::testing
