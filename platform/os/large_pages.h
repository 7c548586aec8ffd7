#pragma once
// Zeroed memory for a large table or picture, on pages of 2 MiB where the system offers
// them. A program's start touches a few such blocks whole, and on a virtual machine each
// fault of a 4 KiB page costs more than clearing a large page at once.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace zm::platform {

inline constexpr std::size_t kLargePage = std::size_t(2) << 20;

// The size taken for a block of `bytes`: whole large pages.
inline std::size_t large_block_size(std::size_t bytes) {
    return (bytes + kLargePage - 1) & ~(kLargePage - 1);
}

// A zeroed block of at least `bytes`, aligned to a large page; nullptr when the system
// has no memory for it. Free it with free_large_block and the same `bytes`.
inline void* allocate_large_block(std::size_t bytes) {
    const std::size_t size = large_block_size(bytes);
    // One page more, so that an aligned block fits; the ends beyond it go back.
    void* raw =
        ::mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t block = (start + kLargePage - 1) & ~std::uintptr_t(kLargePage - 1);
    if (block > start) {
        ::munmap(raw, block - start);
    }
    if (const std::uintptr_t end = start + size + kLargePage; end > block + size) {
        ::munmap(reinterpret_cast<void*>(block + size), end - (block + size));
    }
    // Only a wish: without large pages the block is made of small ones.
    ::madvise(reinterpret_cast<void*>(block), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(block);
}

inline void free_large_block(void* block, std::size_t bytes) {
    if (block != nullptr) {
        ::munmap(block, large_block_size(bytes));
    }
}

} // namespace zm::platform
