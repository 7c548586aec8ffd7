#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <set>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/atomic_file.h"
#include "platform/os/output_file.h"
#include "scratch.h"
#include "tests/support/shared_folder.h"

namespace zm::platform {
namespace {

namespace fs = std::filesystem;

// The writers that replace a file, by name.
using Writer = bool (*)(const fs::path&, std::string_view, OsError*);
const std::pair<const char*, Writer> kReplacingWriters[] = {
    {"flushed", [](const fs::path& p, std::string_view b, OsError* e) { return write_file_atomic(p, b, e); }},
    {"unflushed",
     [](const fs::path& p, std::string_view b, OsError* e) { return replace_file_unflushed(p, b, e); }},
    {"unless protected",
     [](const fs::path& p, std::string_view b, OsError* e) { return write_unless_protected(p, b, e); }}};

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

// Another user's link in a folder open to all (1777, as /tmp) is not followed wherever it lies
// on the way: at the name, further along a chain of this user's own links, as a folder of the
// path (where the temporary file would go), and leading to nothing; every writer refuses it
// with a text that names that link, and nothing is written or made where it points. The same
// holds for what checks a file before a printout writes it, and for a path of a peer.
TEST(AtomicFile, AnotherUsersLinkInAFolderOpenToAllIsNotFollowed) {
    test::ScratchFolder scratch;
    zm::test::SharedFolder s(scratch.path());
    if (!s.skip.empty())
        GTEST_SKIP() << s.skip;
    const uid_t other = zm::test::SharedFolder::kOther;
    ASSERT_EQ(s.plant("plan.edg", "list.txt"), "");
    ASSERT_EQ(s.link_as(other, s.private_folder, "folder"), "");
    // This user's own links: one beside them that leads on to the other user's, one from an
    // ordinary folder into the shared one.
    fs::create_symlink("plan.edg", s.shared / "mine.edg");
    fs::create_symlink(s.shared / "list.txt", scratch / "elsewhere.txt");
    struct Case {
        fs::path target;
        fs::path link; // the link the refusal names
    } cases[] = {{s.shared / "plan.edg", s.shared / "plan.edg"},
                 {s.shared / "list.txt", s.shared / "list.txt"},
                 {s.shared / "mine.edg", s.shared / "plan.edg"},
                 {scratch / "elsewhere.txt", s.shared / "list.txt"},
                 {s.shared / "folder" / "secret", s.shared / "folder"},
                 {s.shared / "folder" / "new.txt", s.shared / "folder"}};
    std::vector<std::pair<const char*, Writer>> writers(std::begin(kReplacingWriters),
                                                        std::end(kReplacingWriters));
    writers.push_back({"created", [](const fs::path& p, std::string_view b, OsError* e) {
                           return create_file_atomic(p, b, e);
                       }});
    const auto refused_for = [](const OsError& error, const fs::path& link) {
        EXPECT_EQ(error.code, EACCES) << error.message;
        EXPECT_EQ(error.cause, OsError::Cause::strangers_link) << error.message;
        EXPECT_EQ(error.link, link);
        EXPECT_NE(error.message.find(link.string()), std::string::npos) << error.message;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        for (const auto& [name, write] : writers) {
            SCOPED_TRACE(name);
            OsError error;
            EXPECT_FALSE(write(c.target, "the engineering", &error));
            refused_for(error, c.link);
        }
        EXPECT_FALSE(write_protected(c.target)) << "the refusal says why, not a protection";
        OsError error;
        EXPECT_EQ(output_file_refusal(c.target, &error), EACCES);
        refused_for(error, c.link);
        errno = 0;
        EXPECT_EQ(open_output_file(c.target), -1);
        EXPECT_EQ(errno, EACCES);
    }
    // A peer's path: a link of the other user as a folder on the way is refused as well.
    OsError error;
    EXPECT_FALSE(SaveTarget::open(s.shared / "folder" / "picture.png", &error));
    refused_for(error, s.shared / "folder");
    EXPECT_EQ(s.private_changes(), "");
    for (const char* link : {"plan.edg", "list.txt", "folder", "mine.edg"}) {
        EXPECT_TRUE(fs::is_symlink(s.shared / link)) << link;
    }
    EXPECT_EQ(entries(s.shared), 4u) << "no temporary file left";
}

// What the system follows, a save follows: a link of this user's own, one of the owner of a
// folder open to all, and any link in a folder that does not keep its entries to their owners
// or that not everyone may write to. A link or a file of the other user at one of the names a
// save's temporary files take (one a save killed before would leave) is neither followed nor
// removed.
TEST(AtomicFile, LinksTheSystemFollowsAreFollowed) {
    test::ScratchFolder scratch;
    zm::test::SharedFolder s(scratch.path());
    if (!s.skip.empty())
        GTEST_SKIP() << s.skip;
    const uid_t other = zm::test::SharedFolder::kOther;
    const fs::path written = scratch / "written";
    fs::create_directory(written);
    fs::create_symlink(written / "own.edg", s.shared / "own.edg");
    // The last: the other user writes there as one of the folder's group.
    struct Folder {
        const char* name;
        mode_t mode;
        uid_t owner;
        gid_t group;
    } folders[] = {
        {"theirs-open", 01777, other, other}, {"not-sticky", 0777, 0, 0}, {"sticky-group", 01775, 0, other}};
    std::vector<fs::path> targets = {s.shared / "own.edg"};
    for (const Folder& f : folders) {
        const fs::path folder = scratch / f.name;
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), f.owner, f.group), 0);
        ASSERT_EQ(::chmod(folder.c_str(), f.mode), 0);
        ASSERT_EQ(s.link_as(other, written / f.name, "plan.edg", folder), "");
        targets.push_back(folder / "plan.edg");
    }
    for (const fs::path& target : targets) {
        SCOPED_TRACE(target);
        OsError error;
        ASSERT_TRUE(write_file_atomic(target, "first", &error)) << error.message;
        ASSERT_TRUE(write_file_atomic(target, "second", &error)) << error.message;
        EXPECT_TRUE(fs::is_symlink(target));
        EXPECT_EQ(output_file_refusal(target), 0);
    }
    EXPECT_EQ(test::read_file(written / "own.edg"), "second");
    for (const Folder& f : folders) {
        EXPECT_EQ(test::read_file(written / f.name), "second") << f.name;
    }
    EXPECT_EQ(entries(written), 4u) << "no temporary file left";

    // A writer that is gone, whose temporary name the other user's link takes.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string leftover = ".report.txt." + std::to_string(gone) + ".0.1.tmp";
    ASSERT_EQ(s.link_as(other, s.secret, leftover), "");
    const fs::path theirs = s.shared / (".report.txt." + std::to_string(gone) + ".0.2.tmp");
    test::put_file(theirs, "theirs");
    ASSERT_EQ(::chown(theirs.c_str(), other, other), 0);
    OsError error;
    ASSERT_TRUE(write_file_atomic(s.shared / "report.txt", "report", &error)) << error.message;
    EXPECT_EQ(test::read_file(s.shared / "report.txt"), "report");
    EXPECT_TRUE(fs::is_symlink(s.shared / leftover));
    EXPECT_EQ(test::read_file(theirs), "theirs");
    EXPECT_EQ(s.private_changes(), "");
}

