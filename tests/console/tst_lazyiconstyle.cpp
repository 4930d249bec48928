// The style whose standard icons are read when first drawn: each draws as the style's own icon would, in the
// direction of the option it was asked with, and a widget that asks for one and never shows it reads none.
#include <QApplication>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

#include "ui/LazyIconStyle.h"

class TestLazyIconStyle : public QObject {
    Q_OBJECT
private slots:
    void drawsAsTheStyleItStandsFor_data();
    void drawsAsTheStyleItStandsFor();
    void toolBarShownWithItsIcon();
};

void TestLazyIconStyle::drawsAsTheStyleItStandsFor_data()
{
    QTest::addColumn<int>("icon");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::newRow("a title bar's close button") << int(QStyle::SP_TitleBarCloseButton) << Qt::LeftToRight;
    QTest::newRow("a tool bar's overflow arrow") << int(QStyle::SP_ToolBarHorizontalExtensionButton) << Qt::LeftToRight;
    QTest::newRow("forward, right to left") << int(QStyle::SP_ArrowForward) << Qt::RightToLeft;
    QTest::newRow("back, left to right") << int(QStyle::SP_ArrowBack) << Qt::LeftToRight;
}

void TestLazyIconStyle::drawsAsTheStyleItStandsFor()
{
    QFETCH(int, icon);
    QFETCH(Qt::LayoutDirection, direction);
    const auto which = QStyle::StandardPixmap(icon);
    std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
    ui::LazyIconStyle lazy(QStyleFactory::create(QStringLiteral("Fusion")));
    QStyleOption option;
    option.direction = direction;

    QIcon late;
    {
        // The option is gone when the icon is first drawn: its direction was kept.
        QStyleOption asked = option;
        late = lazy.standardIcon(which, &asked);
    }
    const QImage expected = plain->standardIcon(which, &option).pixmap(QSize(16, 16)).toImage();
    QVERIFY(!expected.isNull());
    QCOMPARE(late.pixmap(QSize(16, 16)).toImage(), expected);
    QCOMPARE(late.actualSize(QSize(64, 64)), plain->standardIcon(which, &option).actualSize(QSize(64, 64)));
    QVERIFY(!late.isNull());
    // A copy draws the same.
    const QIcon copy = late;
    QCOMPARE(copy.pixmap(QSize(16, 16)).toImage(), expected);
}

void TestLazyIconStyle::toolBarShownWithItsIcon()
{
    // A tool bar too narrow for its actions shows its overflow button with the style's arrow.
    QApplication::setStyle(new ui::LazyIconStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    QToolBar bar;
    for (int i = 0; i < 8; ++i)
        bar.addAction(QStringLiteral("action %1").arg(i));
    bar.resize(60, 30);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QToolButton* overflow = nullptr;
    for (QToolButton* button : bar.findChildren<QToolButton*>())
        if (button->objectName() == QLatin1String("qt_toolbar_ext_button"))
            overflow = button;
    QVERIFY(overflow);
    QTRY_VERIFY(overflow->isVisible());
    std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
    QStyleOption option;
    option.initFrom(&bar);
    QCOMPARE(overflow->icon().pixmap(QSize(16, 16)).toImage(),
        plain->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &option, &bar).pixmap(QSize(16, 16)).toImage());
}

QTEST_MAIN(TestLazyIconStyle)
#include "tst_lazyiconstyle.moc"
