#pragma once
// One engineering tool model: the tables and every module that works on them, kept in
// one object rather than module-level state, so that a test makes a fresh one.
#include <memory>

#include "platform/ui/prompt.h"
#include "tool/model/block_server.h"
#include "tool/model/block_types.h"
#include "tool/model/device.h"
#include "tool/model/engineering_records.h"
#include "tool/model/hooks.h"
#include "tool/model/link_state.h"
#include "tool/model/param_check.h"
#include "tool/model/param_context.h"
#include "tool/model/param_library.h"
#include "tool/model/project.h"
#include "tool/model/settings.h"
#include "tool/model/table_services.h"
#include "tool/model/tables.h"
#include "tool/model/versions.h"

namespace zm::model {

struct Model {
    explicit Model(platform::Prompt& prompt);
    Model(platform::Prompt& prompt, HookSet hooks);
    Model(platform::Prompt& prompt, ModelHooks& hooks);
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    platform::Prompt& prompt;
    HookSet hooks;
    // User-interface language: 0 German, 1 English, 2 French.
    int language = 0;

    TablesPtr tables_storage;
    EngineeringTables& tables;
    BlockServer server;
    DeviceRecord device;
    LinkState link;
    BlockTypes types;
    Versions versions;
    Project project;
    Settings settings;
    TableServices services;
    ParamContext params;
    ParamCheck check;
    ParamLibrary param_library;
    EngineeringRecords records;

    // The language handed to the block server: English in place of French for the
    // operating versions 3 and below, whose servers have no French texts.
    int block_server_language() const;

    // Model set-up at start: the block server of the current version loaded and told the
    // hardware and language, the type map and descriptors built, the project memory
    // allocated and a new engineering started. -1 when the block server cannot be loaded.
    int init_model();
};

} // namespace zm::model
