#pragma once
// Reading and writing the engineering file, as the shell's file commands need it.
#include <string>

namespace zm::model {
struct Model;
}

namespace zm::editor {

class EngineeringIo {
public:
    virtual ~EngineeringIo() = default;
    // Reads the file into the model and reports its own failures to the user. 1 when the
    // file was read; otherwise the model is as it was before.
    virtual int read(model::Model& model, const std::string& path) = 0;
    // Writes the engineering whole or not at all; false when it was not written.
    virtual bool write(model::Model& model, const std::string& path) = 0;
};

} // namespace zm::editor
