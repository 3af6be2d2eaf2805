// The settings file on Windows: reads, replacements and their failures on the
// real file system. The tests run as a user whom permissions bind (under Wine:
// an unprivileged Unix user, see scripts/wine-run).

#include "platform/ini/file_content.h"
#include "platform/ini/ini_file.h"
#include "platform/ini/testing/growing_file_reads.h"
#include "platform/ini/testing/temporary_folder.h"
#include "platform/ini/testing/write_outcome.h"
#include "platform/text/windows/wide_text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace {

using platform::ini::EditFileContent;
using platform::ini::ReadFileContent;
using platform::ini::testing::ListFolder;
using platform::ini::testing::ReadBytes;
using platform::ini::testing::ReadGrowingFileUntilOneReadIsRefused;
using platform::ini::testing::TemporaryFolder;
using platform::ini::testing::WriteBytes;
using platform::ini::testing::WriteOutcome;
using platform::text::WideFromUtf8;

// Gives 0 for a read that succeeds, so that a test can compare one number with an errno value. The
// content itself is dropped.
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
    // The file does not exist yet: the edit is handed empty content, and its result becomes the
    // new file. The second edit is then given "first\r\n" and adds to it.
    ASSERT_TRUE(EditFileContent(path, [](std::string_view old) { return std::string(old) + "first\r\n"; }));
    ASSERT_TRUE(EditFileContent(path, [](std::string_view old) { return std::string(old) + "second\n"; }));
    auto content = ReadFileContent(path);
    ASSERT_TRUE(content);
    EXPECT_EQ(content.Value(), "first\r\nsecond\n");
    // The lock file stays, because the end of an edit closes it without deleting it. The new file
    // is gone from the list because the rename turned it into a.ini.
    EXPECT_EQ(ListFolder(folder.Path()), ".a.ini.lock a.ini");
    EXPECT_TRUE(platform::ini::FlushFile(path));
}

TEST(WindowsFileContent, WhatIsNoFileIsAFailure)
{
    TemporaryFolder folder;
    // OpenExisting opens folders too, so the read gets as far as CheckRegularFile, which sees the
    // directory attribute. Without that the system's refusal to open a folder would come back as
    // EACCES.
    EXPECT_EQ(ErrorOfRead(folder.Path()), EISDIR);
    EXPECT_EQ(ErrorOfRead(folder / "no/such/folder.ini"), ENOENT);
    EXPECT_EQ(ErrorOfRead(""), ENOENT);
    // The open itself succeeds here; GetFileType then says that it is not a disk file.
    EXPECT_EQ(ErrorOfRead("NUL"), EINVAL); // a device
    EXPECT_EQ(WriteOutcome(folder.Path(), 1), "Unable to write to " + folder.Path());
    // A missing folder does not stop the look-up or the lock: Target falls back to the full path,
    // and Take goes on without a lock. The write fails when the new file cannot be made.
    EXPECT_EQ(WriteOutcome(folder / "no/such/folder.ini", 1),
        "Unable to write to " + (folder / "no/such/folder.ini"));
    // The folder was refused as a target before its lock was taken, and in the missing folder
    // nothing could be made, so neither write leaves a trace.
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
        // The holder shares reading and writing, so the edit can still read the old content and
        // prepare the new file; it is the rename that is refused. RenameOver tries again with
        // pauses of 1, 2, 4 and so on up to 64 ms until they add up to at least 2000 ms. They
        // reach 2047 ms, so this line takes about two seconds.
        EXPECT_EQ(WriteOutcome(path, 4), "Unable to write to " + path);
        ::CloseHandle(holder);
    }
    EXPECT_EQ(ReadBytes(path), before);
    // After a failed rename the new file is made delete-pending again, so the close of its handle
    // removes it.
    EXPECT_EQ(ListFolder(folder.Path()), ".a.ini.lock a.ini"); // no new file left beside it

    // One byte over the limit. The size is checked after the edit has run and before a new file is
    // made, so the old file is not touched.
    const auto overLimit = EditFileContent(
        path, [](std::string_view) { return std::string(platform::ini::kLargestFileContent + 1, ';'); });
    ASSERT_FALSE(overLimit);
    EXPECT_EQ(overLimit.Error().code, EFBIG);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(ListFolder(folder.Path()), ".a.ini.lock a.ini");

    // With the holder gone the same write goes through, and the comment line and the CRLF line
    // ends around the changed value are kept.
    EXPECT_EQ(WriteOutcome(path, 4), "written");
    EXPECT_EQ(ReadBytes(path), "; kept\r\n[temp]\r\nkorr=4\r\n");
}

