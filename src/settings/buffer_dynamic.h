// CBufferDynamic: a growable text buffer that owns its storage.
//
// Starts with the empty text in a capacity of 260 characters (terminator included) and doubles
// its capacity until a text fits. Used by DebugTrace and for the growable result texts of the
// HTTP client. Text is UTF-8; a "character" here is one byte of storage.
//
// Threads: one owner at a time; no locking.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <memory>
#include <string_view>

class CBufferDynamic {
public:
    static constexpr size_t kInitialCapacity = 260;

    CBufferDynamic();
    virtual ~CBufferDynamic();

    CBufferDynamic(const CBufferDynamic&) = delete;
    CBufferDynamic& operator=(const CBufferDynamic&) = delete;

    // Frees the old storage and allocates `capacity` characters holding the empty text.
    virtual void Allocate(size_t capacity);

    // Makes room for a text of n characters plus the terminator: nothing happens when
    // capacity - 1 >= n; otherwise the capacity doubles until it exceeds n, keeping the text.
    void Grow(size_t n);

    // printf-style formatting into the buffer. Returns false (and leaves the fixed texts
    // "Err:_vsctprintf" or "Err:_vstprintf_s") when the format cannot be applied.
    bool Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool FormatV(const char* format, va_list args);

    // Replaces the text, growing as needed.
    void Assign(std::string_view text);

    const char* Text() const { return storage_.get(); }
    size_t Capacity() const { return capacity_; }

private:
    std::unique_ptr<char[]> storage_;
    size_t capacity_ = 0;
};
