// CallbackChunker: turns a sound server's deliveries, of whatever size each wake-up brings, into
// input chunks of one callback each (the capture engine's callbacks take a fixed frame count).
// A hole in the input (null data) is heard as silence of its length.
//
// Threads: the stream's audio thread; resize() before the stream runs. Nothing allocates, locks
// or waits after resize().
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class CallbackChunker {
public:
    // One callback's worth of input, in bytes; what was gathered so far is dropped.
    void resize(std::size_t chunkBytes) {
        chunk_.assign(chunkBytes, 0);
        fill_ = 0;
    }
    std::size_t chunkBytes() const { return chunk_.size(); }

    // Adds `bytes` of input (null: silence) and calls `deliver(chunk)` for each full chunk while
    // it returns true; false (the callback asked to stop) leaves the rest of the input unread.
    template <typename Deliver>
    void feed(const std::uint8_t* data, std::size_t bytes, Deliver&& deliver) {
        while (bytes > 0) {
            const std::size_t take = std::min(bytes, chunk_.size() - fill_);
            if (data) {
                std::memcpy(chunk_.data() + fill_, data, take);
                data += take;
            } else {
                std::memset(chunk_.data() + fill_, 0, take);
            }
            fill_ += take;
            bytes -= take;
            if (fill_ == chunk_.size()) {
                fill_ = 0;
                if (!deliver(static_cast<const void*>(chunk_.data()))) return;
            }
        }
    }

private:
    std::vector<std::uint8_t> chunk_;
    std::size_t fill_ = 0;
};
