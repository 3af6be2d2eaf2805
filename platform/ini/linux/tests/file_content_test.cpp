/*
 * Runs reads and writes of TIniFile against real files in a fresh temporary folder, then compares
 * what is left: the bytes, the permission bits and the folder's listing, in which a lock file or a
 * stray new file shows up. Steps that would change the test process itself, such as mounts, a file
 * size limit or another user's identity, run in a forked child. What a child finds comes back as
 * an exit status, through a pipe or as a returned string, and the parent makes the assertions on
 * it. Cases that need two users or a mount skip themselves when not run as root.
 */
#include "platform/ini/file_content.h"
#include "platform/ini/ini_file.h"
#include "platform/ini/testing/growing_file_reads.h"
#include "platform/ini/testing/kill_harness.h"
#include "platform/ini/testing/second_writer.h"
#include "platform/ini/testing/temporary_folder.h"
#include "platform/ini/testing/unprivileged_user.h"
#include "platform/ini/testing/write_outcome.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <mutex>
#include <ostream>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using platform::ini::testing::GiveToUnprivilegedUser;
using platform::ini::testing::ListFolder;
using platform::ini::testing::LockIsFree;
using platform::ini::testing::ReadBytes;
using platform::ini::testing::ReadGrowingFileUntilOneReadIsRefused;
using platform::ini::testing::RunAsUnprivilegedUser;
using platform::ini::testing::RunningAsRoot;
using platform::ini::testing::TemporaryFolder;
using platform::ini::testing::WriteBytes;
using platform::ini::testing::WriteOutcome;

