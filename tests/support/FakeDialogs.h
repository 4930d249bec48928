#pragma once

#include <QList>
#include <QString>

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

    bool askYesNo(QWidget*, const QString& title, const QString& text, Icon icon) override
    {
        boxes.append({true, title, text, icon});
        return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
    }

    void inform(QWidget*, const QString& title, const QString& text, Icon icon) override
    {
        boxes.append({false, title, text, icon});
    }
};
