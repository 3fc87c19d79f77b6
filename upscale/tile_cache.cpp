/*
 * Holds copies of tiles in a list under one mutex, with a running byte total that each change to
 * the list updates. Lookup is a linear scan by index and key. Eviction goes by when a tile was
 * kept, since finding one does not move it.
 */
#include "upscale/tile_cache.h"

#include <algorithm>

std::string TileCache::Key(const std::string& modelPath, int scale, const cv::Mat& source) {
    return modelPath + '\n' + std::to_string(scale) + '\n' + std::to_string(source.cols) + 'x' +
           std::to_string(source.rows) + '\n' + std::to_string(source.type());
}

cv::Mat TileCache::Find(const std::string& key, int index) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Entry& entry : m_entries) {
        if (entry.index == index && entry.key == key)
            return entry.tile;
    }
    return cv::Mat();
}

void TileCache::Keep(const std::string& key, int index, const cv::Mat& tile) {
    const size_t bytes = tile.total() * tile.elemSize();
    if (bytes > m_maxBytes)
        return;
    // Cloned before the lock is taken, so other threads don't wait for the pixel copy.
    Entry entry{key, index, tile.clone()};
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->index == index && it->key == key) {
            // The replaced tile's bytes leave the total first, so they push out no other tile.
            m_bytes -= it->tile.total() * it->tile.elemSize();
            m_entries.erase(it);
            break;
        }
    }
    // By default 53 tiles of 3145728 bytes fit; a 54th drops the oldest.
    while (!m_entries.empty() && m_bytes + bytes > m_maxBytes) {
        m_bytes -= m_entries.front().tile.total() * m_entries.front().tile.elemSize();
        m_entries.pop_front();
    }
    m_entries.push_back(std::move(entry));
    m_bytes += bytes;
}

void TileCache::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
    m_bytes = 0;
}

size_t TileCache::Bytes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
}
