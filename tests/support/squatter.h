#pragma once
// What another user, a link, a folder, a FIFO or a living process's leftover puts under one
// of this user's shared-object names, for the tests of the programs that must step around
// it, never open, change or remove it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/ipc/object_places.h"
#include "platform/ipc/shared_memory.h"

namespace zm::test {

// Something that is not this user's own object under one of the user's names.
enum class Squatter { another_users_object, link, folder, held_leftover, fifo };

inline std::string squatter_name(const ::testing::TestParamInfo<Squatter>& info) {
    switch (info.param) {
    case Squatter::another_users_object: return "AnotherUsersObject";
    case Squatter::link: return "ALink";
    case Squatter::folder: return "AFolder";
    case Squatter::held_leftover: return "ALeftoverAProcessStillHolds";
    case Squatter::fifo: return "AFifo";
    }
    return "Unknown";
}

inline std::string object_path(const std::string& name) { return "/dev/shm" + zm::platform::ipc_object_name(name); }

inline std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The entries of /dev/shm at `name` (a name of this user) or at one of the places beside it
// to which an object goes aside from a squatter: "<name>~1", "<name>~2", ... Looked up name
// by name: a listing of /dev/shm, while other tests fill and empty it, may give an entry
// twice or pass one over.
inline std::vector<std::string> places_of(const std::string& name) {
    std::vector<std::string> found;
    for (unsigned place = 0; place < 1000; ++place) {
        const std::string at = zm::platform::place_name(zm::platform::ipc_object_name(name), place);
        struct stat st {};
        if (::lstat(("/dev/shm" + at).c_str(), &st) == 0) found.push_back(at.substr(1));
    }
    return found;
}

// Puts the squatter under `name` and watches it for changes, and with `opens` for any
// look at all; removes it again, whatever happened.
class PlacedSquatter {
public:
    PlacedSquatter(Squatter kind, const std::string& name, const std::filesystem::path& scratch, bool opens = false)
        : kind_(kind), name_(name), path_(object_path(name)), target_(scratch / ("link_target_" + name)) {
        switch (kind) {
        case Squatter::another_users_object: {
            // Open to all: only a look at its owner keeps one from opening it.
            const int fd = ::open(path_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
            if (fd < 0) {
                ADD_FAILURE() << "cannot make " << path_ << ": " << std::strerror(errno);
                return;
            }
            (void)!write(fd, "another user's", 14);
            // 65534: nobody.
            if (fchown(fd, 65534, 65534) != 0) skip = "only root can make an object of another user here";
            ::close(fd);
            break;
        }
        case Squatter::link:
            std::ofstream(target_) << "the link's target";
            if (symlink(target_.c_str(), path_.c_str()) != 0) ADD_FAILURE() << "cannot link " << path_;
            break;
        case Squatter::folder:
            if (mkdir(path_.c_str(), 0700) != 0) ADD_FAILURE() << "cannot make the folder " << path_;
            break;
        case Squatter::fifo:
            if (mkfifo(path_.c_str(), 0600) != 0) ADD_FAILURE() << "cannot make the FIFO " << path_;
            break;
        case Squatter::held_leftover:
            held_ = zm::platform::SharedMemory::make_owned(name, 64);
            if (!held_) {
                ADD_FAILURE() << "cannot make " << path_;
                return;
            }
            std::memcpy(held_->data(), "a leftover", 11);
            break;
        }
        lstat(path_.c_str(), &before_);
        content_ = content();
        watch_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        const std::uint32_t changes = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
        const std::uint32_t mask = opens ? IN_ALL_EVENTS : changes;
        if (kind == Squatter::link) {
            inotify_add_watch(watch_, path_.c_str(), changes | IN_DONT_FOLLOW);
            inotify_add_watch(watch_, target_.c_str(), mask);
        } else {
            inotify_add_watch(watch_, path_.c_str(), mask);
        }
    }
    ~PlacedSquatter() {
        if (watch_ >= 0) ::close(watch_);
        if (held_) {
            held_->unlink_own(name_);
        } else if (kind_ == Squatter::folder) {
            rmdir(path_.c_str());
        } else {
            unlink(path_.c_str());
        }
        std::error_code ignored;
        std::filesystem::remove(target_, ignored);
    }
    PlacedSquatter(const PlacedSquatter&) = delete;
    PlacedSquatter& operator=(const PlacedSquatter&) = delete;

    // What happened to it since it was placed: empty when nothing.
    std::string changes() {
        std::string seen;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(watch_, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                char mask[16];
                std::snprintf(mask, sizeof mask, " 0x%x", e->mask);
                seen += mask;
                p += sizeof(inotify_event) + e->len;
            }
        }
        if (!seen.empty()) seen = "watched events" + seen + "; ";
        struct stat now {};
        if (lstat(path_.c_str(), &now) != 0 || now.st_ino != before_.st_ino || now.st_uid != before_.st_uid ||
            now.st_mode != before_.st_mode || now.st_size != before_.st_size) {
            seen += "not as it stood; ";
        }
        if (content() != content_) seen += "its content changed; ";
        return seen;
    }
    std::string skip;

private:
    std::string content() const {
        switch (kind_) {
        case Squatter::another_users_object: return file_text(path_);
        case Squatter::link: {
            char to[PATH_MAX] = {};
            (void)!readlink(path_.c_str(), to, sizeof to - 1);
            return std::string(to) + "|" + file_text(target_);
        }
        case Squatter::folder: return std::filesystem::is_empty(path_) ? "empty" : "not empty";
        case Squatter::fifo: return "";
        case Squatter::held_leftover: return held_ ? static_cast<const char*>(held_->data()) : "";
        }
        return {};
    }

    Squatter kind_;
    std::string name_, path_;
    std::filesystem::path target_;
    std::optional<zm::platform::SharedMemory> held_;
    struct stat before_ {};
    std::string content_;
    int watch_ = -1;
};

} // namespace zm::test
