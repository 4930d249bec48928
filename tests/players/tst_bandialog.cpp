// The ban question as the admin fills it in: the duration chosen from the list (or a time of the admin's own),
// the reason typed, Ban or Cancel clicked.

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "players/BanDialog.h"
#include "shell/MessageBoxDialogs.h"

Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 24 * kHour;

// Picks an entry of a combo box with the keyboard, as a person does: focus, Home, then Down as often as needed.
void pick(QComboBox* box, int index)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(box, Qt::Key_Down);
}

// Types a number into a spin box in place of what it shows.
void typeNumber(QSpinBox* box, int value)
{
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QString::number(value));
}

} // namespace

class TestBanDialog : public QObject {
    Q_OBJECT
private slots:
    void chosenTerms_data();
    void chosenTerms();
    void offeredTermsShown_data();
    void offeredTermsShown();
    void cancelAndEnter();
    void askedThroughTheRealBoxes();
};

void TestBanDialog::chosenTerms_data()
{
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("amount"); // for Custom
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<std::optional<qint64>>("seconds");
    QTest::newRow("an hour") << int(BanDialog::OneHour) << 0 << 0 << QString() << std::optional<qint64>(kHour);
    QTest::newRow("a day, with a reason") << int(BanDialog::OneDay) << 0 << 0 << QStringLiteral("  spam  ")
                                          << std::optional<qint64>(kDay);
    QTest::newRow("three days") << int(BanDialog::ThreeDays) << 0 << 0 << QString() << std::optional<qint64>(3 * kDay);
    QTest::newRow("a week") << int(BanDialog::OneWeek) << 0 << 0 << QString() << std::optional<qint64>(7 * kDay);
    QTest::newRow("90 minutes") << int(BanDialog::Custom) << 90 << int(BanDialog::Minutes) << QString()
                                << std::optional<qint64>(90 * 60);
    QTest::newRow("one minute") << int(BanDialog::Custom) << 1 << int(BanDialog::Minutes) << QString()
                                << std::optional<qint64>(60);
    QTest::newRow("12 hours") << int(BanDialog::Custom) << 12 << int(BanDialog::Hours) << QString()
                              << std::optional<qint64>(12 * kHour);
    QTest::newRow("2 weeks") << int(BanDialog::Custom) << 2 << int(BanDialog::Weeks) << QString()
                             << std::optional<qint64>(14 * kDay);
    QTest::newRow("permanent") << int(BanDialog::Permanent) << 0 << 0 << QStringLiteral("cheat")
                               << std::optional<qint64>();
}

