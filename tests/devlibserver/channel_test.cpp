#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <set>
#include <signal.h>
#include <sys/mman.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "blockserver/binding/binding.h"
#include "devlibserver/channel_client.h"
#include "devlibserver/channel_objects.h"
#include "devlibserver/channel_sweep.h"
#include "devlibserver/device_library.h"
#include "devlibserver/requests.h"
#include "devlibserver/server_channel.h"
#include "include/zb84_devlib.h"
#include "platform/ipc/shared_memory.h"
#include "tests/support/as_nobody.h"
#include "tests/support/build_paths.h"
#include "tests/support/kept_environment.h"
#include "tests/support/own_shm.h"
#include "tests/support/scratch.h"
#include "tests/support/spawn.h"
#include "tests/support/squatter.h"

using namespace zm::devlib;

namespace {

const auto* const world = ::testing::AddGlobalTestEnvironment(new zm::test::ScratchWorld("devlib"));

const std::filesystem::path kProgram = std::filesystem::path(zm::test::bin_dir()) / DEVLIB_PROGRAM;

// A process that is gone or a zombie no longer serves.
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool exists(pid_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

// Polls `done` for up to a minute: no assertion on speed, only that it happens.
template <class F> bool eventually(F done) {
    for (int i = 0; i < 6000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

std::string text_at(const std::uint8_t* data, int at) { return reinterpret_cast<const char*>(data + at); }

template <class T> T value_at(const std::uint8_t* data, int at) {
    T v;
    std::memcpy(&v, data + at, sizeof v);
    return v;
}

// What a client process tells of its connect through a pipe: the server it started (-1 for
// none, -2 where it could not try) and why it found none.
struct ConnectReport {
    std::int32_t server = -1;
    std::string error;
};

void tell_connect(int fd, std::int32_t server, const std::string& error) {
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(error.size(), 4096));
    (void)!write(fd, &server, sizeof server);
    (void)!write(fd, &length, sizeof length);
    (void)!write(fd, error.data(), static_cast<std::size_t>(length));
}

ConnectReport hear_connect(int fd) {
    ConnectReport heard;
    std::int32_t length = 0;
    if (read(fd, &heard.server, sizeof heard.server) != static_cast<ssize_t>(sizeof heard.server) ||
        read(fd, &length, sizeof length) != static_cast<ssize_t>(sizeof length) || length < 0 ||
        length > 4096) {
        return {-1, "the client process said nothing"};
    }
    heard.error.resize(static_cast<std::size_t>(length));
    if (length > 0 &&
        read(fd, heard.error.data(), heard.error.size()) != static_cast<ssize_t>(heard.error.size()))
        heard.error = "the client process's error was cut";
    return heard;
}

// A client as process 1 of a PID namespace of its own, so the server it starts is process 2
// there, as the server of every other such client is; all of them share this /dev/shm. Each
// byte on its input asks a request: 's' the data size, 'e' the end (and waits for its
// server's end). server() is -2 where this machine makes no PID namespace, -1 when the
// client found no server, and error() says why.
class NamespacedClient {
public:
    NamespacedClient() {
        int to[2], from[2];
        if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(to[1]);
            close(from[0]);
            if (unshare(CLONE_NEWPID) != 0) {
                tell_connect(from[1], -2, "no new PID namespace");
                _exit(0);
            }
            if (fork() == 0) {
                // A generous start: what is waited for is the server, not a time.
                std::string error;
                auto client = ChannelClient::connect(kProgram, 60000, &error);
                tell_connect(from[1], client ? client->started_server() : -1, error);
                for (char c = 0; read(to[0], &c, 1) == 1;) {
                    std::int32_t result = DEVLIB_NO_ANSWER;
                    if (client) result = client->request(c == 'e' ? DEVLIB_REQ_SHUTDOWN : DEVLIB_REQ_DATA_SIZE);
                    if (client && c == 'e') client->await_server_end(5000);
                    (void)!write(from[1], &result, sizeof result);
                }
                _exit(0);
            }
            wait(nullptr);
            _exit(0);
        }
        close(to[0]);
        close(from[1]);
        to_ = to[1];
        from_ = from[0];
        heard_ = hear_connect(from_);
    }
    ~NamespacedClient() {
        close(to_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        close(from_);
    }
    std::int32_t server() const { return heard_.server; }
    const std::string& error() const { return heard_.error; }
    std::int32_t ask(char request) {
        std::int32_t result = -100;
        if (write(to_, &request, 1) != 1 || read(from_, &result, sizeof result) != static_cast<ssize_t>(sizeof result))
            return -100;
        return result;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    ConnectReport heard_;
};

using zm::test::PlacedSquatter;
using zm::test::Squatter;
using zm::test::squatter_name;

// The four names of a base, in the order the server makes them.
std::vector<std::string> channel_names(const std::string& base) {
    return {request_name(base), ack_name(base), access_name(base), memory_name(base)};
}

// The names under `base` (also those aside from it) that stand in /dev/shm, but for `except`,
// each once: while other processes make and remove names there, a look through the folder
// may list a name twice.
std::vector<std::string> standing(const std::string& base, const std::string& except) {
    const std::string prefix = zm::platform::ipc_object_name(base).substr(1);
    const std::string other = zm::platform::ipc_object_name(except).substr(1);
    std::set<std::string> found;
    if (DIR* dir = opendir("/dev/shm")) {
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            const bool under = name.rfind(prefix + ".", 0) == 0 || name.rfind(prefix + "~", 0) == 0;
            if (under && name != other) found.insert(name);
        }
        closedir(dir);
    }
    return {found.begin(), found.end()};
}

// A name that another makes at the very moment the server makes it, after nothing stood
// there: armed with the name, the next naming of it is preceded by this process's own
// object, which it holds, as a living server of another PID namespace holds its names.
std::mutex taken_mutex;
std::string take_first, take_first_text;
std::optional<zm::platform::SharedMemory> taken_object;

void take_when_made(const std::string& name) {
    std::lock_guard<std::mutex> lock(taken_mutex);
    // An empty name disarms.
    take_first = name.empty() ? std::string() : zm::platform::ipc_object_name(name);
    take_first_text = name;
}

// Another user who watches /dev/shm and wins every race: while armed, the moment the server
// has made a name under the process number's base (its own or one aside), the other names
// of that name's base that do not stand yet are made as another user's objects (open to all,
// as a squatter makes them), that user's from their first moment.
struct Companions {
    std::string prefix; // the names of the bases of the number
    bool armed = false;
    std::vector<std::string> made; // the paths made
    bool refused = false;          // not root: nobody else's object could be made
} companions;

void take_companions(std::uint32_t number) {
    std::lock_guard<std::mutex> lock(taken_mutex);
    companions = Companions{zm::platform::ipc_object_name(channel_base(number)), true, {}, false};
}

// Disarms and answers what was made.
Companions stop_taking_companions() {
    std::lock_guard<std::mutex> lock(taken_mutex);
    Companions made = companions;
    companions = Companions{};
    return made;
}

void take_companions_of(const std::string& made) {
    std::string base;
    {
        std::lock_guard<std::mutex> lock(taken_mutex);
        const std::size_t dot = made.rfind('.');
        if (!companions.armed || made.rfind(companions.prefix, 0) != 0 || dot == std::string::npos) return;
        base = made.substr(0, dot);
    }
    for (const std::string& name : channel_names(base)) {
        const std::string path = "/dev/shm" + name;
        int fd = -1;
        {
            zm::test::AsNobody nobody;
            fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        }
        if (fd < 0) continue;
        const bool nobodys = zm::test::AsNobody::made_as_nobody(fd);
        ::close(fd);
        std::lock_guard<std::mutex> lock(taken_mutex);
        companions.made.push_back(path);
        if (!nobodys) companions.refused = true;
    }
}

} // namespace

// An object gets its name last, once it is held and sized: the name's making is its link
// into /dev/shm.
extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    using Real = int (*)(int, const char*, int, const char*, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "linkat"));
    const std::string_view shm = "/dev/shm";
    const std::string name = std::string_view(to).substr(0, shm.size()) == shm ? to + shm.size() : "";
    std::string text;
    {
        std::lock_guard<std::mutex> lock(taken_mutex);
        if (!take_first.empty() && take_first == name) {
            text = take_first_text;
            take_first.clear();
        }
    }
    if (!text.empty()) {
        taken_object = zm::platform::SharedMemory::make_owned(text, 64);
        if (taken_object)
            std::memcpy(taken_object->data(), "taken first", 12);
    }
    const int made = real(from_dir, from, to_dir, to, flags);
    if (made == 0 && !name.empty())
        take_companions_of(name);
    return made;
}

