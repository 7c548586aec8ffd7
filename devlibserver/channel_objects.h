#pragma once
// The named objects of one server channel as both sides map them. The shared block has
// the fixed layout of `ipc_request_block`; the two events and the access lock carry a
// header naming the serving process, so a client never waits on objects that a dead server
// left behind.
#include <atomic>
#include <cstdint>
#include <string>

#include "include/zb84_devlib.h"
#include "platform/ipc/robust_event.h"
#include "platform/ipc/robust_lock.h"

namespace zm::devlib {

inline constexpr std::uint32_t kReadyMark = 0x444C4942; // written last by the server

struct ServerMark {
    std::atomic<std::uint32_t> mark;
    std::int32_t pid;
    std::uint64_t start_time;
    // The start's own number that the client handed its server (0: started by hand): a
    // server of the same process number in another PID namespace carries another.
    std::uint64_t start_token;
};

// An event and the number of the request it last carried: the client numbers each request
// and the server copies the number into the acknowledgement, so a late acknowledgement of
// an earlier request is never taken for a later one.
struct ChannelEvent {
    ServerMark server;
    std::atomic<std::uint32_t> sequence;
    platform::RobustEvent event;
    // In the request event only, written before its mark: where the acknowledge event, the
    // access lock and the shared block stand (`aside_base`), 0 for their own names.
    std::uint32_t aside[3];
};

// Taken by a client around each request, from writing it to reading its answer, so that
// clients of one server (two hosts on a server started by hand) take turns instead of
// writing into each other's requests. A client killed holding it leaves it to the next one.
// Made zero-filled: free.
struct ChannelAccess {
    ServerMark server;
    platform::LockWord lock;
};

// "CServerApp::DevLib.000004D2" for process 1234; 0 is a server started by hand.
std::string channel_base(std::uint32_t process_number);

// Where the client hands the server it starts the start's number, in hexadecimal.
inline constexpr const char* kStartTokenVariable = "ZM84_DEVLIB_START";

// The base of a started server whose process number's base is not free (a server of
// another PID namespace holds it, or what is not this user's stands there): that base
// with the start's number after it.
std::string channel_base(std::uint32_t process_number, std::uint64_t start_token);
// A base beside that one that nobody can know before it is made: a fresh number after it.
std::string fresh_channel_base(std::uint32_t process_number, std::uint64_t start_token);

// The started server's end of a pipe whose other end only the client that started it
// holds: it reads the end of the pipe as soon as that client is gone, whenever that is,
// also before the client found the server. The variable names the descriptor.
inline constexpr const char* kClientEndVariable = "ZM84_DEVLIB_CLIENT_END";
inline constexpr int kClientEndDescriptor = 3;

// Where one of the three objects made after the request event stands when its own name was
// taken: "<base>~<number in hex>" in front of its suffix, a number nobody can know before the
// object is made. 0 is the base itself.
std::string aside_base(const std::string& base, std::uint32_t aside);

inline std::string request_name(const std::string& base) { return base + ".Request"; }
inline std::string ack_name(const std::string& base) { return base + ".Ack"; }
inline std::string access_name(const std::string& base) { return base + ".Access"; }
inline std::string memory_name(const std::string& base) { return base + ".Memory"; }

} // namespace zm::devlib
