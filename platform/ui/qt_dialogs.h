#pragma once
// Dialog templates realised as QDialogs; the procedure talks to them by control id.
#include <QFont>
#include <QIcon>
#include <functional>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/file_dialogs.h"

class QWidget;

namespace zm::platform {

// The font of every dialog from a template, and so of its dialog units: Liberation Sans
// (metrics of the small sans-serif face the templates were laid out in) at 8 points. Not
// the desktop's font, so that the room a template gives its texts is the same everywhere.
QFont dialog_font();

class QtDialogs final : public Dialogs {
public:
    // owner nullptr: the modal dialog that runs, else the main window (dialog_owner.h). icons gives the picture of an icon control by its name.
    QtDialogs(QWidget* owner, std::function<QIcon(const std::string&)> icons);
    int run(const DialogTemplate& dialog, const DialogProc& proc) override;

private:
    QWidget* owner_;
    std::function<QIcon(const std::string&)> icons_;
};

class QtFileDialogs final : public FileDialogs {
public:
    // owner nullptr: as for QtDialogs.
    explicit QtFileDialogs(QWidget* owner) : owner_(owner) {}
    std::optional<std::string> choose(const FileDialogRequest& request, const std::string& initial) override;

private:
    QWidget* owner_;
};

} // namespace zm::platform
