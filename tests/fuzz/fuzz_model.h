#pragma once
// The model the fuzz targets share: the program folder's block servers, English, and
// every question answered with OK.
#include <memory>

#include "platform/ui/prompt.h"
#include "tool/model/model.h"
#include "tests/support/build_paths.h"

namespace zm::fuzz {


class OkPrompt final : public platform::Prompt {
public:
    platform::Answer ask(const platform::MessageBox&) override { return platform::Answer::ok; }
};

inline model::Model& fuzz_model() {
    static OkPrompt prompt;
    static std::unique_ptr<model::Model> m = [] {
        auto made = std::make_unique<model::Model>(prompt);
        made->language = 1;
        made->versions.set_program_folder(zm::test::bin_dir());
        made->versions.probe_block_servers();
        if (made->init_model() != 0) {
            __builtin_trap();
        }
        return made;
    }();
    return *m;
}

} // namespace zm::fuzz