namespace {

const zm::test::ScratchWorld& scratch() { return *static_cast<const zm::test::ScratchWorld*>(world); }

} // namespace

// The whole catalogue through the channel: every item of every type of ZB84N03 answers what
// the library's exports answer when called directly.
TEST(Channel, StartedServerAnswersAsTheLibraryItself) {
    std::string error;
    auto client = ChannelClient::connect(kProgram, 10000, &error);
    ASSERT_TRUE(client) << error;
    EXPECT_EQ(client->data_size(), DEVLIB_DATA_SIZE);
    EXPECT_GT(client->started_server(), 0);
    EXPECT_EQ(client->request(DEVLIB_REQ_SELECT_VERSION, 33), 0);
    EXPECT_EQ(client->request(DEVLIB_REQ_SET_LANGUAGE, 1), 1);

    auto direct = zm::blockserver::LoadedServer::open(std::filesystem::path(zm::test::bin_dir()) / "ZB84N03.so");
    ASSERT_TRUE(direct);
    const zm::blockserver::Binding& api = direct->entries();
    ASSERT_EQ(api.set_language(1), 0);
    std::uint8_t* data = client->data();
    int types = 0, items = 0;
    for (devlib_block_type type = 1; type < 256; ++type) {
        if (api.set_function(type) != 0) continue;
        ++types;
        client->request(DEVLIB_REQ_DELETE_BLOCKS);
        std::memcpy(data + DEVLIB_ADD_BLOCK_TYPE_OFFSET, &type, sizeof type);
        ASSERT_EQ(client->request(DEVLIB_REQ_ADD_BLOCK, 1), 1);
        const std::int32_t count = client->request(DEVLIB_REQ_TREE_START);
        std::vector<std::int32_t> keys;
        while (client->request(DEVLIB_REQ_TREE_NEXT) == 0) keys.push_back(value_at<std::int32_t>(data, DEVLIB_TREE_KEY));
        ASSERT_EQ(static_cast<std::int32_t>(keys.size()), count) << "type " << type;
        for (const std::int32_t key : keys) {
            const int index = key & 0xFF;
            const int code = (key >> 8) & 0x1F;
            if (code == 12) continue; // tree nodes are the server's own
            const int vk = code; // value kinds 1-5 have the kind codes 1-5
            SCOPED_TRACE("type " + std::to_string(type) + " kind " + std::to_string(vk) + " index " + std::to_string(index));
            ASSERT_EQ(client->request(DEVLIB_REQ_SELECT_ITEM, key), 0);
            ASSERT_EQ(client->request(DEVLIB_REQ_READ_ITEM), 0);
            char s[ZB84_TEXT_BUFFER] = {}, l[ZB84_TEXT_BUFFER] = {};
            if (vk == 5) {
                char value[256] = {};
                ASSERT_EQ(api.get_value(vk, index, value, s, l), 0);
                std::string padded = std::string(value) + std::string(16, ' ');
                EXPECT_EQ(text_at(data, DEVLIB_VALUE_TEXT), padded.substr(0, 16));
            } else if (vk == 1 || vk == 3) {
                std::int16_t value = 0;
                ASSERT_EQ(api.get_value(vk, index, &value, s, l), 0);
                EXPECT_EQ(value_at<std::int16_t>(data, DEVLIB_VALUE), value);
            } else {
                float value = 0;
                ASSERT_EQ(api.get_value(vk, index, &value, s, l), 0);
                EXPECT_EQ(value_at<float>(data, DEVLIB_VALUE), value);
            }
            ASSERT_EQ(client->request(DEVLIB_REQ_ITEM_NAMES), 0);
            ASSERT_EQ(api.get_value_text(vk, index, s, l), 0);
            EXPECT_EQ(text_at(data, 0), s);
            EXPECT_EQ(text_at(data, DEVLIB_LONG_TEXT), l);
            if (vk == 1 || vk == 3) {
                std::vector<std::int16_t> choices;
                std::int16_t v = 0;
                if (api.get_value_first(vk, index, &v, s, l) == 0) {
                    do choices.push_back(v);
                    while (api.get_value_next(&v, s, l) == 0);
                }
                std::vector<std::int16_t> served;
                if (client->request(DEVLIB_REQ_FIRST_CHOICE) == 0) {
                    do served.push_back(value_at<std::int16_t>(data, DEVLIB_CHOICE_VALUE));
                    while (client->request(DEVLIB_REQ_NEXT_CHOICE) == 1);
                }
                if (!(type == 98 || type == 104 || type == 171 || type == 172) || !choices.empty()) {
                    EXPECT_EQ(served, choices);
                }
            }
            ++items;
        }
        // The title: the type's long name.
        ASSERT_EQ(client->request(DEVLIB_REQ_BLOCK_TITLE), type);
        char s[ZB84_TEXT_BUFFER] = {}, l[ZB84_TEXT_BUFFER] = {};
        api.set_function(type);
        api.get_function_text(s, l);
        EXPECT_EQ(text_at(data, DEVLIB_LONG_TEXT), l);
    }
    EXPECT_GT(types, 50);
    EXPECT_GT(items, types);

    const pid_t server = client->started_server();
    EXPECT_EQ(client->request(DEVLIB_REQ_SHUTDOWN), 0);
    // The server that ended is reaped: it leaves no zombie behind.
    EXPECT_TRUE(eventually([&] { return !exists(server); }));
    EXPECT_EQ(client->request(DEVLIB_REQ_DATA_SIZE), DEVLIB_NO_ANSWER);
    EXPECT_EQ(client->last_failure(), ClientFailure::server_gone);
}

