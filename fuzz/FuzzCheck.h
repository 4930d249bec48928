/*
 * Shared helpers for the fuzz targets. FUZZ_CHECK prints the file, line and text of a broken
 * condition on stderr, then aborts. fuzzBytes wraps libFuzzer's input buffer as a QByteArray for
 * the code under test.
 */
#pragma once

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

// A property every input must keep. A broken one aborts, and libFuzzer saves the input that broke it.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition);                      \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

inline QByteArray fuzzBytes(const uint8_t* data, size_t size)
{
    // The size is passed explicitly, so NUL bytes inside the input stay part of the array.
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}
