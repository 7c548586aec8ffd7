#pragma once
// The largest engineering a file can hold: 4999 blocks (TIME2 and ADSU rows that fill the
// integer and text pools nearly to the top), 8999 connections, 250 free texts, 20 trends
// and a full project description. Fewer blocks keep the same mix, with connections and
// free texts in proportion, so that growth can be measured on one kind of engineering.
#include <memory>
#include <string>

#include "platform/ui/prompt.h"
#include "tool/model/model.h"

namespace zm::bench {

// An empty model on the ZM84-2 version 3 block server of the program folder, English.
void start_model(model::Model& m);

struct MaximalEngineering {
    explicit MaximalEngineering(int blocks = model::kMaxBlocks - 1);
    platform::ScriptedPrompt prompt;
    std::unique_ptr<model::Model> m;
    std::string bytes; // the engineering file
};

} // namespace zm::bench
