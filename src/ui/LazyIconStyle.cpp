/*
 * Makes standardIcon return an icon whose engine asks the base style for the real icon only when
 * it is first painted, measured or tested for null, and keeps that icon afterwards. The style and
 * widget are held through QPointer, so if either is deleted before first use the result is an
 * empty icon or no widget, not a dangling pointer. The option is copied into the engine.
 */
#include "ui/LazyIconStyle.h"

#include <QIconEngine>
#include <QPointer>
#include <QStyleOption>
#include <QWidget>

#include <optional>

namespace ui {
namespace {

// Stands for a standard icon of a style until it is needed; then it is the style's icon.
class StandardIconEngine : public QIconEngine {
public:
    StandardIconEngine(QStyle* style, QStyle::StandardPixmap which, const QStyleOption* option, const QWidget* widget)
        : m_style(style), m_which(which), m_widget(widget)
    {
        if (option)
            m_option = *option; // what an icon follows of it is the common part: the direction
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    bool isNull() override { return icon().isNull(); }
    // A clone copies the cached icon if it was already loaded; otherwise the clone loads its own.
    QIconEngine* clone() const override { return new StandardIconEngine(*this); }
    QString key() const override { return QStringLiteral("StandardIconEngine"); }

private:
    const QIcon& icon()
    {
        // The optional caches even a null result, so the style is asked at most once per engine.
        if (!m_icon)
            m_icon = m_style ? m_style->standardIcon(m_which, m_option ? &*m_option : nullptr, m_widget.data())
                             : QIcon();
        return *m_icon;
    }

    QPointer<QStyle> m_style;
    QStyle::StandardPixmap m_which;
    std::optional<QStyleOption> m_option;
    QPointer<const QWidget> m_widget; // some icons follow their widget's direction
    std::optional<QIcon> m_icon;
};

} // namespace

QIcon LazyIconStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    // baseStyle() is asked rather than this style, whose standardIcon would only return another
    // lazy icon.
    return QIcon(new StandardIconEngine(baseStyle(), icon, option, widget));
}

} // namespace ui
