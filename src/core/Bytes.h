#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>

#include <algorithm>

namespace core {

// ASCII white space, as QByteArray::trimmed() and simplified() take it: blank, tab, line feed, vertical tab,
// form feed and carriage return.
constexpr bool isAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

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

// A list of distinct names, each copied in only when it is new. A list mostly holds a few names: a new one is
// looked for among them, and a set of them is built only once there are many.
class DistinctNames {
public:
    // Appends `name` unless an equal one is listed already.
    void add(QByteArrayView name)
    {
        if (m_names.size() < kFewNames) {
            if (std::find(m_names.cbegin(), m_names.cend(), name) != m_names.cend())
                return;
        } else {
            if (m_seen.isEmpty())
                m_seen = QSet<QByteArrayView>(m_names.cbegin(), m_names.cend());
            if (m_seen.contains(name))
                return;
        }
        m_names.append(name.toByteArray());
        // The view is of the list's own copy, whose bytes stay where they are while the list grows.
        if (!m_seen.isEmpty())
            m_seen.insert(m_names.constLast());
    }
    QList<QByteArray> names() const { return m_names; }

private:
    static constexpr qsizetype kFewNames = 16;
    QList<QByteArray> m_names;
    QSet<QByteArrayView> m_seen;
};

} // namespace core
