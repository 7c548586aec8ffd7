#include "tool/model/model.h"

namespace zm::model {

Model::Model(platform::Prompt& p) : Model(p, default_hooks_) {}

Model::Model(platform::Prompt& p, ModelHooks& h)
    : prompt(p), hooks(h), tables_storage(make_tables()), tables(*tables_storage), types(*this), versions(*this),
      project(*this) {}

int Model::block_server_language() const {
    return (language == 2 && versions.get_operating_version() <= 3) ? 1 : language;
}

} // namespace zm::model
