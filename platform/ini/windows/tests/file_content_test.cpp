// The settings file on Windows: reads, replacements and their failures on the
// real file system. The tests run as a user whom permissions bind (under Wine:
// an unprivileged Unix user, see scripts/wine-run).

#include "platform/ini/file_content.h"
#include "platform/ini/ini_file.h"
#include "platform/ini/testing/temporary_folder.h"
#include "platform/ini/testing/write_outcome.h"
#include "platform/text/windows/wide_text.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace {

using platform::ini::EditFileContent;
using platform::ini::ReadFileContent;
using platform::ini::testing::ListFolder;
using platform::ini::testing::ReadBytes;
using platform::ini::testing::TemporaryFolder;
using platform::ini::testing::WriteBytes;
using platform::ini::testing::WriteOutcome;
using platform::text::WideFromUtf8;

int ErrorOfRead(const std::string& path)
{
    auto content = ReadFileContent(path);
    return content ? 0 : content.Error().code;
}

TEST(WindowsFileContent, ReadsAndReplacesTheWholeFile)
{
    TemporaryFolder folder;
    const std::string path = folder / "a.ini";
    EXPECT_EQ(ErrorOfRead(path), ENOENT);
    ASSERT_TRUE(EditFileContent(path, [](std::string_view old) { return std::string(old) + "first\r\n"; }));
    ASSERT_TRUE(EditFileContent(path, [](std::string_view old) { return std::string(old) + "second\n"; }));
    auto content = ReadFileContent(path);
    ASSERT_TRUE(content);
    EXPECT_EQ(content.Value(), "first\r\nsecond\n");
    EXPECT_EQ(ListFolder(folder.Path()), ".a.ini.lock a.ini");
    EXPECT_TRUE(platform::ini::FlushFile(path));
}

TEST(WindowsFileContent, WhatIsNoFileIsAFailure)
{
    TemporaryFolder folder;
    EXPECT_EQ(ErrorOfRead(folder.Path()), EISDIR);
    EXPECT_EQ(ErrorOfRead(folder / "no/such/folder.ini"), ENOENT);
    EXPECT_EQ(ErrorOfRead(""), ENOENT);
    EXPECT_EQ(ErrorOfRead("NUL"), EINVAL); // a device
    EXPECT_EQ(WriteOutcome(folder.Path(), 1), "Unable to write to " + folder.Path());
    EXPECT_EQ(WriteOutcome(folder / "no/such/folder.ini", 1),
        "Unable to write to " + (folder / "no/such/folder.ini"));
    EXPECT_EQ(ListFolder(folder.Path()), "");
}

TEST(WindowsFileContent, FailedReplacementKeepsTheOldFile)
{
    TemporaryFolder folder;
    const std::string path = folder / "a.ini";
    const std::string before = "; kept\r\n[temp]\r\nkorr=3\r\n";
    WriteBytes(path, before);
    {
        // Another program holds the file open and does not let it be deleted
        // or renamed over, as an editor may.
        const HANDLE holder = ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ,
            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        EXPECT_EQ(WriteOutcome(path, 4), "Unable to write to " + path);
        ::CloseHandle(holder);
    }
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(ListFolder(folder.Path()), ".a.ini.lock a.ini"); // no new file left beside it

    const auto overLimit = EditFileContent(
        path, [](std::string_view) { return std::string(platform::ini::kLargestFileContent + 1, ';'); });
    ASSERT_FALSE(overLimit);
    EXPECT_EQ(overLimit.Error().code, EFBIG);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(ListFolder(folder.Path()), ".a.ini.lock a.ini");

    EXPECT_EQ(WriteOutcome(path, 4), "written");
    EXPECT_EQ(ReadBytes(path), "; kept\r\n[temp]\r\nkorr=4\r\n");
}

TEST(WindowsFileContent, FileOverTheSizeLimitCountsAsUnreadableAndIsNeverChanged)
{
    TemporaryFolder folder;
    const std::string path = folder / "a.ini";
    std::string before = "[temp]\nkorr=5\n;";
    before.resize(platform::ini::kLargestFileContent + 1, 'x');
    WriteBytes(path, before);
    EXPECT_EQ(ErrorOfRead(path), EFBIG);
    EXPECT_EQ(TIniFile(path).ReadInteger("temp", "korr", 77), 77);
    EXPECT_EQ(WriteOutcome(path, 6), "Unable to write to " + path);
    EXPECT_EQ(ReadBytes(path), before);
}

