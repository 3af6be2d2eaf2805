#include "platform/ini/ini_file.h"
#include "platform/ini/testing/kill_harness.h"
#include "platform/ini/testing/temporary_folder.h"
#include "platform/ini/testing/unprivileged_user.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::ini::testing::GiveToUnprivilegedUser;
using platform::ini::testing::ListFolder;
using platform::ini::testing::ReadBytes;
using platform::ini::testing::RunAsUnprivilegedUser;
using platform::ini::testing::RunningAsRoot;
using platform::ini::testing::TemporaryFolder;
using platform::ini::testing::WriteBytes;

// What a write did, as a text a child process can hand back.
std::string WriteOutcome(const std::string& path, std::int32_t value)
{
    try {
        TIniFile(path).WriteInteger("temp", "korr", value);
        return "written";
    } catch (const EIniFileException& error) {
        return error.what();
    }
}

mode_t ModeOf(const std::string& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

struct StoredCase {
    const char* name;
    std::string content;
    std::int32_t expected; // read with the default 77
};

const StoredCase kStoredCases[] = {
    { "negative", "[temp]\nkorr=-5\n", -5 },
    { "hex_zero_x", "[temp]\nkorr=0x1F\n", 31 },
    { "hex_dollar", "[temp]\nkorr=$1F\n", 31 },
    { "hex_all_ones", "[temp]\nkorr=$FFFFFFFF\n", -1 },
    { "decimal_point", "[temp]\nkorr=1.5\n", 77 },
    { "letters", "[temp]\nkorr=abc\n", 77 },
    { "above_range", "[temp]\nkorr=2147483648\n", 77 },
    { "empty", "[temp]\nkorr=\n", 77 },
    { "trailing_blank", "[temp]\nkorr=7 \n", 77 },
    { "blanks_before_value", "[temp]\nkorr =  7\n", 7 },
    { "quoted", "[temp]\nkorr=\"-7\"\n", -7 },
    { "crlf", "[temp]\r\nkorr=12\r\n", 12 },
    { "byte_order_mark", "\xEF\xBB\xBF[temp]\nkorr=12", 12 },
    { "section_missing", "[other]\nkorr=5\n", 77 },
    { "key_missing", "[temp]\nkor=5\n", 77 },
    { "empty_file", "", 77 },
    { "long_value", "[temp]\nkorr=" + std::string(5000, '0') + "42\n", 42 },
    { "binary", std::string("\x00\xFF\xFE[temp]\x00\nkorr=3\n[temp]\nkorr=4\n", 32), 4 },
};

class StoredValueTest : public testing::TestWithParam<StoredCase> { };

TEST_P(StoredValueTest, ReadsByTheIntegerTextRule)
{
    TemporaryFolder folder;
    WriteBytes(folder / "a.ini", GetParam().content);
    EXPECT_EQ(TIniFile(folder / "a.ini").ReadInteger("temp", "korr", 77), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, StoredValueTest, testing::ValuesIn(kStoredCases),
    [](const testing::TestParamInfo<StoredCase>& row) { return std::string(row.param.name); });

TEST(TIniFile, MissingOrUnreadableFileGivesTheDefault)
{
    TemporaryFolder folder;
    EXPECT_EQ(TIniFile(folder / "missing.ini").ReadInteger("temp", "korr", 5), 5);
    EXPECT_EQ(TIniFile(folder / "no/such/folder.ini").ReadInteger("temp", "korr", 5), 5);
    EXPECT_EQ(TIniFile(folder.Path()).ReadInteger("temp", "korr", 5), 5); // a folder
    EXPECT_EQ(TIniFile("").ReadInteger("temp", "korr", 5), 5);
    ASSERT_EQ(::mkfifo((folder / "fifo.ini").c_str(), 0666), 0);
    EXPECT_EQ(TIniFile(folder / "fifo.ini").ReadInteger("temp", "korr", 5), 5); // and does not hang

    WriteBytes(folder / "secret.ini", "[temp]\nkorr=9\n");
    ASSERT_EQ(::chmod((folder / "secret.ini").c_str(), 0), 0);
    const std::string path = folder / "secret.ini";
    EXPECT_EQ(
        RunAsUnprivilegedUser([&] { return std::to_string(TIniFile(path).ReadInteger("temp", "korr", 5)); }),
        "5");
}

TEST(TIniFile, OpeningAndReadingTouchNoFile)
{
    TemporaryFolder folder;
    {
        TIniFile ini(folder / "a.ini");
        EXPECT_EQ(ini.FileName(), folder / "a.ini");
        EXPECT_EQ(ini.ReadInteger("temp", "korr", 0), 0);
    }
    EXPECT_EQ(ListFolder(folder.Path()), "");
}

TEST(TIniFile, WriteCreatesTheFileAndSection)
{
    TemporaryFolder folder;
    TIniFile ini(folder / "a.ini");
    ini.WriteInteger("temp", "korr", -12);
    EXPECT_EQ(ReadBytes(folder / "a.ini"), "[temp]\nkorr=-12\n");
    EXPECT_EQ(ListFolder(folder.Path()), "a.ini");
    EXPECT_EQ(
        ModeOf(folder / "a.ini"), 0666 & ~[] {
            mode_t mask = ::umask(0);
            ::umask(mask);
            return mask;
        }());
}

TEST(TIniFile, EveryValueWrittenReadsBackUnchanged)
{
    TemporaryFolder folder;
    TIniFile ini(folder / "a.ini");
    for (std::int32_t value : { 0, 1, -1, 31, -12, 2147483647, -2147483647 - 1, 1000000, -99 }) {
        ini.WriteInteger("temp", "korr", value);
        EXPECT_EQ(ini.ReadInteger("temp", "korr", 77), value);
    }
    EXPECT_EQ(ReadBytes(folder / "a.ini"), "[temp]\nkorr=-99\n");
}

TEST(TIniFile, WriteKeepsEveryOtherByte)
{
    TemporaryFolder folder;
    const std::string before
        = "\xEF\xBB\xBF; made by hand\r\n[Other]\r\nkorr=1\r\n\r\n[TEMP]\r\n  Korr = \"5\"\r\n"
          "korr=6\r\nnote=x \r\n[temp]\r\nkorr=7";
    WriteBytes(folder / "a.ini", before);
    TIniFile(folder / "a.ini").WriteInteger("temp", "korr", 31);
    EXPECT_EQ(ReadBytes(folder / "a.ini"),
        "\xEF\xBB\xBF; made by hand\r\n[Other]\r\nkorr=1\r\n\r\n[TEMP]\r\n  Korr = 31\r\nkorr=6\r\nnote=x "
        "\r\n[temp]\r\nkorr=7");
    EXPECT_EQ(TIniFile(folder / "a.ini").ReadInteger("other", "korr", 0), 1);
}

TEST(TIniFile, BadFilesSurviveAWrite)
{
    TemporaryFolder folder;
    const std::string binary("\x00\x01\xFF\xFE\r\r\n[x]\n\x80=\x81\n\n", 16);
    const std::string rows[] = {
        binary,
        "[temp]\nkorr=" + std::string(1 << 20, '9') + "\n[b]\nc=1", // a very long value, no final newline
        "[a]\r\nb=1\r\n", // CRLF
        "\xEF\xBB\xBF", // a byte-order mark only
        "[temp]\nx=1\n[b]\n[temp]\nkorr=2\n", // the section twice
    };
    for (const std::string& before : rows) {
        WriteBytes(folder / "a.ini", before);
        TIniFile ini(folder / "a.ini");
        ini.WriteInteger("temp", "korr", -3);
        EXPECT_EQ(ini.ReadInteger("temp", "korr", 0), -3);
        const std::string after = ReadBytes(folder / "a.ini").value_or("");
        // Whatever was there before is still there, in order, around the one changed value.
        std::size_t common = 0;
        while (common < before.size() && common < after.size() && before[common] == after[common])
            ++common;
        std::size_t commonTail = 0;
        while (commonTail < before.size() - common && commonTail < after.size() - common
            && before[before.size() - 1 - commonTail] == after[after.size() - 1 - commonTail])
            ++commonTail;
        const std::string removed = before.substr(common, before.size() - common - commonTail);
        EXPECT_TRUE(removed.empty() || removed.find_first_not_of('9') == std::string::npos || removed == "2")
            << "lost bytes: " << removed.substr(0, 80);
    }
}

TEST(TIniFile, HugeFileIsReadAndWrittenWhole)
{
    TemporaryFolder folder;
    std::string before;
    for (int i = 0; i < 400000; ++i)
        before += "[s" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
    before += "[temp]\nkorr=11\n";
    WriteBytes(folder / "a.ini", before);
    TIniFile ini(folder / "a.ini");
    EXPECT_EQ(ini.ReadInteger("temp", "korr", 0), 11);
    ini.WriteInteger("temp", "korr", 12);
    before.replace(before.size() - 3, 2, "12");
    EXPECT_EQ(ReadBytes(folder / "a.ini"), before);
}

TEST(TIniFile, WriteKeepsPermissionBitsAndOwner)
{
    TemporaryFolder folder;
    WriteBytes(folder / "a.ini", "[temp]\nkorr=1\n");
    ASSERT_EQ(::chmod((folder / "a.ini").c_str(), 0640), 0);
    if (RunningAsRoot()) {
        ASSERT_EQ(::chown((folder / "a.ini").c_str(), 1234, 4321), 0);
    }
    TIniFile(folder / "a.ini").WriteInteger("temp", "korr", 2);
    EXPECT_EQ(ReadBytes(folder / "a.ini"), "[temp]\nkorr=2\n");
    EXPECT_EQ(ModeOf(folder / "a.ini"), 0640U);
    if (RunningAsRoot()) {
        struct stat status { };
        ASSERT_EQ(::stat((folder / "a.ini").c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, 1234U);
        EXPECT_EQ(status.st_gid, 4321U);
    }
    EXPECT_EQ(ListFolder(folder.Path()), "a.ini");
}

TEST(TIniFile, SymbolicLinkIsWrittenThroughToItsTarget)
{
    TemporaryFolder folder;
    std::filesystem::create_directory(folder / "real");
    WriteBytes(folder / "real/a.ini", "[temp]\nkorr=1\n");
    std::filesystem::create_symlink("real/a.ini", folder / "link.ini");
    std::filesystem::create_symlink(folder / "link.ini", folder / "link2.ini");
    TIniFile(folder / "link2.ini").WriteInteger("temp", "korr", 2);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link2.ini"));
    EXPECT_EQ(ReadBytes(folder / "real/a.ini"), "[temp]\nkorr=2\n");
    EXPECT_EQ(ListFolder(folder / "real"), "a.ini");

    // A link to a file not made yet makes the file.
    std::filesystem::create_symlink("real/b.ini", folder / "dangling.ini");
    TIniFile(folder / "dangling.ini").WriteInteger("temp", "korr", 3);
    EXPECT_EQ(ReadBytes(folder / "real/b.ini"), "[temp]\nkorr=3\n");

    std::filesystem::create_symlink("loop.ini", folder / "loop.ini");
    EXPECT_EQ(WriteOutcome(folder / "loop.ini", 1), "Unable to write to " + (folder / "loop.ini"));
}

TEST(TIniFile, UnprivilegedUserReplacesItsOwnFile)
{
    TemporaryFolder folder;
    const std::string path = folder / "a.ini";
    WriteBytes(path, "[temp]\nkorr=3\n");
    GiveToUnprivilegedUser(path);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(RunAsUnprivilegedUser([&] { return WriteOutcome(path, 4); }), "written");
    EXPECT_EQ(ReadBytes(path), "[temp]\nkorr=4\n");
    EXPECT_EQ(ModeOf(path), 0600U);
    EXPECT_EQ(ListFolder(folder.Path()), "a.ini");
}

TEST(TIniFile, ReadOnlyFileIsAFailedWriteAndKeepsItsContent)
{
    TemporaryFolder folder; // a folder everyone may write in, so only the file's own bits can stop the write
    const std::string path = folder / "a.ini";
    WriteBytes(path, "[temp]\nkorr=3\n");
    GiveToUnprivilegedUser(path); // its own file, which it could replace but not write
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(RunAsUnprivilegedUser([&] { return WriteOutcome(path, 4); }), "Unable to write to " + path);
    EXPECT_EQ(ReadBytes(path), "[temp]\nkorr=3\n");
    EXPECT_EQ(ListFolder(folder.Path()), "a.ini");
}

TEST(TIniFile, ReadOnlyFolderIsWrittenInPlaceWhenTheFileMayBeWritten)
{
    TemporaryFolder folder;
    std::filesystem::create_directory(folder / "locked");
    const std::string path = folder / "locked/a.ini";
    WriteBytes(path, "[temp]\nkorr=3\nother=keep\n");
    GiveToUnprivilegedUser(path);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(::chmod((folder / "locked").c_str(), 0555), 0);

    EXPECT_EQ(RunAsUnprivilegedUser([&] { return WriteOutcome(path, -2147483647 - 1); }), "written");
    EXPECT_EQ(ReadBytes(path), "[temp]\nkorr=-2147483648\nother=keep\n");
    EXPECT_EQ(RunAsUnprivilegedUser([&] { return WriteOutcome(path, 5); }), "written");
    EXPECT_EQ(ReadBytes(path), "[temp]\nkorr=5\nother=keep\n");
    EXPECT_EQ(ListFolder(folder / "locked"), "a.ini");

    const std::string missing = folder / "locked/b.ini";
    EXPECT_EQ(
        RunAsUnprivilegedUser([&] { return WriteOutcome(missing, 1); }), "Unable to write to " + missing);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(RunAsUnprivilegedUser([&] { return WriteOutcome(path, 6); }), "Unable to write to " + path);
    EXPECT_EQ(ReadBytes(path), "[temp]\nkorr=5\nother=keep\n");
}

TEST(TIniFile, FileOfAnotherOwnerKeepsItsOwner)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "needs root to hand the file to another owner";
    TemporaryFolder folder;
    const std::string path = folder / "a.ini";
    WriteBytes(path, "[temp]\nkorr=3\n");
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0); // root's file, which nobody may write but not replace
    EXPECT_EQ(RunAsUnprivilegedUser([&] { return WriteOutcome(path, 8); }), "written");
    EXPECT_EQ(ReadBytes(path), "[temp]\nkorr=8\n");
    struct stat status { };
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0U);
    EXPECT_EQ(ListFolder(folder.Path()), "a.ini");
}