// A server that died fails the next request at once with a clear reason.
TEST(Channel, KilledServerFailsTheNextRequest) {
    std::string error;
    auto client = ChannelClient::connect(kProgram, 10000, &error);
    ASSERT_TRUE(client) << error;
    client->set_ack_timeout(-1); // even without limit, a dead server is no wait
    const pid_t server = client->started_server();
    ASSERT_EQ(kill(server, SIGKILL), 0);
    ASSERT_TRUE(eventually([&] { return !running(server); }));
    EXPECT_EQ(client->request(DEVLIB_REQ_DATA_SIZE), DEVLIB_NO_ANSWER);
    EXPECT_EQ(client->last_failure(), ClientFailure::server_gone);
    EXPECT_TRUE(eventually([&] { return !exists(server); }));
}

// -3 names the client's process: the server ends when that process is gone, without
// request -1. The server never had the client's output: a reader of it sees its end as
// soon as the client has ended, while the server may still be on its way out.
TEST(Channel, ServerEndsWhenItsClientIsKilledAndNeverHeldItsOutput) {
    // The server, orphaned by its client, comes to this process, which can then wait for it.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int pipe_fd[2], output[2];
    ASSERT_EQ(pipe2(pipe_fd, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(output[1], 1);
        dup2(output[1], 2);
        std::string error;
        auto client = ChannelClient::connect(kProgram, 60000, &error);
        tell_connect(pipe_fd[1], client ? client->started_server() : -1, error);
        pause();
        _exit(0);
    }
    close(pipe_fd[1]);
    close(output[1]);
    const ConnectReport heard = hear_connect(pipe_fd[0]);
    const std::int32_t server = heard.server;
    close(pipe_fd[0]);
    ASSERT_GT(server, 0) << heard.error;
    EXPECT_TRUE(running(server));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    pollfd end{output[0], POLLIN, 0};
    EXPECT_EQ(poll(&end, 1, 0), 1);
    EXPECT_NE(end.revents & POLLHUP, 0) << "the server holds the client's output";
    close(output[0]);

    // It ends by itself, removing its channel: waited for as an event, with a generous limit.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, server, 0));
    if (ended >= 0) {
        pollfd p{ended, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 30000), 1) << "the server outlived its client";
        close(ended);
    }
    int status = -1;
    EXPECT_EQ(waitpid(server, &status, 0), server);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(ChannelClient::open(static_cast<std::uint32_t>(server)));
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// After a time-out the client neither writes into a request the server still works on nor
// takes its late acknowledgement for a later request.
// Two clients in two PID namespaces whose servers got the same number: each talks to the
// server it started, and one's end leaves the other's server serving.
TEST(Channel, ClientsOfTwoPidNamespacesKeepToTheServersTheyStarted) {
    NamespacedClient first;
    if (first.server() == -2) GTEST_SKIP() << "this machine makes no new PID namespace (needs CAP_SYS_ADMIN)";
    ASSERT_GT(first.server(), 0) << first.error();
    NamespacedClient second;
    ASSERT_EQ(second.server(), first.server()) << "the case needs servers of one number; " << second.error();
    EXPECT_EQ(second.ask('s'), DEVLIB_DATA_SIZE);
    EXPECT_EQ(second.ask('e'), 0);
    EXPECT_EQ(first.ask('s'), DEVLIB_DATA_SIZE) << "the second client's end ended the first one's server";
    EXPECT_EQ(first.ask('e'), 0);
}

// A server in this process whose request 500 waits until it is released, then fills the
// data area with 'L' and answers 111; every other request answers the first byte of its data.
// Released as it goes, however the test ended, so its worker ends.
class HeldRequest {
public:
    explicit HeldRequest(std::uint32_t number)
        : channel_(ServerChannel::start(
              number, [this](std::int32_t code, std::int32_t, std::uint8_t* data) -> std::int32_t {
                  if (code != 500)
                      return data[0];
                  std::unique_lock<std::mutex> lock(mutex_);
                  entered_ = true;
                  cv_.notify_all();
                  cv_.wait(lock, [this] { return released_; });
                  std::memset(data, 'L', 16);
                  return 111;
              })) {}
    ~HeldRequest() {
        release();
        channel_.reset();
    }
    ServerChannel* channel() const { return channel_.get(); }
    // Waits for request 500, a minute at most.
    bool entered() {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(60), [this] { return entered_; });
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool entered_ = false, released_ = false;
    std::unique_ptr<ServerChannel> channel_;
};

TEST(Channel, NoStaleAnswerAfterATimeOut) {
    HeldRequest held(0x7E57u);
    ServerChannel* channel = held.channel();
    ASSERT_TRUE(channel);
    std::string error;
    auto client = ChannelClient::open(0x7E57u, &error);
    ASSERT_TRUE(client) << error;
    client->set_ack_timeout(100);
    EXPECT_EQ(client->request(500), DEVLIB_NO_ANSWER);
    EXPECT_EQ(client->last_failure(), ClientFailure::timed_out);
    EXPECT_EQ(client->request(501), DEVLIB_NO_ANSWER);
    EXPECT_EQ(client->last_failure(), ClientFailure::busy);
    held.release();
    client->set_ack_timeout(ChannelClient::kAckTimeoutMs);
    // The late answer of 500 lands in neither 501's request nor its answer.
    client->data()[0] = 'N';
    EXPECT_EQ(client->request(501), 'N');
    EXPECT_EQ(client->last_failure(), ClientFailure::none);
    EXPECT_EQ(client->data()[0], 'N');
    EXPECT_EQ(client->request(DEVLIB_REQ_SHUTDOWN), 0);
    EXPECT_TRUE(channel->wait_finished(10000));
}

TEST(Channel, ControlCodesAndUnknownRequests) {
    RequestServer requests(zm::test::bin_dir());
    auto channel = ServerChannel::start(0x7E58u, [&](std::int32_t code, std::int32_t argument, std::uint8_t* data) {
        return requests.dispatch(code, argument, data);
    });
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->base(), "CServerApp::DevLib.00007E58");
    EXPECT_EQ(channel_base(1234), "CServerApp::DevLib.000004D2");
    EXPECT_EQ(channel_base(0), "CServerApp::DevLib.00000000");
    std::string why;
    auto client = ChannelClient::open(0x7E58u, &why);
    ASSERT_TRUE(client) << why;
    std::memset(client->data(), 0x33, 64);
    EXPECT_EQ(client->request(DEVLIB_REQ_DATA_SIZE), DEVLIB_DATA_SIZE);
    EXPECT_EQ(client->request(999), -1);
    EXPECT_EQ(client->data()[0], 0x33);
    // A second server of the same base is refused while the first serves.
    std::string error;
    EXPECT_FALSE(ServerChannel::start(0x7E58u, {}, &error));
    EXPECT_NE(error.find("served by process"), std::string::npos);
    EXPECT_EQ(client->request(DEVLIB_REQ_DATA_SIZE), DEVLIB_DATA_SIZE);
}