// stat follows links, so for a link this gives the bits of its target. The mask drops the file
// type: a regular file with st_mode 0100640 gives 0640. A failed stat is recorded under the path's
// name, and the test goes on.
mode_t ModeOf(const std::string& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(TIniFile, MissingOrUnreadableFileGivesTheDefault)
{
    TemporaryFolder folder;
    EXPECT_EQ(TIniFile(folder / "missing.ini").ReadInteger("temp", "korr", 5), 5);
    // Here a folder on the way is missing. Locate accepts ENOENT for the last name alone, so this
    // path fails there, while missing.ini is located and fails when it is opened.
    EXPECT_EQ(TIniFile(folder / "no/such/folder.ini").ReadInteger("temp", "korr", 5), 5);
    // A folder can be opened for reading, so the open succeeds and it is the S_ISREG check in
    // ReadAll that turns it away with EISDIR.
    EXPECT_EQ(TIniFile(folder.Path()).ReadInteger("temp", "korr", 5), 5); // a folder
    EXPECT_EQ(TIniFile("").ReadInteger("temp", "korr", 5), 5);
    // Opening a fifo for reading blocks until a writer comes. O_NONBLOCK makes the open return at
    // once, and ReadAll then refuses the fifo because it is not a regular file.
    ASSERT_EQ(::mkfifo((folder / "fifo.ini").c_str(), 0666), 0);
    EXPECT_EQ(TIniFile(folder / "fifo.ini").ReadInteger("temp", "korr", 5), 5); // and does not hang

    WriteBytes(folder / "secret.ini", "[temp]\nkorr=9\n");
    ASSERT_EQ(::chmod((folder / "secret.ini").c_str(), 0), 0);
    const std::string path = folder / "secret.ini";
    // Root may read a file whatever its permission bits say, so the read that mode 0 has to stop
    // is made as the unprivileged user. The number travels back as text.
    EXPECT_EQ(
        RunAsUnprivilegedUser([&] { return std::to_string(TIniFile(path).ReadInteger("temp", "korr", 5)); }),
        "5");
}

TEST(TIniFile, WriteCreatesTheFileAndSection)
{
    TemporaryFolder folder;
    TIniFile ini(folder / "a.ini");
    ini.WriteInteger("temp", "korr", -12);
    EXPECT_EQ(ReadBytes(folder / "a.ini"), "[temp]\nkorr=-12\n");
    // The lock file stays after the write: closing its descriptor releases the lock but leaves the
    // name. The listing also shows that no a.ini.new- name was left beside the file.
    EXPECT_EQ(ListFolder(folder.Path()), ".a.ini.lock a.ini");
    // With no old file to copy from, the new one is asked for with 0666 and the umask takes its
    // part: 022 gives 0644. The umask can be read only by setting it, so the lambda sets 0 and
    // puts the old value back.
    EXPECT_EQ(
        ModeOf(folder / "a.ini"), 0666 & ~[] {
            mode_t mask = ::umask(0);
            ::umask(mask);
            return mask;
        }());
}

TEST(TIniFile, WriteKeepsPermissionBitsAndOwner)
{
    TemporaryFolder folder;
    WriteBytes(folder / "a.ini", "[temp]\nkorr=1\n");
    // 0640 differs from the 0644 that a usual umask of 022 would give a new file, so finding it
    // after the write shows that the bits were taken over from the old file.
    ASSERT_EQ(::chmod((folder / "a.ini").c_str(), 0640), 0);
    if (RunningAsRoot()) {
        // Giving a file to another owner takes root. Without root this part is left out, and the
        // test checks the content, the bits and the listing.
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
    EXPECT_EQ(ListFolder(folder.Path()), ".a.ini.lock a.ini");
}

TEST(TIniFile, SymbolicLinkIsWrittenThroughToItsTarget)
{
    TemporaryFolder folder;
    std::filesystem::create_directory(folder / "real");
    WriteBytes(folder / "real/a.ini", "[temp]\nkorr=1\n");
    std::filesystem::create_symlink("real/a.ini", folder / "link.ini");
    std::filesystem::create_symlink(folder / "link.ini", folder / "link2.ini");
    // The path leads over two links: link2.ini to link.ini, and that one to real/a.ini, which is
    // resolved from the folder that holds link.ini. A rename at the given path would put a regular
    // file where link2.ini was, so the write has to take place in the folder of the final target.
    TIniFile(folder / "link2.ini").WriteInteger("temp", "korr", 2);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link2.ini"));
    EXPECT_EQ(ReadBytes(folder / "real/a.ini"), "[temp]\nkorr=2\n");
    // The new file and the lock are made in the target's folder. The rename therefore stays within
    // one folder, and writers that come through different links meet at the same lock.
    EXPECT_EQ(ListFolder(folder / "real"), ".a.ini.lock a.ini");

    // A link to a file not made yet makes the file.
    std::filesystem::create_symlink("real/b.ini", folder / "dangling.ini");
    // Locate treats ENOENT on the last name as the place for a new file, and this holds after
    // following a link as well: the names of the link text take the link's place in the queue.
    TIniFile(folder / "dangling.ini").WriteInteger("temp", "korr", 3);
    EXPECT_EQ(ReadBytes(folder / "real/b.ini"), "[temp]\nkorr=3\n");

    // A link to itself puts its own name back into the queue on each pass. Locate counts the links
    // and gives up with ELOOP at the 41st, one past its limit of 40.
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
    EXPECT_EQ(ListFolder(folder.Path()), ".a.ini.lock a.ini");
}

TEST(TIniFile, ReadOnlyFileIsAFailedWriteAndKeepsItsContent)
{
    TemporaryFolder folder; // a folder everyone may write in, so only the file's own bits can stop the write
    const std::string path = folder / "a.ini";
    WriteBytes(path, "[temp]\nkorr=3\n");
    GiveToUnprivilegedUser(path); // its own file, which it could replace but not write
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    // A rename asks for write permission on the folder, not on the file it replaces, so it would
    // get past mode 0444. EditFileContent opens the old file with O_RDWR first, and that open is
    // what refuses the write.
    EXPECT_EQ(RunAsUnprivilegedUser([&] { return WriteOutcome(path, 4); }), "Unable to write to " + path);
    EXPECT_EQ(ReadBytes(path), "[temp]\nkorr=3\n");
    // The lock file is here although the write failed, because the lock is taken before the old
    // file is opened.
    EXPECT_EQ(ListFolder(folder.Path()), ".a.ini.lock a.ini");
}

TEST(TIniFile, ReadOnlyFolderIsAFailedWriteEvenWhenTheFileMayBeWritten)
{
    // Only a new file renamed over the old one keeps every write whole, so a
    // folder that forbids new files is not worked around by writing in place.
    TemporaryFolder folder;
    std::filesystem::create_directory(folder / "locked");
    const std::string path = folder / "locked/a.ini";
    WriteBytes(path, "[temp]\nkorr=3\nother=keep\n");
    GiveToUnprivilegedUser(path);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    // The file itself stays open to writing with 0666, so the folder's 0555 is the one thing left
    // that can refuse the write.
    ASSERT_EQ(::chmod((folder / "locked").c_str(), 0555), 0);

    EXPECT_EQ(RunAsUnprivilegedUser([&] { return WriteOutcome(path, 5); }), "Unable to write to " + path);
    EXPECT_EQ(ReadBytes(path), "[temp]\nkorr=3\nother=keep\n");
    // A file that does not exist fails later than one that may not be opened: ENOENT from the open
    // is accepted as empty old content, and the write then stops at making the new file in this
    // folder.
    const std::string missing = folder / "locked/b.ini";
    EXPECT_EQ(
        RunAsUnprivilegedUser([&] { return WriteOutcome(missing, 1); }), "Unable to write to " + missing);
    // No lock file appears: TakeLock finds with faccessat that the folder may not be written and
    // lets the edit go on without a lock, to fail when the new file is made.
    EXPECT_EQ(ListFolder(folder / "locked"), "a.ini");
}

TEST(TIniFile, FileOfAnotherOwnerIsReplacedWithItsPermissionBits)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "needs root to hand the file to another owner";
    // Root's file that the user may write, in a folder the user may write: the
    // user could remove it and make a new one, and the write does just that,
    // keeping the permission bits, and the group where the user belongs to it.
    struct Row {
        gid_t group;
        mode_t mode;
    };
    // In the first row the user may write through the file's group, which is its own; in the
    // second through the bits for others, as it is not in group 0.
    for (const Row row : { Row { 65534, 0664 }, Row { 0, 0666 } }) {
        TemporaryFolder folder;
        const std::string path = folder / "a.ini";
        WriteBytes(path, "[temp]\nkorr=3\n");
        ASSERT_EQ(::chown(path.c_str(), 0, row.group), 0);
        ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
        EXPECT_EQ(RunAsUnprivilegedUser([&] { return WriteOutcome(path, 8); }), "written");
        EXPECT_EQ(ReadBytes(path), "[temp]\nkorr=8\n");
        struct stat status { };
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        // A process without root cannot give its new file to uid 0, so TakeOverStatus has the
        // chown refused and leaves the file with the writer. The group is 65534 in both rows: in
        // the first it was the old group already, in the second the change to group 0 is refused
        // too.
        EXPECT_EQ(status.st_uid, 65534U);
        EXPECT_EQ(status.st_gid, 65534U);
        EXPECT_EQ(status.st_mode & 07777, row.mode);
        EXPECT_EQ(ListFolder(folder.Path()), ".a.ini.lock a.ini");
    }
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
    // No lock files are left beside these: EditFileContent looks at the type of what the name
    // stands for before it takes the lock, and the other two paths fail in Locate already.
    EXPECT_EQ(ListFolder(folder.Path()), "dir.ini fifo.ini");
}

TEST(TIniFile, PathLongerThanTheSystemTakesReadsTheDefaultAndFailsToWrite)
{
    TemporaryFolder folder;
    std::string path = folder.Path();
    // Each name has 200 characters, below the 255 that NAME_MAX allows, so it is the whole path
    // that goes past PATH_MAX (4096). Locate opens one name at a time and therefore stops at the
    // first folder that does not exist, not at the length.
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
    // _exit leaves without exit handlers and without flushing copied stdio buffers, so the child
    // does not repeat output of the test process. An exit status holds 8 bits, so a body has to
    // return 0 to 255. A failed expectation in the child would not reach the parent, which is why
    // bodies return a number for each step.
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
        // The child gets a mount namespace of its own, and MS_PRIVATE keeps its mounts from
        // spreading to the rest of the system. They go away with the child, so nothing has to be
        // unmounted.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("zentio-full", disk.c_str(), "tmpfs", 0, "size=16k") != 0)
            return 10;
        // The file has to be written after the mount, as the tmpfs covers whatever the folder held
        // before.
        WriteBytes(path, before);
        // Fill the rest of the disk.
        {
            std::string filler(4096, 'x');
            FILE* fill = std::fopen((disk + "/filler").c_str(), "w");
            // Flushing after each 4096 bytes brings a full disk to light at that step instead of
            // leaving it in the stdio buffer. The loop ends at the first write or flush that
            // fails, when no room is left for the new file's data.
            while (fill != nullptr && std::fwrite(filler.data(), 1, filler.size(), fill) == filler.size()
                && std::fflush(fill) == 0) { }
            if (fill != nullptr)
                std::fclose(fill);
        }
        if (WriteOutcome(path, -12) != "Unable to write to " + path)
            return 1;
        if (ReadBytes(path) != before)
            return 2;
        // The lock file still fits because it is empty and needs no data block. The unfinished new
        // file has gone: it either had no name or was unlinked on failure.
        if (ListFolder(disk) != ".a.ini.lock a.ini filler")
            return 3;
        return 0;
    });
    if (outcome == 10)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_EQ(outcome, 0);
}