TEST(TIniFile, NotARegularFileIsAFailedWrite)
{
    TemporaryFolder folder;
    std::filesystem::create_directory(folder / "dir.ini");
    EXPECT_EQ(WriteOutcome(folder / "dir.ini", 1), "Unable to write to " + (folder / "dir.ini"));
    ASSERT_EQ(::mkfifo((folder / "fifo.ini").c_str(), 0666), 0);
    EXPECT_EQ(WriteOutcome(folder / "fifo.ini", 1), "Unable to write to " + (folder / "fifo.ini"));
    EXPECT_EQ(WriteOutcome(folder / "no/such/a.ini", 1), "Unable to write to " + (folder / "no/such/a.ini"));
    EXPECT_EQ(WriteOutcome("", 1), "Unable to write to ");
    EXPECT_EQ(ListFolder(folder.Path()), "dir.ini fifo.ini");
}

TEST(TIniFile, PathLongerThanTheSystemTakesReadsTheDefaultAndFailsToWrite)
{
    TemporaryFolder folder;
    std::string path = folder.Path();
    while (path.size() < 5000)
        path += "/" + std::string(200, 'd');
    path += "/a.ini";
    EXPECT_EQ(TIniFile(path).ReadInteger("temp", "korr", 5), 5);
    EXPECT_EQ(WriteOutcome(path, 1), "Unable to write to " + path);
}