// A second server started by hand refuses to start while the first serves.
TEST(Channel, SecondDebugServerRefuses) {
    auto first = zm::test::spawn_reading({kProgram.string(), "/debug"}, true);
    ASSERT_GT(first.pid, 0);
    std::unique_ptr<ChannelClient> client;
    std::string why;
    ASSERT_TRUE(eventually([&] { return (client = ChannelClient::open(0, &why)) != nullptr; })) << why;
    auto second = zm::test::spawn_reading({kProgram.string(), "/debug"}, true);
    const bool refused = eventually([&] { return !running(second.pid); });
    if (!refused) kill(second.pid, SIGKILL);
    std::string output;
    EXPECT_EQ(zm::test::finish(second, &output), refused ? 1 : -1);
    EXPECT_NE(output.find("served by process"), std::string::npos) << output;
    EXPECT_EQ(client->request(DEVLIB_REQ_DATA_SIZE), DEVLIB_DATA_SIZE);
    // A client finds the server started by hand before it would start one.
    std::string error;
    auto found = ChannelClient::connect(kProgram, 10000, &error);
    ASSERT_TRUE(found) << error;
    EXPECT_EQ(found->started_server(), -1);
    EXPECT_LT(found->ack_timeout(), 0);
    EXPECT_EQ(client->request(DEVLIB_REQ_SHUTDOWN), 0);
    EXPECT_EQ(zm::test::finish(first, &output), 0);
}

// A start by hand that finds another living server's object under one of the names after
// the request event makes that object aside, serves, and at its end removes only what it
// made: the other's stays as it stood. Where the request event's own name is held, it
// refuses and leaves nothing.
TEST(Channel, AnotherServersObjectUnderANameStaysAsItStood) {
    const std::string base = channel_base(0x7E5Bu);
    for (const std::string& name : {access_name(base), request_name(base)}) {
        SCOPED_TRACE(name);
        auto other = zm::platform::SharedMemory::make_owned(name, sizeof(ChannelAccess));
        ASSERT_TRUE(other);
        std::memcpy(other->data(), "the other's", 12);
        std::string error;
        auto channel = ServerChannel::start(0x7E5Bu, {}, &error);
        if (name == request_name(base)) {
            EXPECT_FALSE(channel);
            EXPECT_NE(error.find(base), std::string::npos) << error;
        } else {
            ASSERT_TRUE(channel) << error;
            auto client = ChannelClient::open(0x7E5Bu, &error);
            ASSERT_TRUE(client) << error;
            EXPECT_EQ(client->request(DEVLIB_REQ_DATA_SIZE), DEVLIB_DATA_SIZE);
            client.reset();
            channel.reset();
        }
        EXPECT_STREQ(static_cast<const char*>(other->data()), "the other's");
        EXPECT_EQ(standing(base, name), std::vector<std::string>{}) << "the start left its own";
        EXPECT_TRUE(other->unlink_own(name)) << "the start removed the other server's object";
    }
}