// An unnamed new file is named through /proc; where there is none, the new
// file is made under a name of its own from the start, and still replaces the
// old one whole, with its permission bits, leaving nothing beside it.
TEST(TIniFile, WithoutProcTheFileIsStillReplacedWhole)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "needs root to hide /proc in a namespace of its own";
    TemporaryFolder folder;
    const std::string path = folder / "a.ini";
    WriteBytes(path, "; kept\n[temp]\nkorr=3\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

    // 0 written and checked, 10 cannot hide /proc (skip), other: the step that went wrong.
    const int outcome = InChild([&] {
        // An empty tmpfs over /proc takes /proc/self/fd away. ReplaceWith then answers NoProc, and
        // EditFileContent prepares the new file a second time under a name of its own.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("zentio-no-proc", "/proc", "tmpfs", 0, "size=16k") != 0)
            return 10;
        struct stat status { };
        if (::stat("/proc/self", &status) == 0)
            return 4; // /proc is still there: the test would prove nothing
        if (WriteOutcome(path, 4) != "written")
            return 1;
        if (ReadBytes(path) != "; kept\n[temp]\nkorr=4\n")
            return 2;
        if (ListFolder(folder.Path()) != ".a.ini.lock a.ini")
            return 3;
        return 0;
    });
    if (outcome == 10)
        GTEST_SKIP() << "cannot mount a tmpfs over /proc here";
    EXPECT_EQ(outcome, 0);
    // The parent can check this because the child hid /proc alone: the file lies in a folder both
    // see. The second new file has to take over the old bits just as the first one did.
    EXPECT_EQ(ModeOf(path), 0640);
}

TEST(TIniFile, FileSizeLimitIsAFailedWriteAndTheOldFileStays)
{
    TemporaryFolder folder;
    const std::string path = folder / "a.ini";
    const std::string before = "[temp]\nkorr=3\n" + std::string(100, ';') + "\n";
    WriteBytes(path, before);
    const int outcome = InChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // The updated content has 117 bytes: the old 115 and two more for -12 in place of 3. The
        // first pwrite stores 64 of them, and the next one, at offset 64, fails with EFBIG. This
        // needs SIGXFSZ ignored, as by default the signal would end the child. The limit is set in
        // a child because it would also hold for later writes of the test process.
        const rlimit limit { 64, 64 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return WriteOutcome(path, -12) == "Unable to write to " + path ? 0 : 1;
    });
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(ListFolder(folder.Path()), ".a.ini.lock a.ini");
}

// One situation for a link in a folder that belongs to root. As the link's owner, 0 is therefore
// the folder's owner, 65534 is the unprivileged user and 1234 is neither, and MayFollow decides by
// comparing these with the follower.
struct LinkCase {
    const char* name;
    mode_t folderMode; // of the folder that holds the link, which belongs to root and the group 65534
    uid_t linkOwner;
    bool followerIsRoot; // else the unprivileged user follows it
    bool followed;
};

// Who may have put a link there decides whether it is followed.
const LinkCase kLinkCases[] = {
    { "sticky_shared_folder_others_link", 01777, 65534, true, false },
    { "sticky_shared_folder_own_link", 01777, 65534, false, true },
    { "sticky_shared_folder_owners_link", 01777, 0, false, true },
    { "sticky_shared_folder_third_users_link", 01777, 1234, false, false },
    { "shared_folder_others_link", 0777, 65534, true, false },
    { "group_writable_folder_others_link", 0770, 1234, false, false },
    { "group_writable_folder_owners_link", 0770, 0, false, true },
    { "owners_folder_others_link", 0755, 65534, true, true },
};

class LinkRuleTest : public testing::TestWithParam<LinkCase> { };