TEST(WindowsFileContent, ReadOnlyFileIsAFailedWriteAndKeepsItsContent)
{
    TemporaryFolder folder;
    const std::string path = folder / "a.ini";
    WriteBytes(path, "[temp]\nkorr=9\n");
    ASSERT_TRUE(::SetFileAttributesW(WideFromUtf8(path).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(TIniFile(path).ReadInteger("temp", "korr", 0), 9);
    EXPECT_EQ(WriteOutcome(path, 1), "Unable to write to " + path);
    EXPECT_EQ(ReadBytes(path), "[temp]\nkorr=9\n");
    EXPECT_EQ(ListFolder(folder.Path()), ".a.ini.lock a.ini");
}

TEST(WindowsFileContent, CyrillicPathsReachTheFileSystemAsUtf16)
{
    TemporaryFolder folder;
    const std::string subfolder = folder / "Настройки термометра";
    ASSERT_TRUE(::CreateDirectoryW(WideFromUtf8(subfolder).c_str(), nullptr));
    const std::string path = subfolder + "\\Термометр.ini";

    TIniFile ini(path);
    ini.WriteInteger("temp", "korr", -7);
    EXPECT_EQ(ini.ReadInteger("temp", "korr", 0), -7);
    EXPECT_EQ(ListFolder(subfolder), ".Термометр.ini.lock Термометр.ini");
    // The names as the system has them, in UTF-16.
    const std::wstring systemPath = WideFromUtf8(folder.Path())
        + L"\\\u041d\u0430\u0441\u0442\u0440\u043e\u0439\u043a\u0438 "
          L"\u0442\u0435\u0440\u043c\u043e\u043c\u0435\u0442\u0440\u0430"
          L"\\\u0422\u0435\u0440\u043c\u043e\u043c\u0435\u0442\u0440.ini";
    EXPECT_NE(::GetFileAttributesW(systemPath.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ReadBytes(path), "[temp]\r\nkorr=-7\r\n"); // a file made on Windows
}

TEST(WindowsFileContent, FolderThatMayNotBeWrittenIsAFailedWriteEvenWhenTheFileMayBe)
{
    // Made for this test by the Unix side (platform/ini/testing/closed_folder.cmake):
    // no Win32 call under Wine takes a folder's write permission away.
    const char* closedFolder = std::getenv("ZENTIO_CLOSED_FOLDER");
    ASSERT_NE(closedFolder, nullptr) << "ZENTIO_CLOSED_FOLDER is not set; run the test through CTest";
    const std::string closed = closedFolder;
    const std::string path = closed + "/a.ini";
    const HANDLE probe = ::CreateFileW(WideFromUtf8(closed + "/probe").c_str(), GENERIC_WRITE, 0, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(probe, INVALID_HANDLE_VALUE) << "the folder can be written; the test proves nothing";
    if (probe != INVALID_HANDLE_VALUE)
        ::CloseHandle(probe);
    const HANDLE file = ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << "the file itself may not be written; the test proves less";
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);

    EXPECT_EQ(TIniFile(path).ReadInteger("temp", "korr", 0), 2);
    EXPECT_EQ(WriteOutcome(path, 3), "Unable to write to " + path);
    EXPECT_EQ(WriteOutcome(closed + "/new.ini", 3), "Unable to write to " + closed + "/new.ini");
    EXPECT_EQ(ReadBytes(path), "[temp]\nkorr=2\n");
    EXPECT_EQ(ListFolder(closed), "a.ini");
}

TEST(WindowsFileContent, WritersOfOneFileLoseNoEdit)
{
    TemporaryFolder folder;
    const std::string path = folder / "a.ini";
    WriteBytes(path, "; kept\n[temp]\n");
    constexpr int kWriters = 3;
    constexpr int kWrites = 40;
    std::vector<std::string> failures(kWriters);
    {
        std::vector<std::jthread> writers;
        writers.reserve(kWriters);
        for (int writer = 0; writer < kWriters; ++writer) {
            writers.emplace_back([&, writer] {
                // Each writer has a key of its own; a lost edit would take one back.
                TIniFile ini(path);
                for (int n = 1; n <= kWrites && failures[writer].empty(); ++n) {
                    try {
                        ini.WriteInteger("temp", "w" + std::to_string(writer), n);
                    } catch (const EIniFileException& error) {
                        failures[writer] = error.what();
                    }
                }
            });
        }
    }
    EXPECT_EQ(failures, std::vector<std::string>(kWriters));
    for (int writer = 0; writer < kWriters; ++writer)
        EXPECT_EQ(TIniFile(path).ReadInteger("temp", "w" + std::to_string(writer), 0), kWrites) << writer;
    EXPECT_EQ(ReadBytes(path).value_or("").substr(0, 14), "; kept\n[temp]\n");
    EXPECT_EQ(ListFolder(folder.Path()), ".a.ini.lock a.ini");
}

} // namespace
