#include "platform/ini/testing/temporary_folder.h"

#include "platform/text/windows/wide_text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <system_error>
#include <vector>
#include <windows.h>

// Paths are UTF-8 here as in the program; the file system gets them as UTF-16.
namespace platform::ini::testing {

namespace {

std::filesystem::path SystemPath(const std::string& path)
{
    return text::WideFromUtf8(path);
}

} // namespace

TemporaryFolder::TemporaryFolder()
{
    std::random_device random;
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
        const std::filesystem::path candidate
            = std::filesystem::temp_directory_path() / (L"zentio-ini-" + std::to_wstring(random()));
        if (::CreateDirectoryW(candidate.c_str(), nullptr) != 0)
            m_path = text::Utf8FromWide(candidate.wstring());
    }
    if (m_path.empty())
        ADD_FAILURE() << "cannot make a temporary folder";
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    // Read-only files must be made writable again before they can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(SystemPath(m_path), ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(SystemPath(m_path), ignored);
}

void WriteBytes(const std::string& path, std::string_view bytes)
{
    std::ofstream file(SystemPath(path), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    ASSERT_TRUE(file) << "cannot write " << path;
}

std::optional<std::string> ReadBytes(const std::string& path)
{
    std::ifstream file(SystemPath(path), std::ios::binary);
    if (!file)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string ListFolder(const std::string& path)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(SystemPath(path), ignored))
        names.push_back(text::Utf8FromWide(entry.path().filename().wstring()));
    std::sort(names.begin(), names.end());
    std::string list;
    for (const auto& name : names)
        list += (list.empty() ? "" : " ") + name;
    return list;
}

} // namespace platform::ini::testing
