/*
 * Keeps a NUL-terminated text in owned storage. Assign and Grow enlarge it by doubling and keep
 * the text. FormatV measures the formatted length first and, when it exceeds the capacity,
 * reallocates to an exact fit before it formats.
 */
#include "settings/buffer_dynamic.h"

#include <cstdio>
#include <cstring>

CBufferDynamic::CBufferDynamic() { Allocate(kInitialCapacity); }

CBufferDynamic::~CBufferDynamic() = default;

void CBufferDynamic::Allocate(size_t capacity) {
    if (capacity == 0) capacity = 1;
    storage_ = std::make_unique<char[]>(capacity);
    storage_[0] = '\0';
    capacity_ = capacity;
}

void CBufferDynamic::Grow(size_t n) {
    // There is room when capacity - 1 >= n, which leaves a byte for the terminator. At capacity
    // 260, n = 259 returns here, while n = 260 doubles the capacity to 520.
    if (capacity_ - 1 >= n) return;
    size_t capacity = capacity_;
    while (capacity <= n) capacity *= 2;
    auto grown = std::make_unique<char[]>(capacity);
    std::memcpy(grown.get(), storage_.get(), capacity_);
    storage_ = std::move(grown);
    capacity_ = capacity;
}

void CBufferDynamic::Assign(std::string_view text) {
    Grow(text.size());
    if (!text.empty()) std::memcpy(storage_.get(), text.data(), text.size());
    storage_[text.size()] = '\0';
}

bool CBufferDynamic::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    bool ok = FormatV(format, args);
    va_end(args);
    return ok;
}

bool CBufferDynamic::FormatV(const char* format, va_list args) {
    va_list counting;
    // vsnprintf consumes a va_list, so the measuring pass uses a copy and leaves args for the real
    // write.
    va_copy(counting, args);
    int needed = std::vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    if (needed < 0) {
        Assign("Err:_vsctprintf");
        return false;
    }
    // An exact fit replaces the storage, as a freshly formatted message never needs more.
    if (static_cast<size_t>(needed) + 1 > capacity_) Allocate(static_cast<size_t>(needed) + 1);
    if (std::vsnprintf(storage_.get(), capacity_, format, args) < 0) {
        Assign("Err:_vstprintf_s");
        return false;
    }
    return true;
}
