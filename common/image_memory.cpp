#include "common/image_memory.h"

#include "platform/large_memory.h"

#include <opencv2/core.hpp>

#include <malloc.h>
#include <mutex>

namespace {

class LargeBlockAllocator : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        size_t total = CV_ELEM_SIZE(type);
        for (int i = 0; i < dims; ++i)
            total *= static_cast<size_t>(sizes[i]);
        // Wrapped user memory and small matrices stay with OpenCV's own allocator; their data
        // records it, so it also frees them.
        if (data || total < kLargeBlockMinimum)
            return cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data, step, flags,
                                                        usage);
        if (step) {
            size_t s = CV_ELEM_SIZE(type);
            for (int i = dims - 1; i >= 0; --i) {
                step[i] = s;
                s *= static_cast<size_t>(sizes[i]);
            }
        }
        void* block = AllocateLargeBlock(total);
        if (!block)
            CV_Error_(cv::Error::StsNoMem, ("Failed to allocate %zu bytes", total));
        auto* u = new cv::UMatData(this);
        u->data = u->origdata = static_cast<uchar*>(block);
        u->size = total;
        return u;
    }

    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override {
        return u != nullptr;
    }

    void deallocate(cv::UMatData* u) const override {
        if (!u)
            return;
        CV_Assert(u->urefcount == 0 && u->refcount == 0);
        FreeLargeBlock(u->origdata);
        u->origdata = nullptr;
        delete u;
    }
};

} // namespace

void ReturnFreeMemory() {
    malloc_trim(0);
}

void SetUpImageMemory() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Network buffers of one tile are tens of megabytes and come back every tile: above
        // glibc's starting mmap threshold each would be mapped and faulted in afresh.
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        // Each thread would get a heap of its own, up to eight per core, and a lane or worker
        // made for every run leaves its heap's freed buffers behind: on 15 cores a queue of six
        // 20-megapixel results ended 0.55 GB above one result (bench/memory --queue). Four heaps
        // took it to 0.01 GB, at the same speed.
        mallopt(M_ARENA_MAX, 4);
        static LargeBlockAllocator allocator;
        cv::Mat::setDefaultAllocator(&allocator);
    });
}
