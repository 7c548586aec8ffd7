// Conversations over local sockets: initiate rules, the message kinds both ways, the peer's
// user, frames from a peer that are refused, and the single-instance name.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/dde/client.h"
#include "platform/dde/server.h"
#include "platform/dde/single_instance.h"
#include "tests/platform/scratch.h"

using namespace zm::platform;
using namespace zm::platform::dde;

namespace {

constexpr int kWait = 10000;

// Serves a few items: a request answers the value and, for "two", a second part; a poke
// stores the value and pushes it to the conversations that advise the item; "EXIT" ends
// every conversation.
class ItemHandler : public ServerHandler {
public:
    bool on_request(Server& s, ConversationId c, const std::string& item, std::uint16_t format) override {
        std::lock_guard lock(mutex);
        if (format != kCfText || !values.count(item))
            return false;
        s.send_data(c, item, values[item], true);
        if (item == "two")
            s.send_data(c, item, "second", true);
        return true;
    }
    bool on_poke(Server& s, ConversationId, const std::string& item, const std::string& data,
                 std::uint16_t) override {
        std::lock_guard lock(mutex);
        if (!values.count(item))
            return false;
        values[item] = data;
        for (const auto& [c, linked] : links) {
            if (linked == item)
                s.send_data(c, item, data, false);
        }
        return true;
    }
    void on_execute(Server& s, ConversationId, const std::string& command) override {
        {
            std::lock_guard lock(mutex);
            commands.push_back(command);
        }
        if (command.find("EXIT") != std::string::npos)
            s.terminate_all();
    }
    bool on_advise(Server&, ConversationId c, const std::string& item, std::uint16_t,
                   std::uint16_t) override {
        std::lock_guard lock(mutex);
        if (!values.count(item))
            return false;
        links.emplace(c, item);
        return true;
    }
    bool on_unadvise(Server&, ConversationId c, const std::string&) override {
        std::lock_guard lock(mutex);
        return links.erase(c) > 0;
    }
    void on_open(Server&, ConversationId) override { ++opened; }
    void on_close(Server&, ConversationId c) override {
        std::lock_guard lock(mutex);
        links.erase(c);
        ++closed;
    }

    std::mutex mutex;
    std::map<std::string, std::string> values{{"b1x0x1", "42"}, {"two", "first"}};
    std::multimap<ConversationId, std::string> links;
    std::vector<std::string> commands;
    std::atomic<int> opened = 0;
    std::atomic<int> closed = 0;
};

// A server on its own thread in a private runtime folder.
class DdeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen(*endpoint_path("tool")));
        thread = std::thread([this] {
            while (!stop)
                server.wait(20);
        });
    }
    void TearDown() override {
        stop = true;
        thread.join();
    }
    Message expect_message(Client& c) {
        auto m = c.receive(kWait);
        EXPECT_TRUE(m.has_value());
        return m.value_or(Message{});
    }

    test::ScratchFolder folder;
    test::ScopedEnv runtime{"XDG_RUNTIME_DIR", folder.path().string()};
    ItemHandler handler;
    Server server{handler, "ZQ84_32", "ZQ84"};
    std::atomic<bool> stop = false;
    std::thread thread;
};

TEST_F(DdeTest, InitiateIsAnsweredOncePerArmingAndOnlyForOurNames) {
    struct Case {
        bool arm;
        const char* application;
        const char* topic;
        bool accepted;
    } cases[] = {
        {true, "ZQ84_32", "ZQ84", true},
        {true, "zq84_32", "", true}, // case does not count, an empty topic matches
        {true, "", "", true},
        {true, "ZQ84_32extra", "zq84", true}, // only the first 7 characters count
        {true, "ZQ84_3", "ZQ84", false},
        {true, "ZQ84_32", "OTHER", false},
        {false, "ZQ84_32", "ZQ84", false},
        {false, "ZQ84_32", "ZQ84", false}, // a refused initiate used the arming up
    };
    int accepted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.application) + "/" + c.topic);
        if (c.arm)
            server.arm();
        Client client;
        EXPECT_EQ(client.connect(server.endpoint(), c.application, c.topic, kWait), c.accepted);
        EXPECT_FALSE(server.armed());
        if (c.accepted) {
            ++accepted;
            EXPECT_EQ(client.application(), "ZQ84_32");
            EXPECT_EQ(client.topic(), "ZQ84");
        }
    }
    // A failed initiate clears the arming too: the next one is not answered.
    server.arm();
    Client wrong, late;
    EXPECT_FALSE(wrong.connect(server.endpoint(), "OTHER", "", kWait));
    EXPECT_FALSE(late.connect(server.endpoint(), "ZQ84_32", "ZQ84", kWait));
    EXPECT_EQ(handler.opened, accepted);
}

