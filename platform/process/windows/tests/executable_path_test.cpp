#include "platform/process/executable_path.h"
#include "platform/text/windows/wide_text.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <windows.h>

namespace {

namespace fs = std::filesystem;
using platform::text::Utf8FromWide;

// The handle it holds is closed when it goes.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle)
        : m_handle(handle)
    {
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Close(); }
    void Close()
    {
        if (m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
        m_handle = nullptr;
    }
    [[nodiscard]] HANDLE Get() const { return m_handle; }
    [[nodiscard]] HANDLE* Out() { return &m_handle; }

private:
    HANDLE m_handle = nullptr;
};

// What the printing program says when it runs from `program`.
std::string PathPrintedBy(const fs::path& program)
{
    SECURITY_ATTRIBUTES inherited { sizeof inherited, nullptr, TRUE };
    Handle readEnd;
    Handle writeEnd;
    EXPECT_TRUE(::CreatePipe(readEnd.Out(), writeEnd.Out(), &inherited, 0));
    ::SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr; // the program's wait for a line ends at once
    startup.hStdOutput = writeEnd.Get();
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    std::wstring commandLine = L"\"" + program.wstring() + L"\"";
    PROCESS_INFORMATION process {};
    const bool started = 0
        != ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
            &startup, &process);
    EXPECT_TRUE(started) << ::GetLastError();
    writeEnd.Close();
    if (!started)
        return {};
    Handle processHandle(process.hProcess);
    Handle threadHandle(process.hThread);

    std::string printed;
    char buffer[4096];
    DWORD length = 0;
    while (::ReadFile(readEnd.Get(), buffer, sizeof buffer, &length, nullptr) != 0 && length > 0)
        printed.append(buffer, length);
    ::WaitForSingleObject(processHandle.Get(), INFINITE);
    DWORD status = 1;
    ::GetExitCodeProcess(processHandle.Get(), &status);
    EXPECT_EQ(status, 0U);
    return printed;
}

// A fresh folder in the temporary folder for copies of the printing program.
class ExecutablePathTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path()
            / (L"zentio-exe-" + std::to_wstring(::GetCurrentProcessId()) + L"-"
                + std::to_wstring(::GetTickCount64()));
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path CopyOfPrinter(const fs::path& name)
    {
        fs::path path = m_folder / name;
        fs::create_directories(path.parent_path());
        fs::copy_file(PRINT_EXECUTABLE_PATH, path);
        return path;
    }

    fs::path m_folder;
};

TEST_F(ExecutablePathTest, NamesTheFileThatRuns)
{
    const fs::path program = CopyOfPrinter(L"bin.d\\zentio-thermo.exe");
    EXPECT_EQ(PathPrintedBy(program), Utf8FromWide(program.wstring()));
}

TEST_F(ExecutablePathTest, CyrillicAndOtherLettersComeOutAsUtf8)
{
    // "Программы\Термометр °C\zentio-thermo.exe"
    const fs::path program = CopyOfPrinter(L"\u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u044b\\"
                                           L"\u0422\u0435\u0440\u043c\u043e\u043c\u0435\u0442\u0440 \u00b0C\\"
                                           L"zentio-thermo.exe");
    const std::string printed = PathPrintedBy(program);
    EXPECT_EQ(printed, Utf8FromWide(program.wstring()));
    EXPECT_NE(printed.find("\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb3\xd1\x80\xd0\xb0\xd0\xbc\xd0\xbc\xd1\x8b\\"),
        std::string::npos)
        << printed;
}

TEST(ExecutablePath, ThisTestProgram)
{
    wchar_t own[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, own, MAX_PATH), 0U);
    const std::string path = platform::process::ExecutablePath();
    EXPECT_EQ(path, Utf8FromWide(own));
    EXPECT_TRUE(path.ends_with("platform_process_tests.exe")) << path;
}

} // namespace