// Two servers started by hand at the same instant: one serves, the other refuses, and the
// one that serves stays reachable.
TEST(Channel, DebugServersStartedTogetherLeaveOneReachable) {
    for (int round = 0; round < 10; ++round) {
        zm::test::Child servers[2] = {zm::test::spawn_reading({kProgram.string(), "/debug"}, true),
                                      zm::test::spawn_reading({kProgram.string(), "/debug"}, true)};
        ASSERT_TRUE(eventually([&] { return !running(servers[0].pid) || !running(servers[1].pid); }));
        zm::test::Child& loser = running(servers[0].pid) ? servers[1] : servers[0];
        zm::test::Child& winner = running(servers[0].pid) ? servers[0] : servers[1];
        std::string said;
        EXPECT_EQ(zm::test::finish(loser, &said), 1) << said;
        std::unique_ptr<ChannelClient> client;
        std::string why;
        const bool reached = eventually([&] { return (client = ChannelClient::open(0, &why)) != nullptr; });
        EXPECT_TRUE(reached) << "round " << round << ": the running server cannot be reached: " << why;
        if (reached) {
            EXPECT_EQ(client->request(DEVLIB_REQ_SHUTDOWN), 0);
        } else {
            kill(winner.pid, SIGKILL);
        }
        zm::test::finish(winner);
        if (!reached) break;
    }
}

// The objects are the user's own and private to the user; a client refuses any other.
TEST(Channel, ObjectsArePrivateToTheUser) {
    auto channel = ServerChannel::start(0x7E59u, {});
    ASSERT_TRUE(channel);
    const std::string base = channel_base(0x7E59u);
    for (const auto& name : {request_name(base), ack_name(base), access_name(base), memory_name(base)}) {
        const int fd = shm_open(zm::platform::ipc_object_name(name).c_str(), O_RDONLY, 0);
        ASSERT_GE(fd, 0) << name;
        struct stat st {};
        ASSERT_EQ(fstat(fd, &st), 0);
        EXPECT_EQ(st.st_uid, geteuid()) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        if (name == memory_name(base)) {
            EXPECT_GE(st.st_size, DEVLIB_BLOCK_SIZE);
            EXPECT_EQ(fchmod(fd, 0644), 0);
        }
        close(fd);
    }
    std::string error;
    EXPECT_FALSE(ChannelClient::open(0x7E59u, &error));
    EXPECT_NE(error.find("not a private object"), std::string::npos) << error;
}

TEST(Channel, MissingProgramIsNoServer) {
    std::string error;
    EXPECT_FALSE(ChannelClient::connect("/nonexistent/" DEVLIB_PROGRAM, 1000, &error));
    EXPECT_NE(error.find(DEVLIB_PROGRAM), std::string::npos) << error;
    EXPECT_FALSE(ChannelClient::open(0x7E5Au, &error));
}

// The looks of the server and its client at names they did not make (the sweep of what
// dead servers left, the look for a living server, the client's look for its server)
// open nothing but a plain object of this user: another user's object open to all, a
// FIFO, a link and a folder are not even opened, and stay. Shown on a name of its own,
// which no other program's sweep looks at.
TEST(Channel, LooksAtNamesOpenOnlyPlainObjectsOfThisUser) {
    for (const Squatter kind : {Squatter::another_users_object, Squatter::fifo, Squatter::link, Squatter::folder}) {
        const std::string name = "probe." + std::to_string(static_cast<int>(kind));
        SCOPED_TRACE(name);
        PlacedSquatter squatter(kind, name, scratch().folder(), true);
        if (!squatter.skip.empty()) {
            std::printf("not tried with %s: %s\n", name.c_str(), squatter.skip.c_str());
            continue;
        }
        EXPECT_FALSE(zm::platform::remove_unowned(zm::platform::ipc_object_name(name).substr(1)));
        EXPECT_FALSE(zm::platform::SharedMemory::open_existing(name, 1));
        EXPECT_FALSE(zm::platform::SharedMemory::take_owned(name, 64));
        EXPECT_EQ(squatter.changes(), "");
    }
    // A plain object of this user is looked at, and goes when nobody holds it.
    {
        auto made = zm::platform::SharedMemory::make_owned("probe.plain", 64);
        ASSERT_TRUE(made);
        EXPECT_TRUE(zm::platform::SharedMemory::open_existing("probe.plain", 64));
        EXPECT_FALSE(zm::platform::remove_unowned(zm::platform::ipc_object_name("probe.plain").substr(1)));
    }
    EXPECT_TRUE(zm::platform::remove_unowned(zm::platform::ipc_object_name("probe.plain").substr(1)));
}

// Under one of the four names of the base of a server that its client started stands
// something that is not the server's own. Under the request event's name: the server serves
// beside it, on the base with its start's number after it; under another: that object alone
// goes aside. Its client finds it either way, and what stood there stays as it stood. In this process and as the real program, started by its client as process 2
// of a PID namespace of its own. (Whether a look opens it is shown above: here another
// program of this user may look at these names meanwhile.)
class NameNotTheServersOwn : public ::testing::TestWithParam<Squatter> {};