TEST(WindowsFileContent, FileOverTheSizeLimitCountsAsUnreadableAndIsNeverChanged)
{
    TemporaryFolder folder;
    const std::string path = folder / "a.ini";
    // The key stands at the front and the padding is one long comment line, so a reader that took
    // just the beginning would find 5. The default of 77 below therefore shows that the file was
    // refused as a whole.
    std::string before = "[temp]\nkorr=5\n;";
    before.resize(platform::ini::kLargestFileContent + 1, 'x');
    WriteBytes(path, before);
    EXPECT_EQ(ErrorOfRead(path), EFBIG);
    EXPECT_EQ(TIniFile(path).ReadInteger("temp", "korr", 77), 77);
    // The edit has to read the old content first and stops at its EFBIG. If it took the unreadable
    // file for an empty one, the replacement would wipe out what is there.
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
    // The edit opens the old file for reading and writing, although it only reads through that
    // handle. The read-only attribute makes this open fail with EACCES before a new file is
    // prepared.
    EXPECT_EQ(WriteOutcome(path, 1), "Unable to write to " + path);
    EXPECT_EQ(ReadBytes(path), "[temp]\nkorr=9\n");
    // The lock is taken before the old file is opened, so even this failed write leaves the lock
    // file.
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
    // The escapes spell the folder and file names without WideFromUtf8. A wrong conversion would
    // be the same for the write and the read above and go unnoticed there, but the file would not
    // be found under this name.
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
    // The test rests on two facts checked first: no file can be made in the folder, and the file
    // in it can be opened for writing. Together they put the failure below down to the folder
    // alone.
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
    // The lock file cannot be made, so the edit goes on without a lock, reads the old file and
    // fails when it makes the new one. It does not fall back to writing the old file in place,
    // which could leave it half written.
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
    // One slot for each writer, so that the threads can note a failure without a lock.
    std::vector<std::string> failures(kWriters);
    {
        // The end of this block joins the threads, so the checks after it see finished writers.
        std::vector<std::jthread> writers;
        writers.reserve(kWriters);
        for (int writer = 0; writer < kWriters; ++writer) {
            // The number is captured by value, since the loop changes its own while the threads
            // run.
            writers.emplace_back([&, writer] {
                // Each writer has a key of its own; a lost edit would take one back.
                // A write that found the lock held for longer than a writer
                // waits fails as a whole; the writer makes it again.
                TIniFile ini(path);
                int failed = 0;
                for (int n = 1; n <= kWrites && failures[writer].empty(); ++n) {
                    try {
                        ini.WriteInteger("temp", "w" + std::to_string(writer), n);
                    } catch (const EIniFileException& error) {
                        // The count runs over all writes of this thread, not over one value. The
                        // 1001st failure is noted, and the loop ends because the slot is no longer
                        // empty.
                        if (++failed > 1000)
                            failures[writer] = error.what();
                        // Cancels the loop's step, so that the same value is written again.
                        --n;
                    }
                }
            });
        }
    }
    EXPECT_EQ(failures, std::vector<std::string>(kWriters));
    // An edit rewrites the whole file from the content it has read. One made from old content
    // would bring back an older value of another writer's key, so the last value of every key is
    // looked at.
    for (int writer = 0; writer < kWriters; ++writer)
        EXPECT_EQ(TIniFile(path).ReadInteger("temp", "w" + std::to_string(writer), 0), kWrites) << writer;
    // The two lines are 7 bytes each, hence 14.
    EXPECT_EQ(ReadBytes(path).value_or("").substr(0, 14), "; kept\n[temp]\n");
    EXPECT_EQ(ListFolder(folder.Path()), ".a.ini.lock a.ini");
}

