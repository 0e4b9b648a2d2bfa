// CUniteBase: the last-error text and the response text shared by the HTTP request objects.
//
// Both texts live in growable buffers that start at 260 characters and double until a
// formatted text fits; they never shrink, and clearing only empties the text. Formatting is
// printf-style over UTF-8. When a format cannot be applied the buffer receives a fixed
// fallback text naming the operation ("Err:_vsctprintf,CUniteBase::setLastError").
//
// Threads: one owner thread at a time; no locking.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "settings/buffer_dynamic.h"

#define PELICAP_PRINTF_LIKE __attribute__((format(printf, 2, 3)))

class CUniteBase {
public:
    CUniteBase() = default;
    virtual ~CUniteBase() = default;

    CUniteBase(const CUniteBase&) = delete;
    CUniteBase& operator=(const CUniteBase&) = delete;

    virtual void init() {}

    virtual void setLastError(const char* format, ...) PELICAP_PRINTF_LIKE;
    virtual const char* getLastError() const;
    virtual void clearLastError();
    virtual void setResponse(const char* format, ...) PELICAP_PRINTF_LIKE;
    virtual const char* getResponse() const;
    virtual void clearResponse();

    virtual void SetLastError(const char* format, ...) PELICAP_PRINTF_LIKE;
    virtual const char* GetLastError() const { return getLastError(); }
    virtual void ClearLastError() { clearLastError(); }
    virtual void SetResponse(const char* format, ...) PELICAP_PRINTF_LIKE;
    virtual const char* GetResponse() const { return getResponse(); }
    virtual void ClearResponse() { clearResponse(); }

    // Capacities in characters, terminator included (260 at construction).
    size_t lastErrorCapacity() const { return lastError_.Capacity(); }
    size_t responseCapacity() const { return response_.Capacity(); }

private:
    // Formats into `buffer`, doubling its capacity as needed; `name` goes into the fallbacks.
    static void FormatInto(CBufferDynamic& buffer, const char* name, const char* format,
                           va_list args);

    CBufferDynamic lastError_;
    CBufferDynamic response_;
};

#undef PELICAP_PRINTF_LIKE
