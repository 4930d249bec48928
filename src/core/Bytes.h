#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace core {

// The text without the bytes that `drop` accepts at its start and at its end.
template <typename Drop> QByteArray trimmedBy(QByteArrayView text, Drop drop)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && drop(text[start]))
        ++start;
    while (end > start && drop(text[end - 1]))
        --end;
    return text.sliced(start, end - start).toByteArray();
}

} // namespace core