TEST_F(DdeTest, RequestPokeAdviseExecuteAndTerminate) {
    server.arm();
    Client client;
    ASSERT_TRUE(client.connect(server.endpoint(), "ZQ84_32", "", kWait));

    // A request may be answered by several data messages, in order.
    ASSERT_TRUE(client.request("two"));
    EXPECT_EQ(expect_message(client), (Message{Kind::Data, kDataResponse, kCfText, "two", "first"}));
    EXPECT_EQ(expect_message(client), (Message{Kind::Data, kDataResponse, kCfText, "two", "second"}));
    // Refused requests: an unknown item, another format.
    ASSERT_TRUE(client.request("nothing"));
    EXPECT_EQ(expect_message(client), (Message{Kind::Ack, 0, kCfText, "nothing", ""}));
    ASSERT_TRUE(client.request("b1x0x1", 7));
    EXPECT_EQ(expect_message(client), (Message{Kind::Ack, 0, kCfText, "b1x0x1", ""}));

    // An advise link: a poke of the item pushes the new value, then the poke is acknowledged.
    ASSERT_TRUE(client.advise("b1x0x1", kAdviseAckRequested));
    EXPECT_EQ(expect_message(client), (Message{Kind::Ack, kAckPositive, kCfText, "b1x0x1", ""}));
    ASSERT_TRUE(client.poke("b1x0x1", "17"));
    EXPECT_EQ(expect_message(client), (Message{Kind::Data, 0, kCfText, "b1x0x1", "17"}));
    EXPECT_EQ(expect_message(client), (Message{Kind::Ack, kAckPositive, kCfText, "b1x0x1", ""}));
    ASSERT_TRUE(client.request("b1x0x1"));
    EXPECT_EQ(expect_message(client).data, "17");
    ASSERT_TRUE(client.poke("nothing", "1"));
    EXPECT_FALSE(expect_message(client).positive());
    ASSERT_TRUE(client.unadvise(""));
    EXPECT_TRUE(expect_message(client).positive());
    ASSERT_TRUE(client.unadvise(""));
    EXPECT_FALSE(expect_message(client).positive());

    // Execute: acknowledged first, then carried out; EXIT ends the conversation.
    ASSERT_TRUE(client.execute("[open]"));
    EXPECT_EQ(expect_message(client), (Message{Kind::Ack, kAckPositive, kCfText, "", ""}));
    ASSERT_TRUE(client.execute("[EXIT]"));
    EXPECT_EQ(expect_message(client).kind, Kind::Ack);
    EXPECT_EQ(expect_message(client).kind, Kind::Terminate);
    EXPECT_FALSE(client.connected());
    EXPECT_FALSE(client.receive(0).has_value());
    {
        std::lock_guard lock(handler.mutex);
        EXPECT_EQ(handler.commands, (std::vector<std::string>{"[open]", "[EXIT]"}));
    }

    // A terminate from the client ends the conversation on the server's side.
    server.arm();
    Client second;
    ASSERT_TRUE(second.connect(server.endpoint(), "", "", kWait));
    second.terminate();
    while (handler.closed < 2)
        std::this_thread::yield();
    EXPECT_EQ(handler.opened, 2);
}

// The server plays one that takes no process of another user; the peer check is set before
// its thread runs.
class ForeignPeerTest : public DdeTest {
protected:
    void SetUp() override {
        server.set_peer_check([](uid_t) { return false; });
        DdeTest::SetUp();
    }
};