// A second process of this test executable, doing one job named by the
// environment (see SecondProcessJob below) until it is released or 5 s have
// passed. It tells that it is ready through a named event.
class SecondProcess {
public:
    SecondProcess(const char* job, const std::string& path)
    {
        // The process id keeps the names apart between test programs running at once, the counter
        // between second processes of this one.
        static int counter = 0;
        const std::wstring id = std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
        // The events are made before the process starts, because it opens them by name and fails
        // if they are not there. They are manual-reset, so a signal given before the other side
        // waits is not lost.
        m_ready = ::CreateEventW(nullptr, TRUE, FALSE, (L"Local\\zentio-ini-test-ready-" + id).c_str());
        m_release = ::CreateEventW(nullptr, TRUE, FALSE, (L"Local\\zentio-ini-test-release-" + id).c_str());
        wchar_t program[MAX_PATH] {};
        ::GetModuleFileNameW(nullptr, program, MAX_PATH);
        ::SetEnvironmentVariableW(L"ZENTIO_INI_JOB", WideFromUtf8(job).c_str());
        ::SetEnvironmentVariableW(L"ZENTIO_INI_PATH", WideFromUtf8(path).c_str());
        ::SetEnvironmentVariableW(L"ZENTIO_INI_ID", id.c_str());
        // Kept in a string of its own because CreateProcessW may write to the command line it is
        // given. The second switch is needed since the test's name starts with DISABLED_.
        std::wstring command = L"\"" + std::wstring(program)
            + L"\" --gtest_filter=DISABLED_SecondProcessJob.Run --gtest_also_run_disabled_tests";
        STARTUPINFOW startup {};
        startup.cb = sizeof startup;
        m_started = ::CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &m_process)
            != 0;
        ::SetEnvironmentVariableW(L"ZENTIO_INI_JOB", nullptr);
        if (m_started) {
            // Waiting for the process as well notices one that ends without getting ready at once,
            // not after 30 s. If both are signalled, the lower index wins, so a process that got
            // ready and then ended still counts as ready.
            const HANDLE either[] = { m_ready, m_process.hProcess };
            m_isReady = ::WaitForMultipleObjects(2, either, FALSE, 30000) == WAIT_OBJECT_0;
        }
    }
    ~SecondProcess()
    {
        Release();
        ::CloseHandle(m_ready);
        ::CloseHandle(m_release);
    }
    // A copy would close the same handles a second time.
    SecondProcess(const SecondProcess&) = delete;
    SecondProcess& operator=(const SecondProcess&) = delete;

    [[nodiscard]] bool Ready() const { return m_isReady; }
    // Valid until Release, which closes it.
    [[nodiscard]] HANDLE Process() const { return m_process.hProcess; }
    // Lets it go and waits for its end (20 s at most, then it is ended).
    void Release()
    {
        if (!m_started)
            return;
        ::SetEvent(m_release);
        // The jobs that wait for the event give up after 5 s, well within this time. The job
        // "write-until-ended" does not look at the event and may run for 30 s, so its test has to
        // terminate it before this is reached.
        if (::WaitForSingleObject(m_process.hProcess, 20000) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the second process did not end when released; terminated";
            ::TerminateProcess(m_process.hProcess, 1);
            ::WaitForSingleObject(m_process.hProcess, 20000);
        }
        ::CloseHandle(m_process.hProcess);
        ::CloseHandle(m_process.hThread);
        // Makes a second call do nothing, so the destructor may follow an explicit Release.
        m_started = false;
    }

