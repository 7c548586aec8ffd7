#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/atomic_file.h"
#include "scratch.h"

namespace zm::platform {
namespace {

namespace fs = std::filesystem;

std::size_t entries(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Both writers: the flushed one and the one that leaves flushing to the system.
TEST(AtomicFile, CreatesAndReplacesTheTarget) {
    using Writer = bool (*)(const fs::path&, std::string_view, OsError*, mode_t, LinkRule);
    for (const Writer write : {Writer{&write_file_atomic}, Writer{&replace_file_unflushed}}) {
        SCOPED_TRACE(write == &write_file_atomic ? "flushed" : "unflushed");
        test::ScratchFolder folder;
        const fs::path target = folder / "ENG_ZM84-2.ini";
        OsError error;
        ASSERT_TRUE(write(target, "first\r\n", &error, 0644, LinkRule::kFollow)) << error.message;
        EXPECT_EQ(test::read_file(target), "first\r\n");
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777 & ~0644u, 0u);

        const std::string binary("\0\x80\xFF", 3);
        ASSERT_TRUE(write(folder / "new.bin", binary, &error, 0600, LinkRule::kFollow)) << error.message;
        EXPECT_EQ(test::read_file(folder / "new.bin"), binary);
        ASSERT_EQ(::stat((folder / "new.bin").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(entries(folder.path()), 2u) << "no temporary file left";

        ASSERT_TRUE(write(target, "", &error, 0644, LinkRule::kFollow)) << error.message;
        EXPECT_EQ(fs::file_size(target), 0u);
    }
}

// A replaced file keeps who may read it, whatever mode the caller asks for new files.
TEST(AtomicFile, ReplacedFileKeepsItsModeAndOwner) {
    test::ScratchFolder folder;
    const fs::path target = folder / "state";
    for (const mode_t kept : {0600u, 0640u, 0664u, 0604u}) {
        for (const mode_t asked : {0644u, 0600u}) {
            test::put_file(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), kept), 0);
            OsError error;
            ASSERT_TRUE(write_file_atomic(target, "new", &error, asked)) << error.message;
            struct stat st {};
            ASSERT_EQ(::stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, kept) << std::oct << kept << " saved with " << asked;
            EXPECT_EQ(test::read_file(target), "new");
        }
    }
    // Another owner and group stay where the system lets us give them (as root).
    if (::chown(target.c_str(), 1234, 5678) == 0) {
        ASSERT_TRUE(write_file_atomic(target, "other"));
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }
    EXPECT_EQ(entries(folder.path()), 1u);
}

// Starts a save of `size` bytes to `target` in a child that hits its file-size limit in
// the middle of writing; `on_limit` runs in the child then (it must only use calls that
// are safe in a signal handler). Returns the child's pid.
pid_t save_interrupted(const fs::path& target, void (*on_limit)(int)) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        struct sigaction action {};
        action.sa_handler = on_limit;
        ::sigaction(SIGXFSZ, &action, nullptr);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        write_file_atomic(target, std::string(1 << 20, 'x'));
        ::_exit(1);
    }
    return pid;
}

int g_ready_pipe = -1;
void die(int) {
    ::_exit(3);
}
void hang(int) {
    const char ready = 'r';
    (void)!::write(g_ready_pipe, &ready, 1);
    for (;;) {
        ::pause();
    }
}

// Ends a child that still runs, also when the test stops early.
struct Reaper {
    pid_t pid;
    void reap() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~Reaper() { reap(); }
};

std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        out.insert(e.path().filename().string());
    }
    return out;
}

