#pragma once

#include "ui/Dialogs.h"

// The real boxes, and the real server question. They live with the frame, which knows every window family:
// the shared dialogs interface below them stays free of any one window.
class MessageBoxDialogs : public Dialogs {
public:
    bool askYesNo(QWidget* parent, const QString& title, const QString& text, Icon icon) override;
    void inform(QWidget* parent, const QString& title, const QString& text, Icon icon) override;
    bool askServer(QWidget* parent, const QString& settingsFile, core::ServerSettings& server) override;
    bool askServerEntry(QWidget* parent, const QString& title, ServerEntryFields& entry) override;
    bool askText(QWidget* parent, const QString& title, const QString& label, QString& text) override;
    bool askBan(QWidget* parent, const QString& title, const QString& text, core::BanTerms& terms) override;
    bool openInEditor(const QString& file) override;
    void openFolder(const QString& folder, std::function<void(bool shown)> done) override;
};

