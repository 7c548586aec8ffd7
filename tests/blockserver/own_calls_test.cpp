// A block server's calls to its own functions, in a program that loaded another build before
// it with RTLD_GLOBAL: the answers are the ones the build gives alone. Each load happens in a
// child process of its own, so that what one case loads never reaches another.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "include/zb84_blockserver.h"
#include "tests/support/build_paths.h"

namespace {

std::string library(const std::string& build) { return std::string(zm::test::bin_dir()) + "/" + build + ".so"; }

// What a build answers where it asks itself: the longest text of every text field, and the
// values of every choice walk, of every type.
std::string survey(void* lib) {
    const auto set_function = reinterpret_cast<zb84_set_function_fn>(dlsym(lib, "dll_set_function"));
    const auto value_count = reinterpret_cast<zb84_get_value_count_fn>(dlsym(lib, "dll_get_value_count"));
    const auto value_max = reinterpret_cast<zb84_get_value_max_fn>(dlsym(lib, "dll_get_value_max"));
    const auto value_first = reinterpret_cast<zb84_get_value_first_fn>(dlsym(lib, "dll_get_value_first"));
    const auto value_next = reinterpret_cast<zb84_get_value_next_fn>(dlsym(lib, "dll_get_value_next"));
    if (!set_function || !value_count || !value_max || !value_first || !value_next) return "missing exports";
    std::string out;
    for (int type = 0; type < 256; ++type) {
        int16_t counts[5] = {}; // short config, float config, short param, float param, texts
        if (set_function(type) != 0 || value_count(&counts[0], &counts[1], &counts[2], &counts[3], &counts[4]) != 0) {
            continue;
        }
        out += "type " + std::to_string(type) + ":";
        for (int i = 0; i < counts[4]; ++i) {
            int16_t max = -1;
            value_max(ZB84_TEXT_FIELD, i, &max);
            out += " t" + std::to_string(i) + "=" + std::to_string(max);
        }
        for (const int kind : {ZB84_SHORT_CONFIG, ZB84_SHORT_PARAM}) {
            for (int i = 0; i < counts[kind == ZB84_SHORT_CONFIG ? 0 : 2]; ++i) {
                char s[ZB84_TEXT_BUFFER], l[ZB84_TEXT_BUFFER];
                int16_t v = 0;
                if (value_first(kind, i, &v, s, l) != 0) continue;
                int values = 1;
                while (values < 5000 && value_next(&v, s, l) == 0) ++values;
                out += " k" + std::to_string(kind) + "." + std::to_string(i) + "=" + std::to_string(values);
            }
        }
        out += "\n";
    }
    return out;
}

// In a child: loads the builds in order with RTLD_GLOBAL and surveys the last one.
std::string survey_after(const std::vector<std::string>& builds) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        void* lib = nullptr;
        for (const std::string& build : builds) {
            lib = ::dlopen(library(build).c_str(), RTLD_NOW | RTLD_GLOBAL);
            if (lib == nullptr) {
                const std::string why = std::string("cannot load: ") + ::dlerror();
                [[maybe_unused]] const ssize_t n = ::write(pipe_fds[1], why.data(), why.size());
                ::_exit(1);
            }
        }
        const std::string text = survey(lib);
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(pipe_fds[1], text.data() + done, text.size() - done);
            if (n <= 0) ::_exit(1);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    return out;
}

// Builds whose texts and choices differ, each loaded after the other.
TEST(BlockServerOwnCalls, AnswersStayTheBuildsOwnAfterAnotherBuildLoadedGlobally) {
    const struct {
        const char* first;
        const char* second;
    } pairs[] = {{"ZB84N03", "ZB84N02"}, {"ZB84N02", "ZB84N03"}, {"ZB84N02", "ZB84N01"}, {"ZB84F02", "ZB84X05"}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(std::string(p.second) + " after " + p.first);
        const std::string alone = survey_after({p.second});
        ASSERT_NE(alone.find("type "), std::string::npos) << alone;
        EXPECT_EQ(survey_after({p.first, p.second}), alone);
    }
}

} // namespace