// A save that was killed leaves its temporary file; the next save of the same target
// removes it, but never one whose writer still runs (or holds its lock), nor files that
// are not our temporary files for this target.
TEST(AtomicFile, NextSaveRemovesTemporaryFilesOfKilledSaves) {
    test::ScratchFolder folder;
    const fs::path target = folder / "eng.edg";
    test::put_file(target, "old");

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    g_ready_pipe = ready[1];
    const pid_t running = save_interrupted(target, hang);
    Reaper reaper{running};
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);

    const pid_t killed = save_interrupted(target, die);
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    ASSERT_EQ(entries(folder.path()), 3u) << "both saves left a temporary file";
    const std::string dead = std::to_string(killed);
    std::set<std::string> running_temp;
    for (const std::string& name : names(folder.path())) {
        if (name.find("." + std::to_string(running) + ".") != std::string::npos) {
            running_temp.insert(name);
        }
    }
    ASSERT_EQ(running_temp.size(), 1u);

    // A dead pid whose file is still locked: a writer in another pid namespace.
    const std::string locked = ".eng.edg." + dead + ".7.1.tmp";
    test::put_file(folder / locked, "x");
    const int lock = ::open((folder / locked).c_str(), O_RDONLY);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const std::set<std::string> not_ours = {".eng.edg.bak",
                                            "eng.edg." + dead + ".0.1.tmp",
                                            ".eng.edg." + dead + ".0.tmp",
                                            ".eng.edg.x.0.1.tmp",
                                            ".other.edg." + dead + ".0.1.tmp",
                                            ".eng.edg.5." + dead + ".0.1.tmp",
                                            ".eng.edg.0.0.1.tmp",
                                            ".eng.edg." + dead + ".0.1.tmp.old",
                                            ".eng.edg." + dead + ".1.1.tmp",
                                            ".eng.edg." + dead + ".2.1.tmp"};
    for (const std::string& name : not_ours) {
        test::put_file(folder / name, "keep");
    }
    // Our names, but a folder and a link are nothing a save leaves.
    fs::remove(folder / (".eng.edg." + dead + ".1.1.tmp"));
    fs::create_directory(folder / (".eng.edg." + dead + ".1.1.tmp"));
    fs::remove(folder / (".eng.edg." + dead + ".2.1.tmp"));
    fs::create_symlink(".eng.edg.bak", folder / (".eng.edg." + dead + ".2.1.tmp"));

    OsError error;
    ASSERT_TRUE(write_file_atomic(target, "new", &error)) << error.message;
    std::set<std::string> expected = not_ours;
    expected.insert("eng.edg");
    expected.insert(locked);
    expected.insert(*running_temp.begin());
    EXPECT_EQ(names(folder.path()), expected);
    EXPECT_EQ(test::read_file(folder / ".eng.edg.bak"), "keep");

    // Once its writer is gone and the lock released, a temporary file goes with the next save.
    reaper.reap();
    ::close(lock);
    ASSERT_TRUE(write_file_atomic(target, "newer", &error)) << error.message;
    expected.erase(locked);
    expected.erase(*running_temp.begin());
    EXPECT_EQ(names(folder.path()), expected);
    EXPECT_EQ(test::read_file(target), "newer");
}

