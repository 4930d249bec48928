/*
 * Asks how long a ban lasts and why. The constructor builds the form and preselects the offered
 * terms, terms() reads the current choice back as BanTerms, and durationChosen() enables the
 * custom fields only for Custom and redraws the end-time line from terms(). The item indexes of
 * both combo boxes double as indexes into the tables of seconds below, so the item order and the
 * enums must agree.
 */
#include "players/BanDialog.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 24 * kHour;

// Indexed by Duration (OneHour to OneWeek) and by Unit; a reordered combo list or enum would map a
// choice to the wrong length.
constexpr qint64 kFixedSeconds[] = {kHour, kDay, 3 * kDay, 7 * kDay};
constexpr qint64 kUnitSeconds[] = {60, kHour, kDay, 7 * kDay};

} // namespace

BanDialog::BanDialog(const QString& title, const QString& text, const core::BanTerms& offered, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("banDialog"));
    setWindowTitle(title);

    m_text = new QLabel(text, this);
    m_text->setObjectName(QStringLiteral("banQuestion"));
    m_text->setWordWrap(true);

    m_duration = new QComboBox(this);
    m_duration->setObjectName(QStringLiteral("banDuration"));
    m_duration->addItems({tr("1 hour"), tr("1 day"), tr("3 days"), tr("1 week"), tr("Custom"), tr("Permanent")});

    m_customAmount = new QSpinBox(this);
    m_customAmount->setObjectName(QStringLiteral("banCustomAmount"));
    // The constructor clamps an offered amount to this same 1 to 9999 range.
    m_customAmount->setRange(1, 9999);
    m_customAmount->setValue(30);
    m_customUnit = new QComboBox(this);
    m_customUnit->setObjectName(QStringLiteral("banCustomUnit"));
    m_customUnit->addItems({tr("minutes"), tr("hours"), tr("days"), tr("weeks")});
    auto* custom = new QHBoxLayout;
    custom->addWidget(m_customAmount);
    custom->addWidget(m_customUnit, 1);

    m_reason = new QLineEdit(this);
    m_reason->setObjectName(QStringLiteral("banReason"));
    m_reason->setPlaceholderText(tr("optional, kept with the ban in this program"));
    m_reason->setMaxLength(200);

    m_ends = new QLabel(this);
    m_ends->setObjectName(QStringLiteral("banEnds"));

    auto* form = new QFormLayout;
    form->addRow(tr("&Duration:"), m_duration);
    // A row of two fields: its label is given the first one, for its key to reach it.
    auto* customLabel = new QLabel(tr("&Custom:"), this);
    customLabel->setBuddy(m_customAmount);
    form->addRow(customLabel, custom);
    form->addRow(tr("&Reason:"), m_reason);
    form->addRow(QString(), m_ends);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("banButtons"));
    m_buttons->button(QDialogButtonBox::Ok)->setText(tr("&Ban"));
    m_buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("banOk"));
    m_buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("banCancel"));
    // A ban is not made by a stray Enter: Cancel is the default, as No is in the other questions.
    m_buttons->button(QDialogButtonBox::Ok)->setAutoDefault(false);
    m_buttons->button(QDialogButtonBox::Cancel)->setDefault(true);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addLayout(form);
    layout->addWidget(m_buttons);

    // What the admin gave last time (or the caller's offer), else an hour: the mildest.
    int chosen = OneHour;
    if (!offered.seconds) {
        // Without seconds, terms equal to default-constructed ones count as no offer and fall back
        // to an hour; any other terms, such as ones carrying only a reason, mean a permanent ban.
        chosen = offered == core::BanTerms{} ? OneHour : Permanent;
    } else {
        chosen = Custom;
        for (int i = OneHour; i <= OneWeek; ++i)
            if (*offered.seconds == kFixedSeconds[i])
                chosen = i;
        if (chosen == Custom) {
            int unit = Minutes;
            // Picks the largest unit that divides evenly: 7200 seconds fails weeks and days, then
            // 3600 divides it, giving 2 hours; 90 seconds matches no unit and keeps Minutes, shown
            // as 1 after integer division.
            for (int u = Weeks; u >= Minutes; --u)
                if (*offered.seconds % kUnitSeconds[u] == 0) {
                    unit = u;
                    break;
                }
            m_customUnit->setCurrentIndex(unit);
            m_customAmount->setValue(int(qBound(qint64(1), *offered.seconds / kUnitSeconds[unit], qint64(9999))));
        }
    }
    m_reason->setText(offered.reason);
    // Set before the signals are connected, so filling the form does not fire durationChosen()
    // repeatedly; the single call below settles the enabled state and the label.
    m_duration->setCurrentIndex(chosen);
    connect(m_duration, &QComboBox::currentIndexChanged, this, &BanDialog::durationChosen);
    connect(m_customAmount, &QSpinBox::valueChanged, this, &BanDialog::durationChosen);
    connect(m_customUnit, &QComboBox::currentIndexChanged, this, &BanDialog::durationChosen);
    durationChosen();
    m_duration->setFocus();
}

core::BanTerms BanDialog::terms() const
{
    core::BanTerms terms;
    terms.reason = m_reason->text().trimmed();
    const int chosen = m_duration->currentIndex();
    if (chosen >= OneHour && chosen <= OneWeek)
        terms.seconds = kFixedSeconds[chosen];
    else if (chosen == Custom)
        terms.seconds = qint64(m_customAmount->value()) * kUnitSeconds[qBound(0, m_customUnit->currentIndex(), 3)];
    return terms;
}

void BanDialog::durationChosen()
{
    const bool custom = m_duration->currentIndex() == Custom;
    m_customAmount->setEnabled(custom);
    m_customUnit->setEnabled(custom);
    const core::BanTerms chosen = terms();
    // The end shown is counted from now, when the choice changes, not from when Ban is pressed.
    m_ends->setText(chosen.seconds
            ? tr("Lifted by this program on %1 (the program must be running then, or it lifts it at its next start).")
                  .arg(QLocale().toString(QDateTime::currentDateTime().addSecs(*chosen.seconds), QLocale::ShortFormat))
            : tr("Stays until someone removes it."));
}
