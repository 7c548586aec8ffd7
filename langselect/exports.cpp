// The library's one export.
#include <QApplication>
#include <memory>

#include "include/zlocsel.h"
#include "langselect/language_select_dialog.h"

extern "C" int32_t LanguageSelectDialog(void* /*instance*/, void* parent, int32_t* language, int32_t mask) {
    if (language == nullptr) {
        return -1;
    }
    // Callers run a Qt application; a caller without one still gets its dialog.
    std::unique_ptr<QApplication> own_app;
    if (QApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "ZLOCSEL";
        static char* argv[] = {name, nullptr};
        own_app = std::make_unique<QApplication>(argc, argv);
    }
    zm::langselect::CLanguageSelectDlg dialog(static_cast<QWidget*>(parent), *language, mask);
    if (dialog.exec() != QDialog::Accepted) {
        return 0;
    }
    const int before = dialog.opening_language();
    *language = dialog.chosen_language();
    return *language != before ? 1 : 0;
}
