// The library's one export.
#include <QApplication>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <unistd.h>

#include "include/zlocsel.h"
#include "langselect/language_select_dialog.h"
#include "langselect/platform_probe.h"
#include "platform/ui/host_window.h"

namespace {

// The folder this library was loaded from: its platform helper lives beside it.
std::filesystem::path library_folder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&library_folder), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return std::filesystem::path(info.dli_fname).parent_path();
}

// Whether an application of the library's own would show the dialog to a user, asked once in a
// process: the helper's start costs a good part of a second, and the answer is the platform's.
// Asked on the process's main thread only.
bool own_application_can_show() {
    static std::optional<zm::langselect::ProbeAnswer> answer;
    if (!answer) {
        answer = zm::langselect::probe_platform(library_folder() / zm::langselect::kProbeProgram);
        // Qt's own reasons, once.
        if (!answer->shows && !answer->said.empty())
            std::fputs(answer->said.c_str(), stderr);
    }
    if (!answer->shows)
        std::fprintf(stderr, "ZLOCSEL: no display for the language dialog: %s\n", answer->reason.c_str());
    return answer->shows;
}

} // namespace

// -1 also where the dialog cannot be shown and ending the caller's process is no answer:
// a caller without a Qt application and no platform to make one on that starts and shows its
// windows to a user; a Qt application without widgets; a thread other than the application's.
extern "C" int32_t LanguageSelectDialog(void* /*instance*/, void* parent, int32_t* language, int32_t mask) {
    if (language == nullptr) {
        return -1;
    }
    // Callers run a Qt application; a caller without one still gets its dialog, made on the
    // process's main thread, the only one Qt's windows may live on.
    std::unique_ptr<QApplication> own_app;
    if (QCoreApplication::instance() == nullptr) {
        if (::gettid() != ::getpid()) {
            std::fprintf(stderr, "ZLOCSEL: the language dialog is shown from the main thread only\n");
            return -1;
        }
        if (!own_application_can_show()) {
            return -1;
        }
        static int argc = 1;
        static char name[] = "ZLOCSEL";
        static char* argv[] = {name, nullptr};
        own_app = std::make_unique<QApplication>(argc, argv);
    } else if (!zm::platform::widgets_here()) {
        std::fprintf(stderr, "ZLOCSEL: the language dialog needs the caller's QApplication and its thread\n");
        return -1;
    }
    // The parent is a handle of the caller's: taken only when it names a live window (a
    // widget or a native window id); the dialog ends as Cancel when that window goes.
    zm::langselect::CLanguageSelectDlg dialog(zm::platform::find_live_window(parent), *language, mask);
    zm::platform::end_with_owner(&dialog);
    if (dialog.exec() != QDialog::Accepted) {
        return 0;
    }
    const int before = dialog.opening_language();
    *language = dialog.chosen_language();
    return *language != before ? 1 : 0;
}