// Another user's file in a folder open to all (1777, as /tmp) is not written over, as the
// system with protected_regular refuses to open it whatever its setting: every writer refuses
// it, also at the end of this user's own link from elsewhere, and names its owner; the file
// keeps its content and its owner. The folder owner's file there, and another user's file in a
// folder not open to all, are written as before, and stay that user's.
TEST(AtomicFile, AnotherUsersFileInAFolderOpenToAllIsNotWrittenOver) {
    test::ScratchFolder scratch;
    zm::test::SharedFolder s(scratch.path());
    if (!s.skip.empty())
        GTEST_SKIP() << s.skip;
    const uid_t other = zm::test::SharedFolder::kOther;
    struct Folder {
        fs::path path;
        mode_t mode;
        uid_t owner;
    } folders[] = {{s.shared, 01777, ::geteuid()},
                   {scratch / "theirs-open", 01777, other},
                   {scratch / "not-sticky", 0777, ::geteuid()}};
    for (const Folder& f : folders) {
        fs::create_directories(f.path);
        ASSERT_EQ(::chown(f.path.c_str(), f.owner, f.owner), 0);
        ASSERT_EQ(::chmod(f.path.c_str(), f.mode), 0);
        ASSERT_EQ(s.file_as(other, "theirs.txt", "theirs", f.path), "");
    }
    fs::create_symlink(s.shared / "theirs.txt", scratch / "mine.txt");
    const fs::path refused[] = {s.shared / "theirs.txt", scratch / "mine.txt"};
    for (const fs::path& target : refused) {
        SCOPED_TRACE(target);
        for (const auto& [name, write] : kReplacingWriters) {
            SCOPED_TRACE(name);
            OsError error;
            EXPECT_FALSE(write(target, "mine", &error));
            EXPECT_EQ(error.code, EACCES) << error.message;
            EXPECT_EQ(error.cause, OsError::Cause::strangers_file) << error.message;
            EXPECT_EQ(error.owner, other);
            EXPECT_NE(error.message.find("uid 65534"), std::string::npos) << error.message;
            EXPECT_NE(error.message.find(target.string()), std::string::npos) << error.message;
        }
        OsError error;
        EXPECT_EQ(output_file_refusal(target, &error), EPERM);
        EXPECT_EQ(error.cause, OsError::Cause::strangers_file) << error.message;
        EXPECT_EQ(error.owner, other);
    }
    struct stat st {};
    ASSERT_EQ(::lstat((s.shared / "theirs.txt").c_str(), &st), 0);
    EXPECT_EQ(test::read_file(s.shared / "theirs.txt"), "theirs");
    EXPECT_EQ(st.st_uid, other);
    EXPECT_EQ(entries(s.shared), 1u) << "no temporary file left";
    for (const Folder& f : {folders[1], folders[2]}) {
        SCOPED_TRACE(f.path);
        OsError error;
        ASSERT_TRUE(write_file_atomic(f.path / "theirs.txt", "mine", &error)) << error.message;
        EXPECT_EQ(test::read_file(f.path / "theirs.txt"), "mine");
        ASSERT_EQ(::lstat((f.path / "theirs.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, other);
    }
}

// What is written in place (a printout to a file, a trace, a log) does not go to a file of
// this user's that has a further name (a hard link) and lies in a folder open to all: it
// would reach that other name as well. Another user makes such a name where the system's
// protected_hardlinks is off; here the test makes it. The same file by its name in a private
// folder, and a file of one name in the shared folder, are written.
TEST(OutputFile, AFileWithAFurtherNameInAFolderOpenToAllIsNotWrittenInPlace) {
    test::ScratchFolder scratch;
    zm::test::SharedFolder s(scratch.path());
    const fs::path linked = s.shared / "print.pdf";
    ASSERT_EQ(::link(s.secret.c_str(), linked.c_str()), 0);
    const auto refused_for = [](const OsError& error) {
        EXPECT_EQ(error.code, EACCES) << error.message;
        EXPECT_EQ(error.cause, OsError::Cause::shared_hard_link) << error.message;
    };
    OsError error;
    EXPECT_EQ(output_file_refusal(linked, &error), EACCES);
    refused_for(error);
    errno = 0;
    EXPECT_EQ(open_output_file(linked, &error), -1);
    EXPECT_EQ(errno, EACCES);
    refused_for(error);
    EXPECT_EQ(fopen_output_file(linked, true, false), nullptr);
    {
        OutputFileStream stream(linked);
        stream << "the printout";
        refused_for(stream.error());
    }
    EXPECT_EQ(s.private_changes(), "");
    EXPECT_EQ(output_file_refusal(s.secret), 0);
    const fs::path single = s.shared / "single.pdf";
    {
        OutputFileStream stream(single);
        stream << "the printout";
        EXPECT_EQ(stream.error().code, 0) << stream.error().message;
    }
    EXPECT_EQ(test::read_file(single), "the printout");
}

// A stream written in place whose writes fail on the way (here the file-size limit, as a full
// disk would): its first failure is kept with the file's name and the reason, what came before
// it stays in the file, and nothing after it is tried.
TEST(OutputFile, AStreamKeepsItsFirstWriteFailure) {
    test::ScratchFolder folder;
    const fs::path trace = folder / "trace.txt";
    OsError error;
    bool bad = false;
    {
        OutputFileStream stream(trace);
        ASSERT_EQ(stream.error().code, 0) << stream.error().message;
        rlimit limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        const rlimit kept = limit;
        struct sigaction ignore {};
        struct sigaction was {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &was);
        limit.rlim_cur = 16;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        stream << "0021,0,0=1\n" << "0024,0,0=1\n" << "0025,0,0=1\n";
        error = stream.error();
        bad = stream.bad();
        ::setrlimit(RLIMIT_FSIZE, &kept);
        ::sigaction(SIGXFSZ, &was, nullptr);
    }
    EXPECT_EQ(error.code, EFBIG) << error.message;
    EXPECT_NE(error.message.find(trace.string()), std::string::npos) << error.message;
    EXPECT_TRUE(bad);
    EXPECT_EQ(test::read_file(trace), "0021,0,0=1\n0024,");
}

// A folder, or a file, locked against changes (immutable or append-only; not even root may
// change it): the save fails, says so rather than naming another user, and leaves it as it was.
TEST(AtomicFile, ALockedFolderOrFileIsToldAsLocked) {
    test::ScratchFolder scratch;
    // Sets or clears the flags of a file or folder; false where the system does not let us.
    const auto lock = [](const fs::path& p, int flags) {
        const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int now = 0;
        const bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &now) == 0 &&
                          (now = (now & ~(FS_IMMUTABLE_FL | FS_APPEND_FL)) | flags,
                           ::ioctl(fd, FS_IOC_SETFLAGS, &now) == 0);
        if (fd >= 0)
            ::close(fd);
        return done;
    };
    struct Case {
        const char* name;
        bool folder; // the folder is locked, else the file
        int flags;
        OsError::Cause cause;
    } cases[] = {{"immutable folder", true, FS_IMMUTABLE_FL, OsError::Cause::locked_folder},
                 {"append-only folder", true, FS_APPEND_FL, OsError::Cause::locked_folder},
                 {"immutable file", false, FS_IMMUTABLE_FL, OsError::Cause::locked_file}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = scratch / "locked";
        fs::create_directory(folder);
        const fs::path file = folder / "plan.edg";
        test::put_file(file, "kept");
        const fs::path locked = c.folder ? folder : file;
        if (!lock(locked, c.flags))
            GTEST_SKIP() << "this system does not let the test lock " << locked;
        OsError error;
        const bool written = write_file_atomic(file, "new", &error);
        const bool created = create_file_atomic(folder / "new.edg", "new");
        ASSERT_TRUE(lock(locked, 0));
        EXPECT_FALSE(written);
        EXPECT_EQ(error.code, EPERM) << error.message;
        EXPECT_EQ(error.cause, c.cause) << error.message;
        EXPECT_NE(error.message.find(file.string()), std::string::npos) << error.message;
        EXPECT_EQ(test::read_file(file), "kept");
        EXPECT_EQ(entries(folder), created ? 2u : 1u) << "no temporary file left";
        EXPECT_EQ(created, !c.folder) << "a new file in a locked folder";
        fs::remove_all(folder);
    }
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