TEST_F(ForeignPeerTest, AnotherUsersProcessIsRefusedBothWays) {
    // The server refuses the connection before any initiate: the arming stays.
    server.arm();
    Client client;
    EXPECT_FALSE(client.connect(server.endpoint(), "ZQ84_32", "ZQ84", kWait));
    EXPECT_TRUE(server.armed());
    EXPECT_EQ(handler.opened, 0);

    // A client refuses a server run by another user.
    Client careful;
    careful.set_peer_check([](uid_t) { return false; });
    OsError error;
    EXPECT_FALSE(careful.connect(server.endpoint(), "ZQ84_32", "ZQ84", kWait, &error));
    EXPECT_EQ(error.code, EACCES);
}

TEST_F(DdeTest, BrokenFramesEndTheConnection) {
    server.arm();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", server.endpoint().c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A length far beyond any message: the server closes without reading on.
    const char frame[] = {'\xff', '\xff', '\xff', '\x7f', 1};
    ASSERT_EQ(::send(fd, frame, sizeof frame, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof frame));
    char byte = 0;
    EXPECT_LE(::recv(fd, &byte, 1, 0), 0);
    ::close(fd);
    EXPECT_EQ(handler.opened, 0);
}

TEST(DdeFrames, RoundTripAndRefusals) {
    const Message m{Kind::Poke, 0x1234, kCfText, "bl12x1x4", std::string("1.5;2.5\0;3.5", 12)};
    const std::string frame = encode(m);
    Message back;
    std::size_t used = 0;
    ASSERT_EQ(decode(frame + "rest", back, used), Decoded::Ok);
    EXPECT_EQ(back, m);
    EXPECT_EQ(used, frame.size());
    for (std::size_t cut = 0; cut < frame.size(); ++cut) {
        EXPECT_EQ(decode(frame.substr(0, cut), back, used), Decoded::Incomplete) << cut;
    }
    // Lengths that do not add up, an unknown kind, an item over its bound.
    std::string bad_kind = frame;
    bad_kind[4] = 0;
    std::string long_item = frame;
    long_item[9] = '\x01';
    long_item[10] = '\x01';
    std::string short_frame = frame;
    short_frame[0] = static_cast<char>(frame[0] - 1);
    for (const auto& f : {bad_kind, long_item, short_frame}) {
        EXPECT_EQ(decode(f, back, used), Decoded::Bad);
    }
    // What a sender holds beyond the bounds is cut, not sent.
    const Message big{Kind::Data, 0, kCfText, std::string(400, 'i'), std::string(kMaxText + 10, 'd')};
    ASSERT_EQ(decode(encode(big), back, used), Decoded::Ok);
    EXPECT_EQ(back.item.size(), kMaxItem);
    EXPECT_EQ(back.data.size(), kMaxText);
}

TEST(SingleInstanceTest, OneHolderPerNameAndAKnockRaisesIt) {
    test::ScratchFolder folder;
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path().string());
    EXPECT_EQ(raise_running_instance("ZCURVE"), Knock::nobody);
    {
        SingleInstance first;
        ASSERT_TRUE(first.claim("ZCURVE"));
        EXPECT_FALSE(first.take_raise_requests());
        SingleInstance second;
        EXPECT_FALSE(second.claim("ZCURVE"));
        // The holder takes the knock when it arrives, as its loop does, and answers it.
        bool asked = false;
        std::thread holder([&] {
            pollfd p{first.fd(), POLLIN, 0};
            if (::poll(&p, 1, 60000) == 1)
                asked = first.take_raise_requests();
        });
        EXPECT_EQ(raise_running_instance("ZCURVE", 60000), Knock::raised);
        holder.join();
        EXPECT_TRUE(asked);
        SingleInstance other_name;
        EXPECT_TRUE(other_name.claim("OTHER"));
    }
    EXPECT_EQ(raise_running_instance("ZCURVE"), Knock::nobody);

    // A socket left by a process that ended does not hold the name.
    const auto path = *endpoint_path("ZCURVE.instance");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::exists(path));
    SingleInstance again;
    EXPECT_TRUE(again.claim("ZCURVE"));
}

