#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "ui/Dialogs.h"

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
    QList<bool> answers; // the next answers to questions, first first
    bool defaultAnswer = false; // when the script has run out: No, the boxes' default button
    // Runs while a box is "shown", as a real modal box runs its own event loop (replies keep arriving).
    std::function<void()> whileShown;

    // The server question: what each ask offered, and the scripted answers (nullopt is Cancel; Cancel too
    // when the script has run out).
    struct ServerAsk {
        QString settingsFile;
        core::ServerSettings offered;
    };
    QList<ServerAsk> serverAsks;
    QList<std::optional<core::ServerSettings>> serverAnswers;
    // The question for a server of the list: what each ask offered, and the scripted answers (nullopt is
    // Cancel; Cancel too when the script has run out).
    struct ServerEntryAsk {
        QString title;
        ServerEntryFields offered;
    };
    QList<ServerEntryAsk> serverEntryAsks;
    QList<std::optional<ServerEntryFields>> serverEntryAnswers;
    // One-line text questions: what each asked (title, label, offered text), and the scripted answers
    // (nullopt is Cancel; Cancel too when the script has run out).
    struct TextAsk {
        QString title;
        QString label;
        QString offered;
    };
    QList<TextAsk> textAsks;
    QList<std::optional<QString>> textAnswers;
    // Ban questions: what each asked (title, text), and the scripted answers (nullopt is Cancel; Cancel too
    // when the script has run out).
    struct BanAsk {
        QString title;
        QString text;
    };
    QList<BanAsk> banAsks;
    QList<std::optional<core::BanTerms>> banAnswers;
    // Files handed to the desktop's editor, and whether the desktop manages to open them.
    QStringList editedFiles;
    bool editorOpens = true;

    // The first box whose text starts with `start`, null while none has; good until the next box is shown.
    const Box* boxStartingWith(const QString& start) const
    {
        for (const Box& box : boxes)
            if (box.text.startsWith(start))
                return &box;
        return nullptr;
    }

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

    bool askServer(QWidget*, const QString& settingsFile, core::ServerSettings& server) override
    {
        serverAsks.append({settingsFile, server});
        const std::optional<core::ServerSettings> answer
            = serverAnswers.isEmpty() ? std::nullopt : serverAnswers.takeFirst();
        if (answer)
            server = *answer;
        return answer.has_value();
    }

    bool askServerEntry(QWidget*, const QString& title, ServerEntryFields& entry) override
    {
        serverEntryAsks.append({title, entry});
        const std::optional<ServerEntryFields> answer
            = serverEntryAnswers.isEmpty() ? std::nullopt : serverEntryAnswers.takeFirst();
        if (answer)
            entry = *answer;
        return answer.has_value();
    }

    bool askText(QWidget*, const QString& title, const QString& label, QString& text) override
    {
        textAsks.append({title, label, text});
        const std::optional<QString> answer = textAnswers.isEmpty() ? std::nullopt : textAnswers.takeFirst();
        if (answer)
            text = *answer;
        return answer.has_value();
    }

    bool askBan(QWidget*, const QString& title, const QString& text, core::BanTerms& terms) override
    {
        banAsks.append({title, text});
        if (whileShown)
            whileShown();
        const std::optional<core::BanTerms> answer = banAnswers.isEmpty() ? std::nullopt : banAnswers.takeFirst();
        if (answer)
            terms = *answer;
        return answer.has_value();
    }

    bool openInEditor(const QString& file) override
    {
        editedFiles.append(file);
        return editorOpens;
    }
};