// Runs `body` in a forked child and gives its exit status, or -1 when it did not exit.
template <class Body> int InChild(Body body)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TIniFile, FullDiskIsAFailedWriteAndTheOldFileStays)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "needs root to mount a small file system in a namespace of its own";
    TemporaryFolder folder;
    const std::string disk = folder / "disk";
    std::filesystem::create_directory(disk);
    const std::string path = disk + "/a.ini";
    const std::string before = "[temp]\nkorr=3\n" + std::string(2000, ';') + "\n";

    // 0 written and checked, 10 cannot mount (skip), other: the step that went wrong.
    const int outcome = InChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("zentio-full", disk.c_str(), "tmpfs", 0, "size=16k") != 0)
            return 10;
        WriteBytes(path, before);
        // Fill the rest of the disk.
        {
            std::string filler(4096, 'x');
            FILE* fill = std::fopen((disk + "/filler").c_str(), "w");
            while (fill != nullptr && std::fwrite(filler.data(), 1, filler.size(), fill) == filler.size()
                && std::fflush(fill) == 0) { }
            if (fill != nullptr)
                std::fclose(fill);
        }
        if (WriteOutcome(path, -12) != "Unable to write to " + path)
            return 1;
        if (ReadBytes(path) != before)
            return 2;
        if (ListFolder(disk) != "a.ini filler")
            return 3;
        return 0;
    });
    if (outcome == 10)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_EQ(outcome, 0);
}

