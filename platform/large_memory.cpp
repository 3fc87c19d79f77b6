// Large zeroed pixel blocks in mappings of their own, on huge pages where offered.
#include "platform/large_memory.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
// Room before the block for its header, keeping the block cache-line aligned.
constexpr size_t kHeader = 64;

struct Header {
    void* mapping; // null: the block came from the heap
    size_t length;
};

} // namespace

void* AllocateLargeBlock(size_t bytes) {
    if (bytes > SIZE_MAX - kHeader - 2 * kHugePage)
        return nullptr;
    if (bytes < kLargeBlockMinimum) {
        auto* base = static_cast<unsigned char*>(std::calloc(1, bytes + kHeader));
        if (!base)
            return nullptr;
        *reinterpret_cast<Header*>(base) = Header{nullptr, 0};
        return base + kHeader;
    }
    // Huge pages fill only whole aligned 2 MB stretches: map one huge page more and start the
    // header at the first boundary.
    const size_t wanted = (bytes + kHeader + kHugePage - 1) / kHugePage * kHugePage;
    const size_t length = wanted + kHugePage;
    void* mapping =
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    auto start = (reinterpret_cast<uintptr_t>(mapping) + kHugePage - 1) & ~(kHugePage - 1);
    // Without huge pages (switched off, or none free) the block is still good, in small pages.
    madvise(reinterpret_cast<void*>(start), wanted, MADV_HUGEPAGE);
    auto* base = reinterpret_cast<unsigned char*>(start);
    *reinterpret_cast<Header*>(base) = Header{mapping, length};
    return base + kHeader;
}

void FreeLargeBlock(void* block) {
    if (!block)
        return;
    auto* base = static_cast<unsigned char*>(block) - kHeader;
    const Header header = *reinterpret_cast<Header*>(base);
    if (header.mapping)
        munmap(header.mapping, header.length);
    else
        std::free(base);
}
