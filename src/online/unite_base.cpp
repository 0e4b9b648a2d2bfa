/*
 * Fills the two buffers of CUniteBase with printf-style text. Each setter starts a va_list and
 * hands it to FormatInto, which measures the text with a copy of the list, builds it in a string
 * of exactly that length, and assigns it to the buffer. The lower-case and capitalised setters
 * differ only in the name written into the fallback text.
 */
#include "online/unite_base.h"

#include <cstdio>
#include <string>

void CUniteBase::FormatInto(CBufferDynamic& buffer, const char* name, const char* format,
                            va_list args) {
    // The list is copied because the measuring call uses it up, and the second call needs the
    // original untouched.
    va_list measuring;
    va_copy(measuring, args);
    int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length < 0) {
        buffer.Assign(std::string("Err:_vsctprintf,") + name);
        return;
    }
    std::string text(static_cast<size_t>(length), '\0');
    // size() + 1 lets vsnprintf write all `length` characters plus its terminator, so the text is
    // not cut short.
    if (std::vsnprintf(text.data(), text.size() + 1, format, args) < 0) {
        char fallback[128];
        std::snprintf(fallback, sizeof fallback, "Err:_stprintf_s,%s,%d", name, -1);
        buffer.Assign(fallback);
        return;
    }
    // Assign grows by doubling, so the capacity goes 260, 520, 1040, ... and never shrinks.
    buffer.Assign(text);
}

#define PELICAP_FORMAT_INTO(buffer, name)       \
    do {                                        \
        va_list args;                           \
        va_start(args, format);                 \
        FormatInto(buffer, name, format, args); \
        va_end(args);                           \
    } while (0)

void CUniteBase::setLastError(const char* format, ...) {
    PELICAP_FORMAT_INTO(lastError_, "CUniteBase::setLastError");
}

void CUniteBase::SetLastError(const char* format, ...) {
    PELICAP_FORMAT_INTO(lastError_, "CUniteBase::SetLastError");
}

void CUniteBase::setResponse(const char* format, ...) {
    PELICAP_FORMAT_INTO(response_, "CUniteBase::setResponse");
}

void CUniteBase::SetResponse(const char* format, ...) {
    PELICAP_FORMAT_INTO(response_, "CUniteBase::SetResponse");
}

#undef PELICAP_FORMAT_INTO

const char* CUniteBase::getLastError() const {
    return lastError_.Text();
}

// Clearing assigns an empty text, so the capacity stays as large as it has grown.
void CUniteBase::clearLastError() {
    lastError_.Assign("");
}

const char* CUniteBase::getResponse() const {
    return response_.Text();
}

void CUniteBase::clearResponse() {
    response_.Assign("");
}
