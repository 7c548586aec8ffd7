// The fake plug-in as a shared object, loaded through ZM84_FIELDBUS_PLUGIN: CIF boards and
// OPC servers are there, the DP library is not. Slave 1 holds 10 and 11 at slot 2, index 10.
#include "tests/fieldbus/fake_fieldbus.h"

extern "C" __attribute__((visibility("default"))) zm::platform::FieldbusPlugin* zm_fieldbus_plugin() {
    static auto* plugin = [] {
        auto* p = new zm::fieldbus::test::FakePlugin();
        p->with_dp = false;
        p->slaves.memory[{1, 2, 10}] = {0, 10, 0, 11};
        return p;
    }();
    return plugin;
}