private:
    HANDLE m_ready = nullptr;
    HANDLE m_release = nullptr;
    PROCESS_INFORMATION m_process {};
    bool m_started = false;
    bool m_isReady = false;
};

// The name of the mutex that writers of a folder once took turns through.
std::wstring OldMutexName(const std::string& folder)
{
    const HANDLE opened = ::CreateFileW(WideFromUtf8(folder).c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION information {};
    ::GetFileInformationByHandle(opened, &information);
    ::CloseHandle(opened);
    // The folder is named by its volume and file index, not by its path, so both processes get the
    // same name however the path is spelled.
    return L"Global\\zentio-ini-" + std::to_wstring(information.dwVolumeSerialNumber) + L"-"
        + std::to_wstring(information.nFileIndexHigh) + L"-" + std::to_wstring(information.nFileIndexLow);
}

// Run only as a SecondProcess.
TEST(DISABLED_SecondProcessJob, Run)
{
    const char* job = std::getenv("ZENTIO_INI_JOB");
    const char* path = std::getenv("ZENTIO_INI_PATH");
    const char* id = std::getenv("ZENTIO_INI_ID");
    // The job variable is cleared in the parent once the process has been started, so a run of
    // this test in the parent itself stops here.
    ASSERT_TRUE(job != nullptr && path != nullptr && id != nullptr) << "run only by SecondProcess";
    const std::wstring wideId = WideFromUtf8(id);
    const HANDLE ready
        = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, (L"Local\\zentio-ini-test-ready-" + wideId).c_str());
    const HANDLE release
        = ::OpenEventW(SYNCHRONIZE, FALSE, (L"Local\\zentio-ini-test-release-" + wideId).c_str());
    ASSERT_TRUE(ready != nullptr && release != nullptr);
    const std::string what = job;
    if (what == "hold-lock") {
        // A writer of this system in the middle of its edit.
        const HANDLE lock = ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
            FILE_ATTRIBUTE_HIDDEN, nullptr);
        // The range has to be the one that LockRegion takes, one byte at offset 0, or the two
        // locks would not meet. The handle is left open: the end of the process drops the lock.
        OVERLAPPED region {};
        ASSERT_TRUE(
            lock != INVALID_HANDLE_VALUE && ::LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &region));
    } else if (what == "hold-old-mutex") {
        // Someone who made the old writers' mutex first, and holds it.
        const HANDLE mutex = ::CreateMutexW(nullptr, TRUE, OldMutexName(path).c_str());
        ASSERT_NE(mutex, nullptr);
    } else if (what == "write-until-ended") {
        // A writer that is ended at a random moment, for 30 s at most.
        TIniFile ini(path);
        ::SetEvent(ready);
        // Ready has been signalled before the first write, so the process may be ended before,
        // between or within its writes.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Writes 0, -1000, 2, -3000, 4 and so on: the length of the file keeps changing, and 77,
        // which the test uses as its default, does not occur, being odd and positive.
        for (std::int32_t value = 0; std::chrono::steady_clock::now() < end; ++value)
            ini.WriteInteger("temp", "korr", value % 2 == 0 ? value : -1000 * value);
        return;
    } else {
        FAIL() << "unknown job " << what;
    }
    ::SetEvent(ready);
    ::WaitForSingleObject(release, 5000);
}

// Tries the lock without waiting and gives it back at once by closing the handle. A lock file that
// is missing or cannot be opened counts as not free.
bool LockIsFree(const std::string& lockPath)
{
    const HANDLE lock = ::CreateFileW(WideFromUtf8(lockPath).c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    OVERLAPPED region {};
    const bool free = lock != INVALID_HANDLE_VALUE
        && ::LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &region) != 0;
    if (lock != INVALID_HANDLE_VALUE)
        ::CloseHandle(lock);
    return free;
}