// Writes and reads through two links with the same owner, one as the last name of the path and one
// as a folder on the way, since Locate has to apply the rule at every step. A folder that neither
// group nor others may write, as with 0755, lets a link through whoever owns it.
TEST_P(LinkRuleTest, LinkIsFollowedOnlyWhenNoOtherUserCouldHavePutItThere)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "needs root to make links of other users";
    const LinkCase& row = GetParam();
    TemporaryFolder folder;
    const std::string target = folder / "target/t.ini";
    std::filesystem::create_directory(folder / "target");
    // The target's folder and file are open to everybody, so a refusal can come only from the rule
    // about the link.
    ASSERT_EQ(::chmod((folder / "target").c_str(), 0777), 0);
    WriteBytes(target, "[temp]\nkorr=1\n");
    ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
    const std::string place = folder / "place";
    std::filesystem::create_directory(place);
    ASSERT_EQ(::chown(place.c_str(), 0, 65534), 0);
    ASSERT_EQ(::chmod(place.c_str(), row.folderMode), 0);
    // A link to the file, and one to its folder taken as a folder on the way.
    const std::string fileLink = place + "/a.ini";
    const std::string folderLink = place + "/sub";
    ASSERT_EQ(::symlink(target.c_str(), fileLink.c_str()), 0);
    ASSERT_EQ(::symlink((folder / "target").c_str(), folderLink.c_str()), 0);
    // lchown changes the link itself; chown would follow it and give away the target.
    ASSERT_EQ(::lchown(fileLink.c_str(), row.linkOwner, 65534), 0);
    ASSERT_EQ(::lchown(folderLink.c_str(), row.linkOwner, 65534), 0);

    // The value goes from 2 to 3 between the two paths, so the second check cannot pass on what
    // the first write left.
    std::int32_t value = 2;
    for (const std::string& path : { fileLink, folderLink + "/t.ini" }) {
        auto follow = [&] {
            const std::string written = WriteOutcome(path, value);
            // The default 77 tells a refused read from one that got through: the target holds 1
            // when the write was refused, and a followed link would show that 1.
            return written + "|" + std::to_string(TIniFile(path).ReadInteger("temp", "korr", 77));
        };
        const std::string outcome = row.followerIsRoot ? follow() : RunAsUnprivilegedUser(follow);
        if (row.followed) {
            EXPECT_EQ(outcome, "written|" + std::to_string(value)) << path;
            EXPECT_EQ(ReadBytes(target), "[temp]\nkorr=" + std::to_string(value) + "\n") << path;
        } else {
            EXPECT_EQ(outcome, "Unable to write to " + path + "|77") << path;
            EXPECT_EQ(ReadBytes(target), "[temp]\nkorr=1\n") << path;
        }
        ++value;
    }
    // The links have to survive the writes: a rename at the link's own name would have replaced it
    // with a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(fileLink));
    EXPECT_TRUE(std::filesystem::is_symlink(folderLink));
    // The writers' lock lies beside the file it was taken for.
    EXPECT_EQ(ListFolder(folder / "target"), row.followed ? ".t.ini.lock t.ini" : "t.ini");
}

INSTANTIATE_TEST_SUITE_P(Rows, LinkRuleTest, testing::ValuesIn(kLinkCases),
    [](const testing::TestParamInfo<LinkCase>& row) { return std::string(row.param.name); });

// Reads or writes the whole of `bytes` on a pipe; false when the other end is gone.
bool SendAll(int descriptor, const void* bytes, std::size_t size)
{
    // One write call is enough for what is sent here: 1 or 8 bytes on a pipe, which takes small
    // messages whole, and 14 bytes into a regular file.
    return ::write(descriptor, bytes, size) == static_cast<ssize_t>(size);
}
bool ReceiveAll(int descriptor, void* bytes, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t length = ::read(descriptor, static_cast<char*>(bytes) + done, size - done);
        // A length of 0 means that the last write end was closed, so the caller has to close its
        // own copy of that end first or this would wait for ever. An interrupted read is made
        // again.
        if (length <= 0 && !(length < 0 && errno == EINTR))
            return false;
        if (length > 0)
            done += static_cast<std::size_t>(length);
    }
    return true;
}

