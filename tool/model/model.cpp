#include "tool/model/model.h"

namespace zm::model {

Model::Model(platform::Prompt& p) : Model(p, default_hooks_) {}

Model::Model(platform::Prompt& p, ModelHooks& h)
    : prompt(p), hooks(h), tables_storage(make_tables()), tables(*tables_storage), types(*this), versions(*this),
      project(*this), settings(*this), services(*this), params(*this) {}

int Model::block_server_language() const {
    return (language == 2 && versions.get_operating_version() <= 3) ? 1 : language;
}

int Model::init_model() {
    device.set_default_device(versions.get_device_line());
    if (versions.load_current_block_server() != 0) {
        return -1;
    }
    types.build_type_map();
    types.build_type_descriptors();
    project.allocate_project_memory();
    project.create_new_project();
    return 0;
}

} // namespace zm::model
