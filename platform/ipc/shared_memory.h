#pragma once
// Named shared memory for one user. A name keeps its text and gets a per-user prefix,
// so two users never share or hijack an object; every object is created 0600 and an
// object found with another owner or open to others is refused.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zm::platform {

// "/zm84.<uid>.<text>" ("/zm84.<uid>.<namespace>.<text>" when ZM84_IPC_NAMESPACE is set,
// which lets test runs keep apart). Characters that a POSIX name cannot hold become '_'.
std::string ipc_object_name(std::string_view text);

class SharedMemory {
public:
    // Opens the object of that name, creating it when missing. The first creator fills it
    // with zeros; an opener waits until the creator has sized it. `created` says which
    // happened.
    static std::optional<SharedMemory> open(std::string_view text, std::size_t size, bool* created = nullptr,
                                            std::string* error = nullptr);
    // Removes the name; mappings that exist stay valid.
    static bool unlink(std::string_view text);

    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    ~SharedMemory();

    void* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    SharedMemory(void* data, std::size_t size) : data_(data), size_(size) {}
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace zm::platform