TEST(WindowsFileContent, WriteGivesUpOnALockHeldByASecondProcessAndFailsAsAWrite)
{
    TemporaryFolder folder;
    const std::string path = folder / "a.ini";
    WriteBytes(path, "[temp]\r\nkorr=1\r\n");
    ASSERT_EQ(WriteOutcome(path, 2), "written");
    // A name that SiblingNames could have given, so a writer that has the lock would remove this
    // file.
    WriteBytes(folder / "a.ini.new-abc123", "[temp]\r\nkorr=9\r\n");
    {
        SecondProcess holder("hold-lock", folder / ".a.ini.lock");
        ASSERT_TRUE(holder.Ready()) << "the second process did not take the lock";
        const auto start = std::chrono::steady_clock::now();
        // The writer waits for kLockPatience, 500 ms, while the holder keeps the lock for up to 5
        // s.
        EXPECT_EQ(WriteOutcome(path, 3), "Unable to write to " + path);
        const auto waited = std::chrono::steady_clock::now() - start;
        // A wait of 0 ms only asks whether the process still runs. If it had ended, the write
        // could have failed for another reason than its own patience.
        EXPECT_EQ(::WaitForSingleObject(holder.Process(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
            << "the write ended only when the holder had gone";
        EXPECT_FALSE(LockIsFree(folder / ".a.ini.lock"));
        EXPECT_EQ(ReadBytes(path), "[temp]\r\nkorr=2\r\n");
        EXPECT_EQ(ListFolder(folder.Path()), ".a.ini.lock a.ini a.ini.new-abc123")
            << "nothing is removed without the lock";
        RecordProperty("waited_ms",
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    }
    // The thread that the first try left waiting may get the lock ahead of this write when the
    // holder ends. It then closes its handle straight away, so this write gets its turn well
    // within its patience.
    EXPECT_EQ(WriteOutcome(path, 3), "written");
    EXPECT_EQ(ReadBytes(path), "[temp]\r\nkorr=3\r\n");
    EXPECT_EQ(ListFolder(folder.Path()), ".a.ini.lock a.ini");
}

TEST(WindowsFileContent, SquatterOnTheOldWritersMutexHoldsNoWriteUp)
{
    TemporaryFolder folder;
    const std::string path = folder / "a.ini";
    WriteBytes(path, "[temp]\r\nkorr=1\r\n");
    SecondProcess squatter("hold-old-mutex", folder.Path());
    ASSERT_TRUE(squatter.Ready()) << "the second process did not make the old mutex";
    EXPECT_EQ(WriteOutcome(path, 2), "written");
    // The mutex is still owned at this point, so the write went through without waiting for it.
    EXPECT_EQ(::WaitForSingleObject(squatter.Process(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the write ended only when the squatter had gone";
    EXPECT_EQ(ReadBytes(path), "[temp]\r\nkorr=2\r\n");
}

TEST(WindowsFileContent, WriteRemovesOnlyItsOwnLeftovers)
{
    TemporaryFolder folder;
    const std::string path = folder / "a.ini";
    WriteBytes(path, "[temp]\r\nkorr=1\r\n");
    // Names that are to go: the file's name and ".new-" in either letter case, followed by exactly
    // six letters or digits.
    for (const char* name : { "a.ini.new-abc123", "a.ini.new-zzzzzz", "A.INI.NEW-000000" })
        WriteBytes(folder / name, "[temp]\r\nkorr=9\r\n");
    // Each of these misses by one thing: five characters, seven, an underscore among the six,
    // another file's name, a longer name that ends in this one, and ".old-" in place of ".new-".
    for (const char* name : { "a.ini.new-abc12", "a.ini.new-abc1234", "a.ini.new-abc_de", "b.ini.new-abcdef",
             "xa.ini.new-abcdef", "a.ini.old-abcdef" })
        WriteBytes(folder / name, "kept\r\n");
    // "folder" has six letters, so the name itself matches; what keeps it is the directory
    // attribute.
    ASSERT_TRUE(::CreateDirectoryW(WideFromUtf8(folder / "a.ini.new-folder").c_str(), nullptr));

    EXPECT_EQ(WriteOutcome(path, 2), "written");
    EXPECT_EQ(ReadBytes(path), "[temp]\r\nkorr=2\r\n");
    EXPECT_EQ(ListFolder(folder.Path()),
        ".a.ini.lock a.ini a.ini.new-abc12 a.ini.new-abc1234 a.ini.new-abc_de a.ini.new-folder "
        "a.ini.old-abcdef "
        "b.ini.new-abcdef xa.ini.new-abcdef");
}

// The new files of writers ended at random moments (ZENTIO_INI_KILLS of them,
// 40 unless set): each is whole or gone, and the next change clears what is left.
// Each new file left is counted once, however many kills it stays through
// (a writer ended before its first change has not removed it yet).
TEST(WindowsFileContent, WriterEndedAtRandomLeavesNoNewFileAfterTheNextChange)
{
    const char* asked = std::getenv("ZENTIO_INI_KILLS");
    const int kills = asked != nullptr ? std::atoi(asked) : 40;
    TemporaryFolder folder;
    const std::string path = folder / "a.ini";
    WriteBytes(path, "; kept\r\n[temp]\r\nkorr=5\r\n");
    std::mt19937 random(::GetCurrentProcessId());
    std::uniform_int_distribution<int> delay(0, 30);
    std::set<std::string> left;
    int startsFailed = 0;
    for (int kill = 0; kill < kills; ++kill) {
        auto writer = std::make_unique<SecondProcess>("write-until-ended", path);
        if (!writer->Ready()) {
            // Under Wine a process start fails now and then, before any of
            // this test's code runs in it; one more start must not.
            DWORD status = 0;
            // The status is printed as 0xFFFFFFFF when the system does not tell it.
            std::printf("kill %d: the writer did not start (exit status %lu); once more\n", kill,
                ::GetExitCodeProcess(writer->Process(), &status) != 0 ? status : 0xFFFFFFFFUL);
            ++startsFailed;
            writer = std::make_unique<SecondProcess>("write-until-ended", path);
        }
        ASSERT_TRUE(writer->Ready()) << "kill " << kill << ": the writer did not start twice in a row";
        ::Sleep(static_cast<DWORD>(delay(random))); // a random moment, not a wait for anything
        ASSERT_TRUE(::TerminateProcess(writer->Process(), 9));
        // TerminateProcess returns before the process has gone. Its handles must be closed first,
        // since that is what deletes a delete-pending new file and frees the lock.
        ASSERT_EQ(::WaitForSingleObject(writer->Process(), 20000), static_cast<DWORD>(WAIT_OBJECT_0));
        std::istringstream listed(ListFolder(folder.Path()));
        for (std::string name; listed >> name;) {
            if (name.find(".new-") != std::string::npos)
                left.insert(name);
        }
        // 77 would mean a missing file or key, as no writer stores it.
        const auto value = TIniFile(path).ReadInteger("temp", "korr", 77);
        EXPECT_NE(value, 77) << "kill " << kill << ": " << ReadBytes(path).value_or("<missing>");
        EXPECT_TRUE(ReadBytes(path).value_or("").starts_with("; kept\r\n[temp]\r\nkorr=")) << "kill " << kill;
    }
    // A write that holds the lock clears the leftovers of all the ended writers before it makes
    // its own new file.
    EXPECT_EQ(WriteOutcome(path, 1), "written");
    EXPECT_EQ(ListFolder(folder.Path()), ".a.ini.lock a.ini");
    RecordProperty("kills", kills);
    RecordProperty("new_files_left", static_cast<int>(left.size()));
    RecordProperty("writer_starts_failed", startsFailed);
    std::printf("kills %d, new files left %zu, writer starts failed %d\n", kills, left.size(), startsFailed);
}

TEST(WindowsFileContent, FileThatGrowsPastTheLimitWhileItIsReadIsNotTaken)
{
    using platform::ini::kLargestFileContent;
    TemporaryFolder folder;
    const std::string path = folder / "a.ini";
    WriteBytes(path, "[temp]\r\nkorr=5\r\n");
    // A writer keeps growing the file from below the limit to past it, in
    // steps of 64 KiB, and starts again: many reads measure it within the
    // limit and find more by their end.
    const HANDLE file = ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
        nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::atomic<bool> stop = false;
    std::mutex startMutex;
    std::condition_variable startedNow;
    bool started = false;
    std::thread grower([&] {
        const std::string chunk(65536, ';');
        // From 4 MiB below the limit to 1 MiB above it is 5 MiB, so one round takes 80 writes of
        // 64 KiB, and the limit is reached after 64 of them.
        const LONGLONG low = static_cast<LONGLONG>(kLargestFileContent) - (LONGLONG { 4 } << 20);
        const LONGLONG high = static_cast<LONGLONG>(kLargestFileContent) + (LONGLONG { 1 } << 20);
        while (!stop) {
            LARGE_INTEGER at {};
            at.QuadPart = low;
            // Cuts the file back to the low size, or extends it in the first round, and leaves the
            // file pointer there, so the writes that follow append.
            if (::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) == 0 || ::SetEndOfFile(file) == 0)
                return;
            {
                // The flag is set under the mutex, so that the waiting thread cannot miss the
                // signal between its look at the flag and its sleep.
                const std::lock_guard hold(startMutex);
                started = true;
            }
            startedNow.notify_one();
            for (LONGLONG size = low; size < high && !stop; size += static_cast<LONGLONG>(chunk.size())) {
                DWORD written = 0;
                if (::WriteFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr) == 0)
                    return;
            }
        }
    });
    // The reads begin once the file has its first size below the limit.
    bool grown = false;
    {
        std::unique_lock hold(startMutex);
        grown = startedNow.wait_for(hold, std::chrono::seconds(20), [&] { return started; });
    }
    // An expectation and not an assertion: returning from here would destroy a thread that has not
    // been joined, which ends the whole program.
    EXPECT_TRUE(grown) << "the writer did not begin to grow the file";
    if (grown)
        ReadGrowingFileUntilOneReadIsRefused(path, 60);
    // Must come before the join, because the grower loops until it sees this.
    stop = true;
    grower.join();
    ::CloseHandle(file);
}

TEST(WindowsFileContent, FileAtTheSizeLimitIsReadAndWrittenWhileItStaysThere)
{
    using platform::ini::kLargestFileContent;
    TemporaryFolder folder;
    auto filled = [](std::int32_t value, std::size_t size) {
        std::string content = "[temp]\r\nkorr=" + std::to_string(value) + "\r\n;";
        // Leaves room for the last line end, so the result is exactly `size` bytes long whatever
        // the length of the value.
        content.resize(size - 2, 'x');
        return content + "\r\n";
    };
    const std::string path = folder / "at.ini";
    WriteBytes(path, filled(5, kLargestFileContent));
    EXPECT_EQ(TIniFile(path).ReadInteger("temp", "korr", 77), 5);
    // 5 becomes 6 in the same number of digits, so the new content is again exactly at the limit,
    // which still counts as within it.
    EXPECT_EQ(WriteOutcome(path, 6), "written");
    EXPECT_EQ(ReadBytes(path), filled(6, kLargestFileContent));
    // The second digit of 10 makes the edited content longer than the limit, and the edit stops
    // before a new file is made.
    EXPECT_EQ(WriteOutcome(path, 10), "Unable to write to " + path); // one byte over
    EXPECT_EQ(ReadBytes(path), filled(6, kLargestFileContent));
}

} // namespace