TEST(TIniFile, UserSwappingAFileAndALinkNeverMakesRootWriteElsewhere)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "needs root to race an unprivileged user";
    TemporaryFolder folder;
    const std::string secretFolder = folder / "secret";
    std::filesystem::create_directory(secretFolder);
    ASSERT_EQ(::chmod(secretFolder.c_str(), 0700), 0);
    const std::string secret = secretFolder + "/file";
    WriteBytes(secret, "root only\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const std::string shared = folder / "shared"; // as /tmp is
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string path = shared + "/a.ini";

    // One pipe for each direction: a byte on stop ends the child's loop, and answer carries its
    // swap count twice, once when it is ready and once at the end.
    int stop[2];
    int answer[2];
    ASSERT_EQ(::pipe(stop), 0);
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t user = ::fork();
    ASSERT_GE(user, 0);
    if (user == 0) {
        // The user puts a file of its own at the path, then keeps replacing it
        // with a link to the secret file and back, until told to stop.
        ::close(stop[1]);
        ::close(answer[0]);
        // The order matters: setgroups and setgid need the privilege that setuid gives up.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        const std::string regular = shared + "/swap.reg";
        const std::string link = shared + "/swap.lnk";
        // The file is filled under another name and then renamed, so a reader of the path does not
        // meet it half written. The 14 is the length of the text.
        auto placeRegular = [&] {
            const int file = ::open(regular.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (file < 0 || !SendAll(file, "[temp]\nkorr=1\n", 14))
                ::_exit(2);
            ::close(file);
            return ::rename(regular.c_str(), path.c_str()) == 0;
        };
        if (!placeRegular())
            ::_exit(3);
        std::uint64_t swaps = 0;
        // The first count is still 0 and serves as the signal that a file is in place. The stop
        // pipe is then made non-blocking, so that asking it in the loop below does not hold the
        // swapping up.
        if (!SendAll(answer[1], &swaps, sizeof swaps) || ::fcntl(stop[0], F_SETFL, O_NONBLOCK) != 0)
            ::_exit(4);
        char byte;
        // EAGAIN means no byte yet. Both the stop byte and the closing of the pipe by a parent
        // that ended end the loop.
        while (::read(stop[0], &byte, 1) < 0 && errno == EAGAIN) {
            if (::symlink(secret.c_str(), link.c_str()) == 0 && ::rename(link.c_str(), path.c_str()) == 0)
                ++swaps;
            if (placeRegular())
                ++swaps;
        }
        ::_exit(SendAll(answer[1], &swaps, sizeof swaps) ? 0 : 5);
    }
    ::close(stop[0]);
    ::close(answer[1]);
    std::uint64_t swaps = 0;
    ASSERT_TRUE(ReceiveAll(answer[0], &swaps, sizeof swaps)) << "the user could not start";

    int written = 0;
    int refused = 0;
    // Both outcomes are right, depending on what the path held at that moment. A link of the user
    // in this shared folder is refused by MayFollow, and one swapped in after Locate has looked is
    // refused by O_NOFOLLOW. Another text would mean a failure of some other kind.
    for (std::int32_t value = 0; value < 400; ++value) {
        const std::string outcome = WriteOutcome(path, value);
        if (outcome == "written")
            ++written;
        else if (outcome == "Unable to write to " + path)
            ++refused;
        else
            ADD_FAILURE() << outcome;
        (void)TIniFile(path).ReadInteger("temp", "korr", 0);
    }
    ASSERT_TRUE(SendAll(stop[1], "x", 1));
    EXPECT_TRUE(ReceiveAll(answer[0], &swaps, sizeof swaps));
    ::close(stop[1]);
    ::close(answer[0]);
    int status = 0;
    ::waitpid(user, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    EXPECT_EQ(ReadBytes(secret), "root only\n");
    // A lock file or a new file here would show that a write was led into this folder, even if the
    // secret's bytes had stayed the same.
    EXPECT_EQ(ListFolder(secretFolder), "file");
    struct stat secretStatus { };
    ASSERT_EQ(::stat(secret.c_str(), &secretStatus), 0);
    EXPECT_EQ(secretStatus.st_uid, 0U);
    EXPECT_EQ(secretStatus.st_mode & 07777, 0600U);
    // Without a single swap there was no race, and the checks above would hold for nothing.
    EXPECT_GT(swaps, 0U);
    std::printf("writes %d, refused %d, swaps by the user %llu\n", written, refused,
        static_cast<unsigned long long>(swaps));
}

// The number a writer of the concurrency test stores at its n-th write: the
// lengths differ from write to write, and n can be told back from it.
std::int32_t NthValue(int n)
{
    // Odd writes store n itself and even ones -1000 * n: the third stores 3, the fourth -4000. The
    // file therefore grows and shrinks, and a mix of two contents would show.
    return n % 2 != 0 ? n : -1000 * n;
}
int NthOf(long value)
{
    // 3 gives 3 and -4000 gives 4. The division also turns -4500 into 4, so the caller builds the
    // line again from the result and compares the text.
    return static_cast<int>(value > 0 ? value : -value / 1000);
}

TEST(TIniFile, WritersOfOneFileWaitForEachOtherAndReadersSeeOnlyWholeFiles)
{
    TemporaryFolder folder;
    const std::string path = folder / "a.ini";
    // The section is the last one and ends with a known line, so the writers' keys land after this
    // text and it has to stay the exact beginning of the file.
    const std::string head = "; kept\n[temp]\nkorr=-1000000\nlast=en\n";
    WriteBytes(path, head);
    constexpr int kWriters = 3;
    constexpr int kWrites = 100;

    std::vector<pid_t> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Each writer has a key of its own. A write that found the lock
            // held for longer than a writer waits fails as a whole and changes
            // nothing; the writer makes it again, as a user would.
            TIniFile ini(path);
            int failed = 0;
            for (int n = 1; n <= kWrites; ++n) {
                try {
                    ini.WriteInteger("temp", "w" + std::to_string(writer), NthValue(n));
                } catch (const EIniFileException&) {
                    // More than 1000 failed writes end the child with status 1, so a lock that is
                    // never free fails the test instead of keeping the writer busy without end.
                    if (++failed > 1000)
                        ::_exit(1);
                    // Takes back the loop's step, so that the same n is written again and no
                    // number is left out.
                    --n;
                }
            }
            ::_exit(0);
        }
        writers.push_back(child);
    }

    // Every read holds the lines around the keys as they were, and each
    // writer's key at its last write or a later one: an edit that was lost
    // would take a key back.
    std::vector<int> latest(kWriters, 0);
    std::vector<std::string> damage;
    auto check = [&](const std::string& content) {
        if (!content.starts_with(head) || !content.ends_with('\n')) {
            damage.push_back(content);
            return;
        }
        std::vector<bool> found(kWriters, false);
        std::size_t start = head.size();
        while (start < content.size()) {
            // The search finds a newline each time, as content that does not end with one was
            // turned away above.
            const std::size_t end = content.find('\n', start);
            const std::string line = content.substr(start, end - start);
            start = end + 1;
            char* rest = nullptr;
            const long writer
                = line.size() > 3 && line[0] == 'w' ? std::strtol(line.c_str() + 1, &rest, 10) : -1;
            // The order keeps the dereference valid: strtol sets rest only for a line that starts
            // with w and is long enough, and the others have writer -1 and stop at the first test.
            // A key that occurs twice counts as damage too.
            if (writer < 0 || writer >= kWriters || *rest != '=' || found[writer]) {
                damage.push_back(line);
                continue;
            }
            found[writer] = true;
            const int n = NthOf(std::strtol(rest + 1, nullptr, 10));
            // A smaller n than seen before means that another writer's edit undid this one's. The
            // comparison with the rebuilt line catches cut or mixed text that still begins with a
            // number.
            if (n < latest[writer] || n > kWrites
                || line != "w" + std::to_string(writer) + "=" + std::to_string(NthValue(n)))
                damage.push_back(line + " after write " + std::to_string(latest[writer]));
            latest[writer] = n;
        }
        for (int writer = 0; writer < kWriters; ++writer) {
            // A key may be absent until its first write has been seen, while latest is still 0;
            // after that it has to stay.
            if (!found[writer] && latest[writer] > 0)
                damage.push_back("w" + std::to_string(writer) + " gone");
        }
    };
    int reads = 0;
    std::size_t running = writers.size();
    std::vector<int> statuses;
    while (running > 0) {
        // A file that cannot be read gives the empty text, which lacks the head and so counts as
        // damage: the path has to lead to a whole file at every moment.
        check(ReadBytes(path).value_or(""));
        ++reads;
        for (pid_t& writer : writers) {
            int status = 0;
            // WNOHANG keeps the reads going while the writers run. A writer that has ended is set
            // to 0 and skipped, because waitpid takes 0 to mean any child of the process group.
            if (writer > 0 && ::waitpid(writer, &status, WNOHANG) == writer) {
                statuses.push_back(status);
                writer = 0;
                --running;
            }
        }
    }
    // One more read after the last writer has ended, so that latest holds the final state compared
    // with 100 below.
    check(ReadBytes(path).value_or(""));
    for (const int status : statuses)
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The streamed text is evaluated only when the expectation fails, so front is not called on an
    // empty list.
    EXPECT_TRUE(damage.empty()) << damage.size() << " damaged, first: " << damage.front();
    EXPECT_EQ(latest, std::vector<int>(kWriters, kWrites));
    EXPECT_EQ(ListFolder(folder.Path()), ".a.ini.lock a.ini");
    std::printf("reads while writing %d\n", reads);
}