TEST_P(NameNotTheServersOwn, SendsTheServerAsideAndStaysAsItStood) {
    const std::uint64_t token = 0x5EED0000CAFE0001ull;
    bool namespaces = true;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint32_t number = 0x7E60u + static_cast<std::uint32_t>(i);
        const std::string base = channel_base(number);
        const std::string name = channel_names(base)[i];
        SCOPED_TRACE(name);
        {
            PlacedSquatter squatter(GetParam(), name, scratch().folder());
            if (!squatter.skip.empty()) GTEST_SKIP() << squatter.skip;
            std::string error;
            auto channel = ServerChannel::start(number, {}, &error, token);
            ASSERT_TRUE(channel) << error;
            EXPECT_EQ(channel->base(), i == 0 ? channel_base(number, token) : base);
            auto client = ChannelClient::open(number, &error, token);
            ASSERT_TRUE(client) << error;
            EXPECT_EQ(client->request(DEVLIB_REQ_DATA_SIZE), DEVLIB_DATA_SIZE);
            EXPECT_EQ(client->request(DEVLIB_REQ_SHUTDOWN), 0);
            EXPECT_TRUE(channel->wait_finished(10000));
            client.reset();
            channel.reset();
            EXPECT_EQ(squatter.changes(), "");
            EXPECT_EQ(standing(base, name), std::vector<std::string>{}) << "the server's names stayed";
        }
        if (!namespaces) continue;
        const std::string name_2 = channel_names(channel_base(2))[i];
        PlacedSquatter squatter(GetParam(), name_2, scratch().folder());
        NamespacedClient client;
        if (client.server() == -2) {
            namespaces = false;
            continue;
        }
        EXPECT_GT(client.server(), 0) << "no server beside " << name_2 << ": " << client.error();
        EXPECT_EQ(client.ask('s'), DEVLIB_DATA_SIZE);
        EXPECT_EQ(client.ask('e'), 0);
        EXPECT_EQ(squatter.changes(), "");
    }
    if (!namespaces) GTEST_SKIP() << "the real program was not tried: this machine makes no new PID namespace";
}

INSTANTIATE_TEST_SUITE_P(Channel, NameNotTheServersOwn,
                         ::testing::Values(Squatter::another_users_object, Squatter::link, Squatter::folder,
                                           Squatter::held_leftover),
                         squatter_name);

// A name that another makes while the server makes its objects, after the server found
// it free: the server (for the request event) or the object (for the others) goes aside
// then too, and the other's object stays.
TEST(Channel, ANameTakenWhileTheServerMakesItsObjectsSendsItAside) {
    const std::uint64_t token = 0x5EED0000CAFE0002ull;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint32_t number = 0x7E70u + static_cast<std::uint32_t>(i);
        const std::string base = channel_base(number);
        const std::string name = channel_names(base)[i];
        SCOPED_TRACE(name);
        take_when_made(name);
        std::string error;
        auto channel = ServerChannel::start(number, {}, &error, token);
        take_when_made("");
        // The other's object goes with this round, whatever happened.
        const std::unique_ptr<void, std::function<void(void*)>> remove_taken(&taken_object, [&name](void*) {
            if (taken_object) taken_object->unlink_own(name);
            taken_object.reset();
        });
        ASSERT_TRUE(taken_object) << "nobody took the name";
        ASSERT_TRUE(channel) << error;
        EXPECT_EQ(channel->base(), i == 0 ? channel_base(number, token) : base);
        auto client = ChannelClient::open(number, &error, token);
        ASSERT_TRUE(client) << error;
        EXPECT_EQ(client->request(DEVLIB_REQ_DATA_SIZE), DEVLIB_DATA_SIZE);
        EXPECT_STREQ(static_cast<const char*>(taken_object->data()), "taken first");
        EXPECT_TRUE(zm::platform::SharedMemory::open_existing(name, 64)) << "the other's object went";
        client.reset();
        channel.reset();
        EXPECT_EQ(standing(base, name), std::vector<std::string>{});
    }
}

// A program started by hand has one place for its names, the one its clients look at: what
// is not the user's own there makes it refuse to start, saying what stands there and whose it
// is, and leaves it as it stood. The device-library server started with "/debug" and the
// device simulator.
TEST(Channel, ProgramsStartedByHandRefuseWhatIsNotTheUsersOwnByName) {
    const std::string simulator = std::string(zm::test::bin_dir()) + "/zm84sim";
    const struct {
        std::vector<std::string> argv;
        std::string name;
    } cases[] = {
        {{kProgram.string(), "/debug"}, request_name(channel_base(0))},
        {{simulator, "--device", "61:33", "--idle-timeout", "0"}, "Event::SimComRequest.Adr61"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv[0]);
        PlacedSquatter squatter(Squatter::another_users_object, c.name, scratch().folder());
        if (!squatter.skip.empty()) GTEST_SKIP() << squatter.skip;
        zm::test::Child program = zm::test::spawn_reading(c.argv, true);
        ASSERT_GT(program.pid, 0);
        const bool refused = eventually([&] { return !running(program.pid); });
        if (!refused) kill(program.pid, SIGKILL);
        std::string said;
        EXPECT_EQ(zm::test::finish(program, &said), refused ? 1 : -1) << said;
        EXPECT_NE(said.find(zm::platform::ipc_object_name(c.name)), std::string::npos) << said;
        EXPECT_NE(said.find("an object of another user (owner uid 65534) stands there"), std::string::npos) << said;
        EXPECT_EQ(squatter.changes(), "");
    }
}