// A target's name of any length the folder takes saves, made new and replaced, by every
// writer: its temporary name beside it stays within a folder entry. Names of the longest
// length that differ only at their end keep their own temporary files: a killed save of one
// is removed by the next save of that one only.
TEST(AtomicFile, NamesOfTheLongestLengthSave) {
    test::ScratchFolder folder;
    std::string umlauts;
    for (int i = 0; i < 126; ++i) umlauts += "\xC3\xA4"; // a two-byte character cut nowhere
    const std::string names_[] = {std::string(200, 'a') + ".edg", std::string(218, 'b') + ".edg",
                                  std::string(219, 'c') + ".edg", std::string(236, 'd') + ".edg",
                                  std::string(251, 'e') + ".edg", umlauts + ".tx", "x" + umlauts + ".t"};
    for (const std::string& name : names_) {
        SCOPED_TRACE(std::to_string(name.size()) + " bytes");
        ASSERT_LE(name.size(), 255u);
        const fs::path target = folder / name;
        OsError error;
        EXPECT_TRUE(create_file_atomic(target, "made", &error)) << error.message;
        EXPECT_TRUE(write_file_atomic(target, "saved", &error)) << error.message;
        EXPECT_EQ(test::read_file(target), "saved");
        EXPECT_TRUE(replace_file_unflushed(target, "replaced", &error)) << error.message;
        EXPECT_EQ(test::read_file(target), "replaced");
        fs::remove(target);
        EXPECT_TRUE(write_file_atomic(target, "new", &error)) << error.message;
        EXPECT_EQ(test::read_file(target), "new");
        EXPECT_EQ(entries(folder.path()), 1u) << "no temporary file left";
        fs::remove(target);
    }

    const fs::path first = folder / (std::string(251, 'f') + ".ed1");
    const fs::path second = folder / (std::string(251, 'f') + ".ed2");
    test::put_file(first, "old");
    test::put_file(second, "old");
    const pid_t killed = save_interrupted(first, die);
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    ASSERT_EQ(entries(folder.path()), 3u) << "the killed save left its temporary file";
    ASSERT_TRUE(write_file_atomic(second, "new"));
    EXPECT_EQ(entries(folder.path()), 3u) << "another target's temporary file stays";
    ASSERT_TRUE(write_file_atomic(first, "new"));
    EXPECT_EQ(names(folder.path()), (std::set<std::string>{first.filename(), second.filename()}));
    EXPECT_EQ(test::read_file(first), "new");
}

TEST(AtomicFile, SavingThroughALinkKeepsTheLink) {
    test::ScratchFolder folder;
    test::put_file(folder / "real.ini", "old");
    fs::create_symlink("real.ini", folder / "link.ini");
    ASSERT_TRUE(write_file_atomic(folder / "link.ini", "new"));
    EXPECT_TRUE(fs::is_symlink(folder / "link.ini"));
    EXPECT_EQ(test::read_file(folder / "real.ini"), "new");
}

