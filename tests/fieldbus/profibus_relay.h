#pragma once
// A device on a Profibus line for the tool's tests: a fieldbus plug-in whose CIF board has,
// behind its process data, a device speaking the device's side of the line driver's segment
// protocol. The device hands each request it has taken whole on, as an ISO 1745 telegram, to
// a simulator's TCP face (zm84sim --tcp) and gives the simulator's answer back in segments.
// So the tool's telegrams on PROFIBUS 1 to 4 reach a real simulated device, and a test sees
// every telegram the device took, in order.
//
// The line driver loads the plug-in through ZM84_FIELDBUS_PLUGIN; a test opens the same
// shared object (one copy in the process) to reach its relay.
#include <dlfcn.h>

#include <string>
#include <vector>

namespace zm::fieldbus::test {

class ProfibusRelay {
public:
    // The simulator's TCP port on 127.0.0.1; the connection is made at the next request.
    virtual void relay_to(int port) = 0;
    // The telegrams the device took since the last call, "ZM", the address and the text with
    // both indexes in two digits ("ZM0531,00,98=2").
    virtual std::vector<std::string> take_telegrams() = 0;

protected:
    ~ProfibusRelay() = default;
};

// The relay of the plug-in at `path`, loading it when the driver has not yet; nullptr when
// it cannot be loaded.
inline ProfibusRelay* profibus_relay(const std::string& path) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    auto entry = reinterpret_cast<ProfibusRelay* (*)()>(dlsym(library, "zm_profibus_relay"));
    return entry != nullptr ? entry() : nullptr;
}

} // namespace zm::fieldbus::test