// Another user who watches /dev/shm and wins every race: the moment the server has made
// a name, that user makes the names of its base that do not stand yet. The server keeps the
// base of its process number, whose request event it made first; each of the other three
// goes aside under a name nobody knew before it was made. Its client finds them, and what
// the other made stays as it stood.
TEST(Channel, AnotherUserWhoTakesABasesNamesAsTheyAppearStopsNoStart) {
    const std::uint64_t token = 0x5EED0000CAFE0003ull;
    const std::uint32_t number = 0x7E80u;
    take_companions(number);
    std::string error;
    auto channel = ServerChannel::start(number, {}, &error, token);
    const Companions taken = stop_taking_companions();
    const std::unique_ptr<const Companions, std::function<void(const Companions*)>> remove_taken(
        &taken, [](const Companions* made) {
            for (const std::string& path : made->made) ::unlink(path.c_str());
        });
    if (taken.refused) GTEST_SKIP() << "only root can make an object of another user here";
    // The three names of the base, then three of each base aside.
    EXPECT_EQ(taken.made.size(), 12u);
    ASSERT_TRUE(channel) << error;
    EXPECT_EQ(channel->base(), channel_base(number));
    auto client = ChannelClient::open(number, &error, token);
    ASSERT_TRUE(client) << error;
    EXPECT_EQ(client->request(DEVLIB_REQ_DATA_SIZE), DEVLIB_DATA_SIZE);
    EXPECT_EQ(client->server_pid(), getpid());
    EXPECT_EQ(client->request(DEVLIB_REQ_SHUTDOWN), 0);
    EXPECT_TRUE(channel->wait_finished(10000));
    client.reset();
    channel.reset();
    std::vector<std::string> others;
    for (const std::string& path : taken.made) {
        struct stat st {};
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_uid, 65534u) << path;
        EXPECT_EQ(st.st_size, 0) << path;
        others.push_back(path.substr(std::strlen("/dev/shm/")));
    }
    std::vector<std::string> left = standing(channel_base(number), "");
    std::sort(left.begin(), left.end());
    std::sort(others.begin(), others.end());
    EXPECT_EQ(left, others) << "the server's names stayed, or the other's went";
}

// What a sweep removes: the objects under the names of this namespace's channels that their
// maker holds no more. Another namespace's object is left even so (a start of that namespace
// may be making it, or that namespace's next start sweeps it), and so is this user's object
// under a name that no channel makes, or one its server still holds. In a /dev/shm of the
// test's own where it can have one: a program of an older build beside it may sweep every
// namespace of the user.
TEST(Channel, ASweepTakesOnlyWhatDeadServersOfItsOwnNamespaceLeft) {
    zm::test::KeptEnvironment kept_environment;
    const zm::test::OwnSharedMemory own(1 << 20);
    if (!own.made())
        std::printf("in the system's /dev/shm: %s\n", own.why().c_str());
    const char* given = std::getenv("ZM84_IPC_NAMESPACE");
    const std::string here = given != nullptr ? given : "";
    const std::string elsewhere = here + ".elsewhere";
    const std::string base = channel_base(0x7E90u);
    const std::string started = channel_base(0x7E90u, 0x5EED0000CAFE0004ull);
    const struct {
        std::string space;
        std::string text;
        bool held;
        bool goes;
    } cases[] = {
        {here, request_name(base), false, true},
        {here, memory_name(aside_base(base, 0x1234ABCDu)), false, true},
        {here, ack_name(started), false, true},
        {here, access_name(started + ".0BADF00D"), false, true},
        {here, access_name(base), true, false},
        {elsewhere, request_name(base), false, false},
        {elsewhere, ack_name(aside_base(base, 0x1234ABCDu)), false, false},
        // No channel makes these: the request event never goes aside, the number has eight
        // digits, the suffix is one of four.
        {here, request_name(aside_base(base, 0x1234ABCDu)), false, false},
        {here, request_name("CServerApp::DevLib.7E90"), false, false},
        {here, base + ".Requests", false, false},
        {here, "Other." + request_name(base), false, false},
    };
    std::vector<std::string> names;
    std::vector<zm::platform::SharedMemory> holders;
    for (const auto& c : cases) {
        setenv("ZM84_IPC_NAMESPACE", c.space.c_str(), 1);
        names.push_back(zm::platform::ipc_object_name(c.text));
        if (c.held) {
            auto made = zm::platform::SharedMemory::make_owned(c.text, 64);
            ASSERT_TRUE(made) << c.text;
            holders.push_back(std::move(*made));
        } else {
            // Left by a maker that holds it no more.
            const int fd = shm_open(names.back().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0) << names.back();
            close(fd);
        }
    }
    setenv("ZM84_IPC_NAMESPACE", here.c_str(), 1);
    const int removed = sweep_dead_channels();
    int going = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        struct stat st {};
        const bool stands = lstat(("/dev/shm" + names[i]).c_str(), &st) == 0;
        EXPECT_NE(stands, cases[i].goes) << names[i] << (cases[i].goes ? " stayed" : " went");
        going += cases[i].goes ? 1 : 0;
        shm_unlink(names[i].c_str());
    }
    EXPECT_EQ(removed, going);
}