// A link is written through to the end of its chain, also when the file it names is not
// there yet: the links stay, and the file is made where the last one points. A relative
// link is read from its own folder.
TEST(AtomicFile, SavingThroughALinkMakesTheFileItNames) {
    test::ScratchFolder folder;
    fs::create_directory(folder / "sub");
    fs::create_symlink(folder / "absolute.ini", folder / "to-absolute");
    fs::create_symlink("sub/relative.ini", folder / "to-relative");
    // Relative to sub/, not to the folder the chain began in.
    fs::create_symlink("../chained.ini", folder / "sub" / "last");
    fs::create_symlink("sub/last", folder / "first");
    fs::create_symlink("first", folder / "chain");
    struct Case {
        const char* link;
        fs::path made;
    } cases[] = {{"to-absolute", folder / "absolute.ini"},
                 {"to-relative", folder / "sub" / "relative.ini"},
                 {"chain", folder / "chained.ini"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        for (const bool flushed : {true, false}) {
            const std::string content = flushed ? "flushed" : "unflushed";
            OsError error;
            EXPECT_TRUE(flushed ? write_file_atomic(folder / c.link, content, &error)
                                : replace_file_unflushed(folder / c.link, content, &error))
                << error.message;
            EXPECT_TRUE(fs::is_symlink(folder / c.link));
            EXPECT_EQ(test::read_file(c.made), content);
        }
    }
    EXPECT_TRUE(fs::is_symlink(folder / "first"));
    EXPECT_TRUE(fs::is_symlink(folder / "sub" / "last"));
    EXPECT_EQ(entries(folder.path()), 7u) << "no temporary file left";
    EXPECT_EQ(entries(folder / "sub"), 2u);
}

// Links that lead round in a loop, or into a folder that is not there, are refused by name,
// and every link stays as it was.
TEST(AtomicFile, ALinkThatLeadsNowhereIsRefused) {
    test::ScratchFolder folder;
    fs::create_symlink("self", folder / "self");
    fs::create_symlink("pong", folder / "ping");
    fs::create_symlink("ping", folder / "pong");
    fs::create_symlink("missing/file.ini", folder / "no-folder");
    struct Case {
        const char* link;
        int code;
        const char* said; // the path the message names
    } cases[] = {{"self", ELOOP, "self"}, {"ping", ELOOP, "ping"}, {"no-folder", ENOENT, "missing/file.ini"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const fs::path target = folder / c.link;
        const fs::path before = fs::read_symlink(target);
        OsError error;
        EXPECT_FALSE(write_file_atomic(target, "new", &error));
        EXPECT_EQ(error.code, c.code) << error.message;
        EXPECT_NE(error.message.find(c.said), std::string::npos) << error.message;
        ASSERT_TRUE(fs::is_symlink(target));
        EXPECT_EQ(fs::read_symlink(target), before);
    }
    EXPECT_EQ(entries(folder.path()), 4u) << "no file made, no temporary file left";
}

// Only a regular file is replaced: whatever else the path names stays, and no temporary
// file is left. A link to one is followed unless links are refused; a link to anything
// else is refused either way.
TEST(AtomicFile, OnlyARegularFileIsReplaced) {
    test::ScratchFolder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (folder / "socket").string();
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    fs::create_directory(folder / "folder");
    test::put_file(folder / "real.ini", "old");
    fs::create_symlink("real.ini", folder / "link.ini");
    fs::create_symlink("/dev/null", folder / "device");
    fs::create_symlink("fifo", folder / "fifo-link");
    struct Case {
        const char* name;
        LinkRule links;
        bool replaced;
    } cases[] = {{"fifo", LinkRule::kFollow, false},      {"socket", LinkRule::kFollow, false},
                 {"folder", LinkRule::kFollow, false},    {"device", LinkRule::kFollow, false},
                 {"fifo-link", LinkRule::kFollow, false}, {"link.ini", LinkRule::kRefuse, false},
                 {"link.ini", LinkRule::kFollow, true},   {"real.ini", LinkRule::kRefuse, true},
                 {"new.ini", LinkRule::kRefuse, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = folder / c.name;
        struct stat before {};
        const bool existed = ::lstat(target.c_str(), &before) == 0;
        OsError error;
        for (const bool flushed : {true, false}) {
            const bool ok = flushed ? write_file_atomic(target, "new", &error, 0644, c.links)
                                    : replace_file_unflushed(target, "new", &error, 0644, c.links);
            EXPECT_EQ(ok, c.replaced) << error.message;
        }
        struct stat after {};
        if (c.replaced) {
            EXPECT_EQ(test::read_file(target), "new");
            continue;
        }
        EXPECT_NE(error.code, 0);
        EXPECT_NE(error.message.find(target.string()), std::string::npos) << error.message;
        ASSERT_TRUE(existed);
        ASSERT_EQ(::lstat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "left in its place";
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    EXPECT_EQ(test::read_file(folder / "real.ini"), "new");
    EXPECT_TRUE(fs::is_symlink(folder / "link.ini"));
    EXPECT_EQ(entries(folder.path()), 8u) << "no temporary file left";
    ::close(listener);
}

// The folder of a save is looked up once: a folder of the path swapped for a link after the
// open does not lead the save (its checks, its temporary file, its rename) elsewhere, and a
// save that fails removes its temporary file from the opened folder.
TEST(AtomicFile, AFolderSwappedAfterTheOpenIsNotFollowed) {
    test::ScratchFolder folder;
    fs::create_directory(folder / "state");
    test::put_file(folder / "state" / "device.state", "keep");
    fs::create_directory(folder / "path");
    OsError error;
    std::optional<SaveTarget> target = SaveTarget::open(folder / "path" / "device.state", &error);
    ASSERT_TRUE(target) << error.message;
    EXPECT_EQ(target->name(), "device.state");
    // Swapped: the path now leads to the state folder.
    fs::rename(folder / "path", folder / "opened");
    fs::create_directory_symlink("state", folder / "path");
    ASSERT_TRUE(write_file_atomic_at(*target, "picture", &error)) << error.message;
    EXPECT_EQ(test::read_file(folder / "opened" / "device.state"), "picture");
    EXPECT_EQ(test::read_file(folder / "state" / "device.state"), "keep");
    EXPECT_EQ(entries(folder / "state"), 1u);
    EXPECT_EQ(entries(folder / "opened"), 1u) << "no temporary file left";

    // A write that fails once the temporary file is there (the file-size limit of a child):
    // the temporary file goes from the opened folder.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(write_file_atomic_at(*target, std::string(1 << 20, 'x')) ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save failed";
    EXPECT_EQ(test::read_file(folder / "opened" / "device.state"), "picture");
    EXPECT_EQ(entries(folder / "opened"), 1u) << "no temporary file left";
    EXPECT_EQ(test::read_file(folder / "state" / "device.state"), "keep");
    EXPECT_EQ(entries(folder / "state"), 1u);

    // A path that names a folder by its form is no save target.
    for (const char* path : {"/", "x/", ".", ".."}) {
        EXPECT_FALSE(SaveTarget::open(folder / path, &error)) << path;
        EXPECT_EQ(error.code, EISDIR) << path;
    }
}

// A file that must be new takes only a free name: whatever holds the name stays (a file, a
// folder, a FIFO, a link to a file), the call says EEXIST, and no temporary file is left.
// There is no check before the write: the name is taken or not at the moment it is placed.
// A link to nothing keeps the link and gets its file.
TEST(AtomicFile, CreatingTakesOnlyAFreeName) {
    test::ScratchFolder folder;
    test::put_file(folder / "theirs.ini", "theirs");
    fs::create_directory(folder / "folder");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    fs::create_symlink("theirs.ini", folder / "link.ini");
    fs::create_symlink("made.ini", folder / "to-nothing");
    for (const char* name : {"theirs.ini", "folder", "fifo", "link.ini"}) {
        SCOPED_TRACE(name);
        const fs::path target = folder / name;
        struct stat before {};
        ASSERT_EQ(::lstat(target.c_str(), &before), 0);
        OsError error;
        EXPECT_FALSE(create_file_atomic(target, "mine", &error));
        EXPECT_EQ(error.code, EEXIST) << error.message;
        EXPECT_NE(error.message.find(target.string()), std::string::npos) << error.message;
        struct stat after {};
        ASSERT_EQ(::lstat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "left in its place";
    }
    EXPECT_EQ(test::read_file(folder / "theirs.ini"), "theirs");
    OsError error;
    ASSERT_TRUE(create_file_atomic(folder / "to-nothing", "mine", &error)) << error.message;
    EXPECT_TRUE(fs::is_symlink(folder / "to-nothing"));
    EXPECT_EQ(test::read_file(folder / "made.ini"), "mine");
    ASSERT_TRUE(create_file_atomic(folder / "new.ini", "new", &error, 0600)) << error.message;
    struct stat st {};
    ASSERT_EQ(::stat((folder / "new.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(entries(folder.path()), 7u) << "no temporary file left";
}

TEST(AtomicFile, FailureLeavesTheTargetAndNoTemporaryFile) {
    test::ScratchFolder folder;
    // A folder as the target: rename fails after the content was written.
    fs::create_directory(folder / "target");
    test::put_file(folder / "target" / "inside", "keep");
    OsError error;
    EXPECT_FALSE(write_file_atomic(folder / "target", "data", &error));
    EXPECT_NE(error.code, 0);
    EXPECT_NE(error.message.find((folder / "target").string()), std::string::npos) << error.message;
    EXPECT_TRUE(fs::is_directory(folder / "target"));
    EXPECT_EQ(test::read_file(folder / "target" / "inside"), "keep");
    EXPECT_EQ(entries(folder.path()), 1u) << "temporary file removed";

    // A missing folder: nothing can be created.
    EXPECT_FALSE(write_file_atomic(folder / "missing" / "x.ini", "data", &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_NE(error.message.find("missing/x.ini"), std::string::npos) << error.message;
}

} // namespace
} // namespace zm::platform