void TestBanDialog::chosenTerms()
{
    QFETCH(int, duration);
    QFETCH(int, amount);
    QFETCH(int, unit);
    QFETCH(QString, reason);
    QFETCH(std::optional<qint64>, seconds);
    BanDialog dialog(QStringLiteral("Warning"), QStringLiteral("Ban the address 10.1.2.3?"), {});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.findChild<QLabel*>("banQuestion")->text(), QStringLiteral("Ban the address 10.1.2.3?"));
    auto* durations = dialog.findChild<QComboBox*>("banDuration");
    auto* customAmount = dialog.findChild<QSpinBox*>("banCustomAmount");
    auto* customUnit = dialog.findChild<QComboBox*>("banCustomUnit");
    auto* reasonField = dialog.findChild<QLineEdit*>("banReason");
    QVERIFY(durations && customAmount && customUnit && reasonField);
    QCOMPARE(durations->count(), 6);
    pick(durations, duration);
    QCOMPARE(durations->currentIndex(), duration);
    // The own time is asked for only when chosen.
    QCOMPARE(customAmount->isEnabled(), duration == BanDialog::Custom);
    QCOMPARE(customUnit->isEnabled(), duration == BanDialog::Custom);
    if (duration == BanDialog::Custom) {
        typeNumber(customAmount, amount);
        pick(customUnit, unit);
    }
    QTest::keyClicks(reasonField, reason);
    QVERIFY(!dialog.findChild<QLabel*>("banEnds")->text().isEmpty());
    QTest::mouseClick(dialog.findChild<QPushButton*>("banOk"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const core::BanTerms terms = dialog.terms();
    QCOMPARE(terms.seconds, seconds);
    QCOMPARE(terms.reason, reason.trimmed());
}

// Asked again, the dialog shows what it is offered: a fixed duration as itself, any other as a time of its own
// in the largest unit that divides it.
void TestBanDialog::offeredTermsShown_data()
{
    QTest::addColumn<std::optional<qint64>>("seconds");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("amount");
    QTest::addColumn<int>("unit");
    QTest::newRow("nothing offered: an hour") << std::optional<qint64>() << QString() << int(BanDialog::OneHour) << 0 << 0;
    QTest::newRow("permanent, with a reason") << std::optional<qint64>() << QStringLiteral("x") << int(BanDialog::Permanent)
                                              << 0 << 0;
    QTest::newRow("three days") << std::optional<qint64>(3 * kDay) << QString() << int(BanDialog::ThreeDays) << 0 << 0;
    QTest::newRow("two weeks") << std::optional<qint64>(14 * kDay) << QString() << int(BanDialog::Custom) << 2
                               << int(BanDialog::Weeks);
    QTest::newRow("45 minutes") << std::optional<qint64>(45 * 60) << QString() << int(BanDialog::Custom) << 45
                                << int(BanDialog::Minutes);
}

void TestBanDialog::offeredTermsShown()
{
    QFETCH(std::optional<qint64>, seconds);
    QFETCH(QString, reason);
    QFETCH(int, duration);
    QFETCH(int, amount);
    QFETCH(int, unit);
    const core::BanTerms offered{seconds, reason};
    BanDialog dialog(QString(), QString(), offered);
    QCOMPARE(dialog.findChild<QComboBox*>("banDuration")->currentIndex(), duration);
    QCOMPARE(dialog.findChild<QLineEdit*>("banReason")->text(), reason);
    if (duration == BanDialog::Custom) {
        QCOMPARE(dialog.findChild<QSpinBox*>("banCustomAmount")->value(), amount);
        QCOMPARE(dialog.findChild<QComboBox*>("banCustomUnit")->currentIndex(), unit);
    }
    // Unchanged, it gives back what it was offered (an empty offer stands for an hour).
    const core::BanTerms unchanged = offered == core::BanTerms{} ? core::BanTerms{kHour, {}} : offered;
    QCOMPARE(dialog.terms(), unchanged);
}

// A stray Enter is no ban: Cancel is the default button. Cancel rejects.
void TestBanDialog::cancelAndEnter()
{
    for (const bool enter : {true, false}) {
        BanDialog dialog(QStringLiteral("Warning"), QStringLiteral("Ban?"), {});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        if (enter)
            QTest::keyClick(dialog.findChild<QComboBox*>("banDuration"), Qt::Key_Return);
        else
            QTest::mouseClick(dialog.findChild<QPushButton*>("banCancel"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
    }
}

// The program's boxes show this dialog for the ban question: what is filled in comes back; Cancel gives false.
void TestBanDialog::askedThroughTheRealBoxes()
{
    MessageBoxDialogs boxes;
    for (const bool accept : {true, false}) {
        QString seenTitle;
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<BanDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seenTitle = dialog->windowTitle();
            pick(dialog->findChild<QComboBox*>("banDuration"), BanDialog::OneWeek);
            QTest::keyClicks(dialog->findChild<QLineEdit*>("banReason"), QStringLiteral("team killing"));
            QTest::mouseClick(dialog->findChild<QPushButton*>(accept ? "banOk" : "banCancel"), Qt::LeftButton);
        });
        core::BanTerms terms;
        const bool answered = boxes.askBan(nullptr, QStringLiteral("Warning"), QStringLiteral("Ban 10.1.2.3?"), terms);
        QCOMPARE(seenTitle, QStringLiteral("Warning"));
        QCOMPARE(answered, accept);
        if (accept)
            QCOMPARE(terms, (core::BanTerms{7 * kDay, QStringLiteral("team killing")}));
        else
            QCOMPARE(terms, core::BanTerms{});
    }
}

QTEST_MAIN(TestBanDialog)
#include "tst_bandialog.moc"
