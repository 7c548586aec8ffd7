#pragma once
// A model on a fake block server of the given line and version, in the fake program folder.
#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/prompt.h"
#include "tool/model/model.h"

namespace zm::model::test {

struct ModelOn {
    // combined: the operating version (7 is X version 7, 22 F version 2).
    explicit ModelOn(int combined, const char* folder = ZM_FAKE_DIR);

    platform::ScriptedPrompt prompt;
    std::unique_ptr<Model> model;
    Model& m() { return *model; }
    EngineeringTables& t() { return model->tables; }

    int index_of(int type) const { return model->types.get_type_index(type); }
    // Appends a block of the type with its server defaults; the row.
    int add_block(int type, int number, int x = 0, int y = 0);
    int connect(int from_row, int from_pin, int to_row, int to_pin);
};

} // namespace zm::model::test
