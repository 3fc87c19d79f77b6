// Enlarged tiles kept between runs on one picture: a preview's tiles are taken by the next
// preview that needs them and by the whole run, instead of going through the network again.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>

class TileCache {
public:
    // About 50 tiles of a ×4 network's output (1024 × 1024 × 3 bytes each).
    static constexpr size_t kDefaultBytes = size_t{160} << 20;

    explicit TileCache(size_t maxBytes = kDefaultBytes) : m_maxBytes(maxBytes) {}
    TileCache(const TileCache&) = delete;
    TileCache& operator=(const TileCache&) = delete;

    // What a tile's enlargement depends on besides its place: the model file and the picture's
    // size and pixel type. The cache holds one picture's tiles; its owner clears it when the
    // picture changes.
    static std::string Key(const std::string& modelPath, int scale, const cv::Mat& source);

    // The enlarged tile `index` (its crop, the tile proper), or an empty matrix. The pixels are
    // shared with the cache: never written.
    cv::Mat Find(const std::string& key, int index) const;
    // Keeps a copy of `tile`; the oldest tiles go when the cache would outgrow its bytes.
    void Keep(const std::string& key, int index, const cv::Mat& tile);
    void Clear();
    size_t Bytes() const;

private:
    struct Entry {
        std::string key;
        int index = 0;
        cv::Mat tile;
    };
    mutable std::mutex m_mutex;
    std::list<Entry> m_entries; // oldest first
    size_t m_bytes = 0;
    size_t m_maxBytes;
};