// A holder that takes no knocks (stopped, or hung) is told apart from one that answers: each
// knock ends within its limit, also once the holder's queue is full, and none is taken for an
// answer.
TEST(SingleInstanceTest, AHolderThatTakesNoKnocksIsSilentToEachKnock) {
    test::ScratchFolder folder;
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path().string());
    SingleInstance stopped;
    ASSERT_TRUE(stopped.claim("ZCURVE"));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(raise_running_instance("ZCURVE", 20), Knock::silent) << "knock " << i + 1;
    // Once it takes them again, the knocks that waited are taken and the next is answered.
    EXPECT_TRUE(stopped.take_raise_requests());
    std::thread holder([&] {
        pollfd p{stopped.fd(), POLLIN, 0};
        if (::poll(&p, 1, 60000) == 1)
            stopped.take_raise_requests();
    });
    EXPECT_EQ(raise_running_instance("ZCURVE", 60000), Knock::raised);
    holder.join();
}

// A holder that answers aside answers every knock of its user at once while its loop never
// looks (a start busy loading), passes the requests on to the loop as one readable fd(), and
// neither answers nor passes on a knock its peer check refuses.
TEST(SingleInstanceTest, AHolderAnsweringAsideAnswersWhileItsLoopIsBusy) {
    test::ScratchFolder folder;
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path().string());
    const auto readable = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    };
    {
        SingleInstance busy;
        ASSERT_TRUE(busy.claim("ZCURVE"));
        ASSERT_TRUE(busy.answer_aside());
        EXPECT_FALSE(busy.answer_aside()) << "a second thread";
        EXPECT_FALSE(readable(busy.fd()));
        // Far more knocks than the queue holds, each answered without the loop.
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(raise_running_instance("ZCURVE", 60000), Knock::raised) << "knock " << i + 1;
        EXPECT_TRUE(readable(busy.fd()));
        EXPECT_TRUE(busy.take_raise_requests());
        EXPECT_FALSE(readable(busy.fd()));
        EXPECT_FALSE(busy.take_raise_requests());
    }
    EXPECT_EQ(raise_running_instance("ZCURVE"), Knock::nobody);

    SingleInstance careful;
    careful.set_peer_check([](uid_t) { return false; });
    ASSERT_TRUE(careful.claim("ZCURVE"));
    ASSERT_TRUE(careful.answer_aside());
    EXPECT_EQ(raise_running_instance("ZCURVE", 60000), Knock::nobody);
    EXPECT_FALSE(careful.take_raise_requests());
}

// A child process that owns a socket of the runtime folder.
class Owner {
public:
    // Takes the lock and binds the socket, in a network namespace of its own where the system
    // lets it make one (the sweep's process cannot see the socket bound there); listens
    // unless `listening` is false. `killed`: ends at once, leaving what it holds; otherwise
    // lives until stop().
    Owner(const std::filesystem::path& socket, bool listening, bool killed) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const char where = other_network() ? 'n' : 's';
            EndpointLock lock;
            const int fd = lock.bind(socket, SOCK_CLOEXEC);
            const bool ok = fd >= 0 && (!listening || ::listen(fd, 1) == 0);
            (void)!::write(ready[1], ok ? &where : "x", 1);
            if (killed)
                ::_exit(0);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char answer = 'x';
        if (pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer != 'x') {
            bound_ = true;
            other_network_ = answer == 'n';
        }
        ::close(ready[0]);
        if (killed)
            stop();
    }
    ~Owner() { stop(); }
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    bool bound() const { return bound_; }
    bool in_other_network() const { return other_network_; }