// What a write did, or "stuck: ..." when it had not ended after 20 s: the
// write runs in a forked child, so that a write that waits without end fails
// the test by name instead of hanging it.
std::string WriteOutcomeWithin(const std::string& path, std::int32_t value)
{
    int answer[2];
    if (::pipe2(answer, O_CLOEXEC) != 0)
        return "failed: pipe";
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::close(answer[0]);
        const std::string outcome = WriteOutcome(path, value);
        [[maybe_unused]] const ssize_t sent = ::write(answer[1], outcome.data(), outcome.size());
        ::_exit(0);
    }
    ::close(answer[1]);
    std::string outcome;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ended) {
        // The time left is worked out afresh on each pass, so several short reads together still
        // end at the one deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait { answer[0], POLLIN, 0 };
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) == 0)
            break;
        char buffer[512];
        const ssize_t length = ::read(answer[0], buffer, sizeof buffer);
        if (length > 0)
            outcome.append(buffer, static_cast<std::size_t>(length));
        else if (length == 0 || errno != EINTR)
            ended = true;
    }
    ::close(answer[0]);
    // A stuck writer has to be killed before waitpid, which would otherwise wait for it without
    // end.
    if (!ended)
        ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    return ended ? outcome : "stuck: the write had not ended after 20 s";
}

struct SquatterCase {
    const char* name;
    mode_t folderMode;
    bool lockMadeFirst; // by a write of this process before the other user comes
    mode_t lockMode; // given to the lock file before the other user comes; 0: as it was made
    const char* lockHeldByTheOtherUser; // a line of LockSquatter::Held, or "" when it may not have it
};

// GoogleTest finds this function by the argument's type. Without it, a row would be printed as the
// raw bytes of the struct.
void PrintTo(const SquatterCase& row, std::ostream* out)
{
    *out << row.name;
}

const SquatterCase kSquatterCases[] = {
    // It may only read: it holds the folder and the settings file, never the lock.
    { "private_folder", 0755, true, 0, "" },
    // Where everyone may make files, it makes the lock file first and holds it.
    { "shared_sticky_folder_strangers_lock", 01777, false, 0, "flock .a.ini.lock" },
    // A lock file once left open to everyone: it holds it from that time on.
    { "lock_file_open_to_others", 0755, true, 0666, "flock .a.ini.lock" },
};

class SquatterTest : public testing::TestWithParam<SquatterCase> { };

// The settings file or folder being locked must not matter, because writers wait on the lock file
// alone. That one is passed over when a stranger made it, and replaced when it belongs to the
// writer but is open to others.
TEST_P(SquatterTest, AnotherUserHoldingEveryLockItCanTakeHoldsNoWriteUp)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "needs root to be two users";
    const SquatterCase& row = GetParam();
    TemporaryFolder folder;
    const std::string place = folder / "place";
    std::filesystem::create_directory(place);
    ASSERT_EQ(::chmod(place.c_str(), row.folderMode), 0);
    const std::string path = place + "/a.ini";
    const std::string lock = place + "/.a.ini.lock";
    WriteBytes(path, "[temp]\nkorr=1\n");
    // An flock needs no more than an open descriptor, so being able to read the file is enough for
    // the other user to hold a lock on it.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    if (row.lockMadeFirst) {
        ASSERT_EQ(WriteOutcome(path, 2), "written");
        EXPECT_EQ(ModeOf(lock), 0600U);
    }
    if (row.lockMode != 0) {
        ASSERT_EQ(::chmod(lock.c_str(), row.lockMode), 0);
    }

    {
        const platform::ini::testing::LockSquatter squatter(place, { "a.ini", ".a.ini.lock" }, true);
        ASSERT_FALSE(squatter.Held().starts_with("failed")) << squatter.Held();
        // These checks make sure that the other user does hold the locks its row speaks of;
        // otherwise the writes below would succeed without proving anything.
        EXPECT_NE(squatter.Held().find("flock folder"), std::string::npos) << squatter.Held();
        EXPECT_NE(squatter.Held().find("flock a.ini"), std::string::npos) << squatter.Held();
        if (*row.lockHeldByTheOtherUser != '\0') {
            EXPECT_NE(squatter.Held().find(row.lockHeldByTheOtherUser), std::string::npos) << squatter.Held();
        } else {
            EXPECT_EQ(squatter.Held().find(".a.ini.lock"), std::string::npos) << squatter.Held();
        }

        EXPECT_EQ(WriteOutcomeWithin(path, 3), "written");
        EXPECT_EQ(ReadBytes(path), "[temp]\nkorr=3\n");
        // The second write meets what the first one left. In the row with the open lock file that
        // is a new one with mode 0600, while the other user still holds its lock on the file that
        // was unlinked.
        EXPECT_EQ(WriteOutcomeWithin(path, 4), "written");
        EXPECT_EQ(ReadBytes(path), "[temp]\nkorr=4\n");
    }
    if (row.lockMode != 0) {
        EXPECT_EQ(ModeOf(lock), 0600U) << "the owner put a lock file of its own there";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SquatterTest, testing::ValuesIn(kSquatterCases),
    [](const testing::TestParamInfo<SquatterCase>& row) { return std::string(row.param.name); });

