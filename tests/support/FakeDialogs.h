#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "shell/Dialogs.h"

// Answers questions from a script instead of showing boxes, and records every box it was asked to show.
class FakeDialogs : public Dialogs {
public:
    struct Box {
        bool question = false;
        QString title;
        QString text;
        Icon icon = Icon::None;
    };

    QList<Box> boxes;
    QList<bool> answers;       // the next answers to questions, first first
    bool defaultAnswer = false; // when the script has run out: No, the boxes' default button
    // Runs while a box is "shown", as a real modal box runs its own event loop (replies keep arriving).
    std::function<void()> whileShown;

    bool askYesNo(QWidget*, const QString& title, const QString& text, Icon icon) override
    {
        boxes.append({true, title, text, icon});
        if (whileShown)
            whileShown();
        return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
    }

    void inform(QWidget*, const QString& title, const QString& text, Icon icon) override
    {
        boxes.append({false, title, text, icon});
        if (whileShown)
            whileShown();
    }
};