private:
    // A network namespace of its own: directly with the right to make one, else inside a
    // user namespace that maps our user to itself.
    static bool other_network() {
        if (::unshare(CLONE_NEWNET) == 0)
            return true;
        const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return false;
        const auto put = [](const char* file, const std::string& text) {
            const int fd = ::open(file, O_WRONLY);
            const bool ok =
                fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0)
                ::close(fd);
            return ok;
        };
        return put("/proc/self/uid_map", uid + " " + uid + " 1") && put("/proc/self/setgroups", "deny") &&
               put("/proc/self/gid_map", gid + " " + gid + " 1");
    }
    pid_t pid_ = -1;
    bool bound_ = false, other_network_ = false;
};

std::filesystem::path lock_of(const std::filesystem::path& socket) {
    return socket.string() + ".lock";
}

// A socket bound at the path, not listening; -1 when it cannot be bound.
int bound_socket(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A start sweeps only what no owner holds: the socket of an owner that was killed, and one
// left without a lock file that nobody listens at. An owner between its bind and its listen
// keeps its socket, and a second start does not take its name either.
TEST(EndpointSweepTest, RemovesOnlyWhatNoOwnerHolds) {
    namespace fs = std::filesystem;
    test::ScratchFolder folder;
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path().string());
    const fs::path starting = *endpoint_path("ZCURVE.instance");
    const fs::path killed = *endpoint_path("ZMTOOL-1");
    const fs::path left = *endpoint_path("left");
    const fs::path listening = *endpoint_path("listening");
    Owner starting_owner(starting, false, false);
    ASSERT_TRUE(starting_owner.bound());
    Owner killed_owner(killed, true, true);
    ASSERT_TRUE(killed_owner.bound());
    ASSERT_TRUE(fs::exists(killed) && fs::exists(lock_of(killed)));
    // Sockets of a program without the lock: one left, one still listening.
    const auto raw = [](const fs::path& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    };
    ::close(raw(left));
    const int listener = raw(listening);
    ASSERT_EQ(::listen(listener, 1), 0);
    struct stat before {};
    ASSERT_EQ(::lstat(starting.c_str(), &before), 0);

    EXPECT_EQ(sweep_abandoned_endpoints(), 2);
    EXPECT_TRUE(fs::exists(starting))
        << (starting_owner.in_other_network() ? "another" : "our") << " network";
    EXPECT_TRUE(fs::exists(lock_of(starting)));
    EXPECT_TRUE(fs::exists(listening));
    for (const fs::path& gone : {killed, lock_of(killed), left, lock_of(left)})
        EXPECT_FALSE(fs::exists(gone)) << gone;

    SingleInstance second;
    OsError error;
    EXPECT_FALSE(second.claim("ZCURVE", &error));
    EXPECT_EQ(error.code, EADDRINUSE) << error.message;
    struct stat after {};
    ASSERT_EQ(::lstat(starting.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the starting owner's socket stays";

    // Once its owner is gone, the name is free.
    starting_owner.stop();
    EXPECT_TRUE(second.claim("ZCURVE", &error)) << error.message;
    ::close(listener);
}

// An owner whose lock file was written over (a file saved aside and renamed onto its name)
// keeps its name while it listens, and its end removes only what is still its own: neither
// the file that now bears the lock's name nor the socket that the name's next owner bound
// once the first stopped listening.
TEST(EndpointLockTest, LockFileWrittenOverLeavesTheOwnerItsName) {
    namespace fs = std::filesystem;
    test::ScratchFolder folder;
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path().string());
    const fs::path socket = *endpoint_path("over");
    EndpointLock first;
    const int listening = first.bind(socket, SOCK_CLOEXEC);
    ASSERT_GE(listening, 0);
    ASSERT_EQ(::listen(listening, 1), 0);
    const fs::path picture = folder.path() / "picture.png";
    std::ofstream(picture) << "PNG";
    fs::rename(picture, lock_of(socket));
    EndpointLock second;
    OsError error;
    EXPECT_LT(second.bind(socket, SOCK_CLOEXEC, &error), 0);
    EXPECT_EQ(error.code, EADDRINUSE) << error.message;
    EXPECT_TRUE(fs::exists(socket));

    ::close(listening);
    const int next = second.bind(socket, SOCK_CLOEXEC, &error);
    ASSERT_GE(next, 0) << error.message;
    first.release();
    EXPECT_TRUE(fs::exists(socket)) << "the next owner's socket went with the first owner's end";
    EXPECT_TRUE(fs::exists(lock_of(socket)));
    ::close(next);
}

// What may stand at a socket's name or at its lock file's: this user's entry in another form
// (a link, whose target stays, a folder, a pipe, a socket nobody listens at) gives way to
// the next owner; a folder with something in it, another user's entry or a listener stays,
// and the error names it.
TEST(EndpointLockTest, AnEntryInAnotherFormGivesWayUnlessItIsAnothersOrHoldsSomething) {
    namespace fs = std::filesystem;
    const bool root = ::geteuid() == 0; // only root can give an entry to another user
    struct Case {
        const char* name;
        bool at_lock; // else at the socket's own name
        std::function<void(const fs::path& entry, const fs::path& folder)> make;
        int code; // 0: the name is taken
        bool others = false;
    };
    const auto link_to = [](const char* target) {
        return [target](const fs::path& entry, const fs::path& folder) {
            ASSERT_EQ(::symlink((folder / target).c_str(), entry.c_str()), 0);
        };
    };
    const auto folder_with = [](bool content) {
        return [content](const fs::path& entry, const fs::path&) {
            fs::create_directory(entry);
            if (content)
                std::ofstream(entry / "note") << "mine";
        };
    };
    const auto pipe = [](const fs::path& entry, const fs::path&) { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); };
    const auto dead_socket = [](const fs::path& entry, const fs::path&) {
        const int fd = bound_socket(entry);
        ASSERT_GE(fd, 0);
        ::close(fd);
    };
    // Listens until the test ends: another user's listener keeps its socket, and is named.
    std::vector<int> listeners;
    const auto listening_socket = [&listeners](const fs::path& entry, const fs::path&) {
        const int fd = bound_socket(entry);
        ASSERT_GE(fd, 0);
        listeners.push_back(fd);
        ASSERT_EQ(::listen(fd, 1), 0);
        ASSERT_EQ(::chmod(entry.c_str(), 0755), 0);
    };
    const auto others = [](std::function<void(const fs::path&, const fs::path&)> make) {
        return [make](const fs::path& entry, const fs::path& folder) {
            make(entry, folder);
            ASSERT_EQ(::lchown(entry.c_str(), 65534, 65534), 0); // nobody's
        };
    };
    const Case cases[] = {
        {"link to nowhere at the lock", true, link_to("nowhere"), 0},
        {"link to a file at the lock", true, link_to("keep"), 0},
        {"empty folder at the lock", true, folder_with(false), 0},
        {"pipe at the lock", true, pipe, 0},
        {"socket at the lock", true, dead_socket, 0},
        {"link to a file at the socket", false, link_to("keep"), 0},
        {"empty folder at the socket", false, folder_with(false), 0},
        {"folder with a file at the lock", true, folder_with(true), ENOTEMPTY},
        {"folder with a file at the socket", false, folder_with(true), ENOTEMPTY},
        {"another user's link at the lock", true, others(link_to("keep")), EPERM, true},
        {"another user's file at the lock", true, others([](const fs::path& e, const fs::path&) { std::ofstream(e) << ""; }), EPERM, true},
        {"another user's pipe at the socket", false, others(pipe), EPERM, true},
        {"another user's listening socket", false, others(listening_socket), EPERM, true},
        {"another user's socket nobody listens at", false, others(dead_socket), EPERM, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.others && !root)
            continue;
        test::ScratchFolder folder;
        test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path().string());
        const fs::path socket = *endpoint_path("name");
        const fs::path entry = c.at_lock ? lock_of(socket) : socket;
        std::ofstream(folder / "keep") << "kept";
        c.make(entry, folder.path());
        ASSERT_FALSE(HasFatalFailure());
        struct stat before {};
        ASSERT_EQ(::lstat(entry.c_str(), &before), 0);

        EndpointLock lock;
        OsError error;
        const int fd = lock.bind(socket, SOCK_CLOEXEC, &error);
        if (fd >= 0)
            ::close(fd);
        EXPECT_EQ(test::read_file(folder / "keep"), "kept") << "a link's target is never touched";
        if (c.code == 0) {
            EXPECT_GE(fd, 0) << error.message;
            struct stat st {};
            EXPECT_TRUE(::lstat(lock_of(socket).c_str(), &st) == 0 && S_ISREG(st.st_mode));
            EXPECT_TRUE(::lstat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode));
            lock.release();
            EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
            EXPECT_FALSE(fs::exists(fs::symlink_status(lock_of(socket))));
            continue;
        }
        EXPECT_LT(fd, 0);
        EXPECT_EQ(error.code, c.code) << error.message;
        EXPECT_EQ(lock.fault(), entry);
        EXPECT_NE(error.message.find(entry.string()), std::string::npos) << error.message;
        struct stat after {};
        EXPECT_TRUE(::lstat(entry.c_str(), &after) == 0 && after.st_ino == before.st_ino) << "the entry stays";
        if (!c.at_lock) {
            EXPECT_FALSE(fs::exists(lock_of(socket))) << "the lock file made for it goes";
        }
    }

    for (const int fd : listeners)
        ::close(fd);

    // A listener at the socket keeps its name, whatever stands at its lock's.
    test::ScratchFolder folder;
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path().string());
    const fs::path socket = *endpoint_path("name");
    const int listener = bound_socket(socket);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::symlink("nowhere", lock_of(socket).c_str()), 0);
    EndpointLock lock;
    OsError error;
    EXPECT_LT(lock.bind(socket, SOCK_CLOEXEC, &error), 0);
    EXPECT_EQ(error.code, EADDRINUSE) << error.message;
    EXPECT_TRUE(fs::is_symlink(lock_of(socket)));
    ::close(listener);
}

