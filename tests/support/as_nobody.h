#pragma once
// Entries made in the file system as another user (nobody) from their first moment.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zm::test {

// While it lives, what this thread makes in the file system is made as the user nobody
// (65534) from its first moment, as another user's process makes it: a root-made entry given
// away afterwards would be this user's for a moment, which a sweep of this user may take.
// Only root can; elsewhere the entries stay this user's, which `made_as_nobody` tells.
class AsNobody {
public:
    AsNobody()
        : gid_(static_cast<int>(::syscall(SYS_setfsgid, 65534))),
          uid_(static_cast<int>(::syscall(SYS_setfsuid, 65534))) {}
    ~AsNobody() {
        ::syscall(SYS_setfsuid, uid_);
        ::syscall(SYS_setfsgid, gid_);
    }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;
    static bool made_as_nobody(int fd) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 && st.st_uid == 65534;
    }

private:
    int gid_, uid_;
};

} // namespace zm::test
