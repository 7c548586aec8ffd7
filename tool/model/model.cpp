#include "tool/model/model.h"

namespace zm::model {

namespace {

// The neutral answers; they keep no state, so one serves every model.
ModelHooks& no_hooks() {
    static ModelHooks none;
    return none;
}

} // namespace

Model::Model(platform::Prompt& p) : Model(p, no_hooks()) {}

Model::Model(platform::Prompt& p, ModelHooks& h) : Model(p, h.set()) {}

Model::Model(platform::Prompt& p, HookSet h)
    : prompt(p), hooks(h), tables_storage(make_tables()), tables(*tables_storage), types(*this), versions(*this),
      project(*this), settings(*this), services(*this), params(*this), check(*this) {}

int Model::block_server_language() const {
    return (language == 2 && versions.get_operating_version() <= 3) ? 1 : language;
}

int Model::init_model() {
    device.set_default_device(versions.get_device_line());
    // The start-up has loaded the library already; a second loading would only start it over.
    if (versions.ensure_current_block_server() != 0) {
        return -1;
    }
    types.build_type_map();
    types.build_type_descriptors();
    project.allocate_project_memory();
    project.create_new_project();
    return 0;
}

} // namespace zm::model
