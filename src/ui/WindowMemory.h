#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

class QWidget;

// Where the program's windows were, kept in windows.ini in the program's folder (beside its other files, so a
// portable copy keeps its own): each window's place and size by its name, and what the frame wants back at the
// next start (its geometry, the dock, the open tabs). A window reopened, in this run or the next, opens where
// it was left.
class WindowMemory {
public:
    static inline const QString kFileName = QStringLiteral("windows.ini");

    explicit WindowMemory(const QString& programFolder);

    QString filePath() const { return m_path; }

    // The window's place and size are kept whenever it is hidden or closed, under its objectName.
    static void keepPlaceOf(QWidget* window, const QString& programFolder);
    // Keeps the window's place now.
    void remember(const QWidget* window);
    // Puts the window where it was last left; false when it never was.
    bool restore(QWidget* window) const;

    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);

private:
    QString m_path;
};

// A tool window of `frame`: it stays above the frame and goes with it when the frame is minimised. Placed where
// it was last left, or else beside the frame, wholly inside the screen's available area; kept there once shown.
// Call before the window is first shown.
void openAsToolWindow(QWidget* window, QWidget* frame, const QString& programFolder);
