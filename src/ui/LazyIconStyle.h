#pragma once

#include <QProxyStyle>

namespace ui {

// The application's style with its standard icons (a tool bar's overflow arrow, a dock's and a subwindow's
// title buttons, a tab's close button) read from their image files when first drawn or measured, not when a
// widget that may show one is built: reading the first image loads every image-format plugin of the system,
// which a start that shows none of these icons has no need of.
class LazyIconStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
        const QWidget* widget = nullptr) const override;
};

} // namespace ui