// Starts that meet the same entry in another form at once (a name taken between a look and
// a make): one of them holds the name, and every other finds it held.
TEST(EndpointLockTest, StartsThatMeetOneOddEntryAtOnceLeaveOneHolder) {
    namespace fs = std::filesystem;
    constexpr int kStarts = 8;
    test::ScratchFolder folder;
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path().string());
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path socket = *endpoint_path("race" + std::to_string(round));
        const fs::path lock = lock_of(socket);
        if (round % 3 == 0)
            ASSERT_EQ(::symlink("nowhere", lock.c_str()), 0);
        else if (round % 3 == 1)
            fs::create_directory(lock);
        else
            ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
        int go[2], said[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(said), 0);
        std::vector<pid_t> starts;
        // The starts end with the round, also one that ends early.
        struct Ended {
            std::vector<pid_t>& starts;
            ~Ended() {
                for (const pid_t pid : starts) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, nullptr, 0);
                }
            }
        } ended{starts};
        for (int i = 0; i < kStarts; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(go[1]);
                char c;
                (void)!::read(go[0], &c, 1); // all at once: when the write end closes
                EndpointLock mine;
                OsError error;
                const int fd = mine.bind(socket, SOCK_CLOEXEC, &error);
                const char result = fd >= 0 && ::listen(fd, 1) == 0 ? 'h' : error.code == EADDRINUSE ? 'u' : 'x';
                (void)!::write(said[1], &result, 1);
                // Said: a start that dies before its word ends the reading there.
                ::close(said[1]);
                if (result == 'h')
                    for (;;)
                        ::pause();
                ::_exit(0);
            }
            ASSERT_GT(pid, 0);
            starts.push_back(pid);
        }
        ::close(go[0]);
        ::close(said[1]);
        ::close(go[1]);
        std::string results;
        char c;
        while (results.size() < kStarts && ::read(said[0], &c, 1) == 1)
            results += c;
        ::close(said[0]);
        EXPECT_EQ(std::count(results.begin(), results.end(), 'h'), 1) << results;
        EXPECT_EQ(std::count(results.begin(), results.end(), 'u'), kStarts - 1) << results;
    }
}

} // namespace
