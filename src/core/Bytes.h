#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace core {

// The text without the bytes that `drop` accepts at its start and at its end, as a view into `text`.
template <typename Drop> QByteArrayView trimmedViewBy(QByteArrayView text, Drop drop)
{
    const char* data = text.data();
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && drop(data[start]))
        ++start;
    while (end > start && drop(data[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

// The same as a text of its own.
template <typename Drop> QByteArray trimmedBy(QByteArrayView text, Drop drop)
{
    return trimmedViewBy(text, drop).toByteArray();
}

} // namespace core