TEST(TIniFile, WriteGivesUpOnALockHeldByAnotherWriterAndFailsAsAWrite)
{
    TemporaryFolder folder;
    const std::string path = folder / "a.ini";
    WriteBytes(path, "[temp]\nkorr=1\n");
    // This write makes the lock file that the holder below needs.
    ASSERT_EQ(WriteOutcome(path, 2), "written");
    const std::string leftover = folder / "a.ini.new-AbC123";
    WriteBytes(leftover, "[temp]\nkorr=9\n");
    {
        platform::ini::testing::SecondWriter holder(folder / ".a.ini.lock");
        ASSERT_TRUE(holder.Holding());
        const auto start = std::chrono::steady_clock::now();
        // The write gives up after kLockPatience, 500 ms, far inside the 20 s allowed here. It
        // runs in a child, so the thread still waiting for the lock ends with that process and
        // cannot take the lock later and get in the way of the write after this block.
        EXPECT_EQ(WriteOutcomeWithin(path, 3), "Unable to write to " + path);
        const auto waited = std::chrono::steady_clock::now() - start;
        // Had the write waited for the holder to let go, the lock would be free by now. Finding it
        // held shows that the writer's own patience ended the wait.
        EXPECT_FALSE(LockIsFree(folder / ".a.ini.lock")) << "the write ended only when the holder let go";
        EXPECT_EQ(ReadBytes(path), "[temp]\nkorr=2\n");
        EXPECT_EQ(ListFolder(folder.Path()), ".a.ini.lock a.ini a.ini.new-AbC123")
            << "nothing is removed without the lock";
        RecordProperty("waited_ms",
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    }
    EXPECT_EQ(WriteOutcome(path, 3), "written");
    EXPECT_EQ(ReadBytes(path), "[temp]\nkorr=3\n");
    // With the lock free, the next write takes it and removes a.ini.new-AbC123, whose ending of
    // six letters and digits matches the names that SiblingNames makes.
    EXPECT_EQ(ListFolder(folder.Path()), ".a.ini.lock a.ini");
}

TEST(TIniFile, WriteRemovesOnlyItsOwnLeftovers)
{
    TemporaryFolder folder;
    const std::string path = folder / "a.ini";
    WriteBytes(path, "[temp]\nkorr=1\n");
    // Left by killed writers of this file: removed.
    for (const char* name : { "a.ini.new-AbC123", "a.ini.new-zzzzzz", "a.ini.new-000000" })
        WriteBytes(folder / name, "[temp]\nkorr=9\n");
    // Not this system's names for this file, or not a regular file: kept.
    for (const char* name : { "a.ini.new-AbC12", "a.ini.new-AbC1234", "a.ini.new-abc_de", "b.ini.new-abcdef",
             "xa.ini.new-abcdef", "a.ini.new-", "a.ini.old-abcdef" })
        WriteBytes(folder / name, "kept\n");
    // The endings "folder" and "linkto" have six letters each, so IsOne accepts both names. They
    // are kept by the check for a regular file, made with AT_SYMLINK_NOFOLLOW so that the link is
    // judged as a link and not by its target.
    std::filesystem::create_directory(folder / "a.ini.new-folder");
    std::filesystem::create_symlink("a.ini", folder / "a.ini.new-linkto");

    EXPECT_EQ(WriteOutcome(path, 2), "written");
    EXPECT_EQ(ReadBytes(path), "[temp]\nkorr=2\n");
    EXPECT_EQ(ListFolder(folder.Path()),
        ".a.ini.lock a.ini a.ini.new- a.ini.new-AbC12 a.ini.new-AbC1234 a.ini.new-abc_de a.ini.new-folder "
        "a.ini.new-linkto a.ini.old-abcdef b.ini.new-abcdef xa.ini.new-abcdef");
}

TEST(TIniFile, FileOverTheSizeLimitCountsAsUnreadableAndIsNeverChanged)
{
    using platform::ini::kLargestFileContent;
    TemporaryFolder folder;
    // The key, then a comment that fills the file to `size` bytes.
    auto filled = [](std::int32_t value, std::size_t size) {
        std::string content = "[temp]\nkorr=" + std::to_string(value) + "\n;";
        // Cuts or fills to one byte below the size, and the newline added next makes it exact.
        content.resize(size - 1, 'x');
        return content + "\n";
    };

    // At the limit it is a file like any other, as long as a write keeps it there.
    const std::string atLimit = folder / "at.ini";
    WriteBytes(atLimit, filled(5, kLargestFileContent));
    EXPECT_EQ(TIniFile(atLimit).ReadInteger("temp", "korr", 77), 5);
    EXPECT_EQ(WriteOutcome(atLimit, 6), "written");
    EXPECT_EQ(ReadBytes(atLimit), filled(6, kLargestFileContent));
    // 10 has one digit more than 6, so the updated text would be one byte over the limit.
    // EditFileContent sees this before it makes a new file, and the old one stays at the limit.
    EXPECT_EQ(WriteOutcome(atLimit, 10), "Unable to write to " + atLimit);
    EXPECT_EQ(ReadBytes(atLimit), filled(6, kLargestFileContent));

    const std::string overLimit = folder / "over.ini";
    WriteBytes(overLimit, filled(5, kLargestFileContent + 1));
    EXPECT_EQ(TIniFile(overLimit).ReadInteger("temp", "korr", 77), 77);
    EXPECT_EQ(WriteOutcome(overLimit, 6), "Unable to write to " + overLimit);
    EXPECT_EQ(ReadBytes(overLimit), filled(5, kLargestFileContent + 1));

    // 2 GB (of holes), reached through a link.
    const std::string huge = folder / "huge.ini";
    const std::string link = folder / "link.ini";
    WriteBytes(huge, "[temp]\nkorr=5\n");
    // Growing a file with truncate stores no data, so this costs hardly any disk. ReadAll sees the
    // size in fstat and refuses before it reads a byte.
    ASSERT_EQ(::truncate(huge.c_str(), off_t { 2 } << 30), 0);
    std::filesystem::create_symlink("huge.ini", link);
    struct stat before { };
    ASSERT_EQ(::stat(huge.c_str(), &before), 0);
    EXPECT_EQ(TIniFile(link).ReadInteger("temp", "korr", 77), 77);
    EXPECT_EQ(WriteOutcome(link, 6), "Unable to write to " + link);
    struct stat after { };
    ASSERT_EQ(::stat(huge.c_str(), &after), 0);
    // The same inode shows that no new file was renamed over this one, and the same size and times
    // below show that it was not written in place either.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // The refused writes left lock files too, as the size is checked only under the lock. The one
    // for link.ini is named after its target, huge.ini.
    EXPECT_EQ(ListFolder(folder.Path()),
        ".at.ini.lock .huge.ini.lock .over.ini.lock at.ini huge.ini link.ini over.ini");
}

TEST(TIniFile, FileThatGrowsPastTheLimitWhileItIsReadIsNotTaken)
{
    using platform::ini::kLargestFileContent;
    TemporaryFolder folder;
    const std::string path = folder / "a.ini";
    WriteBytes(path, "[temp]\nkorr=5\n");
    // Another process's writer keeps growing the file from below the limit to
    // past it, in steps of 64 KiB, and starts again: many reads measure it
    // within the limit and find more by their end.
    const int file = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    std::atomic<bool> stop = false;
    std::mutex startMutex;
    std::condition_variable startedNow;
    bool started = false;
    std::thread grower([&] {
        const std::string chunk(65536, ';');
        // Each round goes from 4 MiB below the limit to 1 MiB above it: 64 steps of 64 KiB up to
        // the limit and 16 beyond.
        const off_t low = static_cast<off_t>(kLargestFileContent) - (off_t { 4 } << 20);
        const off_t high = static_cast<off_t>(kLargestFileContent) + (off_t { 1 } << 20);
        while (!stop) {
            if (::ftruncate(file, low) != 0)
                return;
            {
                // The flag is set under the mutex that the waiting thread holds while it tests it,
                // so the notification cannot fall between its test and its sleep.
                const std::lock_guard hold(startMutex);
                started = true;
            }
            startedNow.notify_one();
            for (off_t size = low; size < high && !stop; size += static_cast<off_t>(chunk.size())) {
                if (::pwrite(file, chunk.data(), chunk.size(), size) < 0)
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
    // This has to be an expectation and not an assertion: an assertion would leave the function
    // with the thread still joinable, and the destructor of std::thread would end the whole
    // program.
    EXPECT_TRUE(grown) << "the writer did not begin to grow the file";
    if (grown)
        ReadGrowingFileUntilOneReadIsRefused(path, 150);
    // The grower goes round until it sees this flag, so the flag comes before the join. The
    // descriptor is closed after the join because the thread writes through it until then.
    stop = true;
    grower.join();
    ::close(file);
}

TEST(TIniFile, WriterKilledAtRandomNeverLeavesADamagedFile)
{
    TemporaryFolder folder;
    platform::ini::testing::KillLoopOptions options;
    options.fileName = folder / "a.ini";
    options.kills = 300;
    // The process number makes the seed differ from run to run.
    options.seed = static_cast<std::uint32_t>(::getpid());
    WriteBytes(options.fileName, "; kept\n[before]\na=1\n[temp]\nother = keep \nkorr=5\n[after]\nb=\"2\"");
    const auto report = platform::ini::testing::RunKillLoop(options);
    EXPECT_EQ(report.kills, 300);
    EXPECT_TRUE(report.damage.empty()) << report.damage.front();
    // A kill between two writes cannot damage anything, so a run without one inside a write would
    // pass without having tested it.
    EXPECT_GT(report.killsInsideAWrite, 0) << "no kill landed inside a write; the loop proved nothing";
    // A kill between the link and the rename leaves a named new file. The next writer that holds
    // the lock removes it in RemoveLeftovers, so after a last completed change none may remain.
    EXPECT_EQ(report.filesLeftAfterTheLastChange, 0) << "the next change removes what killed writers left";
    RecordProperty("kills_inside_a_write", report.killsInsideAWrite);
    RecordProperty("writes_completed", report.writesCompleted);
    std::printf("kills %d, writes completed %d, kills inside a write %d, unfinished new files left %d\n",
        report.kills, report.writesCompleted, report.killsInsideAWrite, report.filesLeftBeside);
}

} // namespace
