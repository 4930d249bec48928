#pragma once

#include <QDialog>

#include "core/TimedBans.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// "Ban": how long a ban lasts (an hour, a day, three days, a week, a time of the admin's own, or for good)
// and an optional reason, asked before an address is banned.
class BanDialog : public QDialog {
    Q_OBJECT
public:
    // The durations offered, in the order of the list.
    enum Duration { OneHour, OneDay, ThreeDays, OneWeek, Custom, Permanent };
    // The units of a time of the admin's own.
    enum Unit { Minutes, Hours, Days, Weeks };

    BanDialog(const QString& title, const QString& text, const core::BanTerms& offered, QWidget* parent = nullptr);

    core::BanTerms terms() const;

    QComboBox* duration() const { return m_duration; }
    QSpinBox* customAmount() const { return m_customAmount; }
    QComboBox* customUnit() const { return m_customUnit; }
    QLineEdit* reason() const { return m_reason; }
    QDialogButtonBox* buttons() const { return m_buttons; }

private:
    void durationChosen();

    QLabel* m_text = nullptr;
    QComboBox* m_duration = nullptr;
    QSpinBox* m_customAmount = nullptr;
    QComboBox* m_customUnit = nullptr;
    QLineEdit* m_reason = nullptr;
    QLabel* m_ends = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};
