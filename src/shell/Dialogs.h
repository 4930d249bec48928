#pragma once

#include <QString>

class QWidget;

// Every modal question and message of the program goes through this, so tests can answer without a box.
class Dialogs {
public:
    enum class Icon { None, Information, Question, Warning, Critical };

    virtual ~Dialogs() = default;
    // A Yes/No question with No as the default button. True means Yes.
    virtual bool askYesNo(QWidget* parent, const QString& title, const QString& text, Icon icon) = 0;
    // A message with an OK button.
    virtual void inform(QWidget* parent, const QString& title, const QString& text, Icon icon) = 0;
};

// The real boxes.
class MessageBoxDialogs : public Dialogs {
public:
    bool askYesNo(QWidget* parent, const QString& title, const QString& text, Icon icon) override;
    void inform(QWidget* parent, const QString& title, const QString& text, Icon icon) override;
};

// The title of a box that has none of its own.
inline const QString kProgramTitle = QStringLiteral("Quillmark");