// Two clients of a server started by hand, each in a process of its own, ask at the same
// time: each gets the answer to its own request, with its own data, never the other's.
TEST(Channel, TwoClientsOfADebugServerGetTheirOwnAnswers) {
    zm::test::Child server = zm::test::spawn_reading({kProgram.string(), "/debug"}, true);
    ASSERT_GT(server.pid, 0);
    const std::string said = zm::test::read_until(server, "serving");
    ASSERT_NE(said.find("serving"), std::string::npos) << said;
    constexpr int kRounds = 400;
    int go[2];
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    struct Asker {
        pid_t pid = -1;
        int told = -1;
    } askers[2];
    for (int a = 0; a < 2; ++a) {
        int told[2];
        ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
        askers[a].pid = fork();
        ASSERT_GE(askers[a].pid, 0);
        if (askers[a].pid == 0) {
            close(go[1]);
            std::string error;
            auto client = ChannelClient::open(0, &error);
            std::string wrong;
            char start = 0;
            if (!client)
                wrong = "no client: " + error;
            if (client && read(go[0], &start, 1) != 0)
                wrong = "not started together";
            for (int round = 0; wrong.empty() && round < kRounds; ++round) {
                // Each request's answer tells a request of the other kind, and the text its data.
                const std::string symbol = std::string(1, static_cast<char>('A' + a)) + std::to_string(round);
                std::strcpy(reinterpret_cast<char*>(client->data()), symbol.c_str());
                const std::int32_t text = client->request(DEVLIB_REQ_SYMBOL_TEXT, 1);
                const std::string answer = text_at(client->data(), DEVLIB_LONG_TEXT);
                const std::int32_t one = client->request(DEVLIB_REQ_NOP_118);
                const std::int32_t size = client->request(DEVLIB_REQ_DATA_SIZE);
                if (text != -1 || answer != "??? <" + symbol + ">" || one != 1 || size != DEVLIB_DATA_SIZE) {
                    wrong = "round " + std::to_string(round) + ": " + std::to_string(text) + " \"" + answer +
                            "\" for " + symbol + ", " + std::to_string(one) + ", " + std::to_string(size);
                }
            }
            (void)!write(told[1], wrong.data(), wrong.size());
            _exit(0);
        }
        close(told[1]);
        askers[a].told = told[0];
    }
    close(go[0]);
    close(go[1]); // both go
    for (int a = 0; a < 2; ++a) {
        std::string wrong;
        char buffer[512];
        for (ssize_t n; (n = read(askers[a].told, buffer, sizeof buffer)) > 0;)
            wrong.append(buffer, n);
        close(askers[a].told);
        int status = -1;
        waitpid(askers[a].pid, &status, 0);
        EXPECT_EQ(wrong, "") << "client " << a;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::string why;
    auto client = ChannelClient::open(0, &why);
    ASSERT_TRUE(client) << why;
    EXPECT_EQ(client->request(DEVLIB_REQ_SHUTDOWN), 0);
    EXPECT_EQ(zm::test::finish(server), 0);
}

// A client killed while the server works on its request: the next client waits for that
// request's end, since the server still writes its answer into the block, and then gets the
// answer to its own request, with its own data.
TEST(Channel, AClientKilledInItsRequestLeavesTheNextItsOwnAnswer) {
    HeldRequest held(0x7E91u);
    ServerChannel* channel = held.channel();
    ASSERT_TRUE(channel);
    std::string why;
    auto next = ChannelClient::open(0x7E91u, &why);
    ASSERT_TRUE(next) << why;
    next->set_ack_timeout(60000);
    const pid_t killed = fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        auto client = ChannelClient::open(0x7E91u);
        if (client) {
            client->set_ack_timeout(-1);
            client->request(500);
        }
        _exit(0);
    }
    ASSERT_TRUE(held.entered()) << "no request came";
    kill(killed, SIGKILL);
    waitpid(killed, nullptr, 0);
    next->data()[0] = 'N';
    std::int32_t answer = 0;
    std::thread asking([&] { answer = next->request(501); });
    // The next client has written its request, or waits for the other's to end: either way it
    // has woken the server, which is still in the other's request.
    auto request =
        zm::platform::SharedMemory::open_existing(request_name(channel_base(0x7E91u)), sizeof(ChannelEvent));
    ASSERT_TRUE(request);
    const auto* event = static_cast<const ChannelEvent*>(request->data());
    EXPECT_TRUE(eventually([&] { return event->event.signaled.load() != 0; }));
    held.release();
    asking.join();
    EXPECT_EQ(answer, 'N') << "the killed client's request wrote into this one's";
    EXPECT_EQ(next->last_failure(), ClientFailure::none);
    EXPECT_EQ(next->data()[0], 'N');
    EXPECT_EQ(next->request(DEVLIB_REQ_SHUTDOWN), 0);
    EXPECT_TRUE(channel->wait_finished(10000));
}

// A start whose server does not serve in time says that the start timed out, also where
// another user has filled this namespace with channel names: what the last look found
// there is no reason, and the names stay that user's. In a /dev/shm of the test's own where
// it can have one, as the sweep tests: what other programs beside it do in the system's is
// not what is asked here.
TEST(Channel, AStartThatDoesNotServeInTimeSaysItTimedOut) {
    const zm::test::OwnSharedMemory own(1 << 20);
    if (!own.made())
        std::printf("in the system's /dev/shm: %s\n", own.why().c_str());
    const std::filesystem::path program = scratch().folder() / "never_serves";
    {
        std::ofstream script(program);
        script << "#!/bin/sh\nexec sleep 600\n";
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::vector<std::string> flood;
    bool theirs = true;
    for (unsigned i = 0; i < 2000; ++i) {
        for (const std::string& name : {request_name(channel_base(0x00100000u + i)),
                                        memory_name(aside_base(channel_base(i), 0x1000u + i))}) {
            const std::string path = "/dev/shm" + zm::platform::ipc_object_name(name);
            zm::test::AsNobody nobody;
            const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
            if (fd < 0)
                continue;
            flood.push_back(path);
            theirs = theirs && zm::test::AsNobody::made_as_nobody(fd);
            close(fd);
        }
    }
    const std::unique_ptr<std::vector<std::string>, std::function<void(std::vector<std::string>*)>>
        remove_flood(&flood, [](std::vector<std::string>* paths) {
            for (const std::string& path : *paths)
                ::unlink(path.c_str());
        });
    // Made by another user only where root makes them (and is not that user): this user's own
    // names under a dead server's channel are the start's to sweep.
    if (!theirs || ::geteuid() == 65534)
        GTEST_SKIP() << "only root makes names as another user here";
    std::string error;
    EXPECT_FALSE(ChannelClient::connect(program, 500, &error));
    EXPECT_EQ(error, program.string() + " did not start serving within 500 ms: the start timed out");
    // Each name that went, or that no longer is that user's, with what stands there now.
    std::string went;
    for (const std::string& path : flood) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0)
            went += path + ": " + std::strerror(errno) + "\n";
        else if (st.st_uid != 65534)
            went += path + ": now of uid " + std::to_string(st.st_uid) + "\n";
    }
    EXPECT_EQ(went, "") << "of " << flood.size() << " names of another user";
}