TEST(TIniFile, FileSizeLimitIsAFailedWriteAndTheOldFileStays)
{
    TemporaryFolder folder;
    const std::string path = folder / "a.ini";
    const std::string before = "[temp]\nkorr=3\n" + std::string(100, ';') + "\n";
    WriteBytes(path, before);
    const int outcome = InChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit { 64, 64 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return WriteOutcome(path, -12) == "Unable to write to " + path ? 0 : 1;
    });
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(ListFolder(folder.Path()), "a.ini");
}

TEST(TIniFile, ReleaseIgnoresAFileThatIsGone)
{
    TemporaryFolder folder;
    {
        TIniFile ini(folder / "a.ini");
        ini.WriteInteger("temp", "korr", 1);
        std::filesystem::remove(folder / "a.ini");
    }
    EXPECT_EQ(ListFolder(folder.Path()), "");
}

TEST(TIniFile, WriterKilledAtRandomNeverLeavesADamagedFile)
{
    TemporaryFolder folder;
    platform::ini::testing::KillLoopOptions options;
    options.fileName = folder / "a.ini";
    options.kills = 300;
    options.seed = static_cast<std::uint32_t>(::getpid());
    WriteBytes(options.fileName, "; kept\n[before]\na=1\n[temp]\nother = keep \nkorr=5\n[after]\nb=\"2\"");
    const auto report = platform::ini::testing::RunKillLoop(options);
    EXPECT_EQ(report.kills, 300);
    EXPECT_TRUE(report.damage.empty()) << report.damage.front();
    EXPECT_GT(report.killsInsideAWrite, 0) << "no kill landed inside a write; the loop proved nothing";
    RecordProperty("kills_inside_a_write", report.killsInsideAWrite);
    RecordProperty("writes_completed", report.writesCompleted);
    std::printf("kills %d, writes completed %d, kills inside a write %d, unfinished new files left %d\n",
        report.kills, report.writesCompleted, report.killsInsideAWrite, report.filesLeftBeside);
}

} // namespace
