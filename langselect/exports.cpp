// The library's one export.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "include/zlocsel.h"
#include "langselect/language_select_dialog.h"
#include "platform/ui/host_window.h"

namespace {

// Whether a local stream socket at `path` takes connections (`abstract`: in the abstract
// namespace, as X servers also listen).
bool socket_answers(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.empty() || path.size() + offset >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return answers;
}

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Whether Qt's X platform would come up on $DISPLAY: the server takes this client (its
// cookie too) and has the screen the name asks for. A connection is made as Qt makes it;
// a socket that merely listens says neither.
bool x_display_answers() {
    if (env("DISPLAY").empty()) {
        return false;
    }
    int screen = 0;
    xcb_connection_t* const c = xcb_connect(nullptr, &screen);
    const bool answers =
        xcb_connection_has_error(c) == 0 && screen >= 0 && screen < xcb_setup_roots_length(xcb_get_setup(c));
    xcb_disconnect(c);
    return answers;
}

bool wayland_display_answers() {
    const std::string display = env("WAYLAND_DISPLAY").empty() ? "wayland-0" : env("WAYLAND_DISPLAY");
    if (display[0] == '/') {
        return socket_answers(display, false);
    }
    const std::string runtime = env("XDG_RUNTIME_DIR");
    return !runtime.empty() && socket_answers(runtime + "/" + display, false);
}

// Whether Qt finds a platform plugin of that name where it looks for one: the folder named by
// QT_QPA_PLATFORM_PLUGIN_PATH, then "platforms" below the plugin folders (QT_PLUGIN_PATH's,
// Qt's own, the program's folder). A plugin is known by the keys in its metadata, which
// are read without loading it.
bool platform_plugin_found(const QString& name) {
    QStringList folders;
    if (const QString direct = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !direct.isEmpty()) {
        folders << direct;
    }
    QStringList bases =
        qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    bases << QLibraryInfo::path(QLibraryInfo::PluginsPath)
          << QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
    for (const QString& base : bases) {
        folders << base + QStringLiteral("/platforms");
    }
    for (const QString& folder : folders) {
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
            if (!QLibrary::isLibrary(file.fileName())) {
                continue;
            }
            const QJsonObject meta = QPluginLoader(file.absoluteFilePath()).metaData();
            if (!meta.value(QStringLiteral("IID"))
                     .toString()
                     .startsWith(
                         QStringLiteral("org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface"))) {
                continue;
            }
            const QJsonArray keys =
                meta.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray();
            for (const QJsonValue& key : keys) {
                if (key.toString().compare(name, Qt::CaseInsensitive) == 0) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Whether Qt can start its platform plugin here. Qt ends the process when it cannot, so
// this is asked before a QApplication is made, as Qt will go about it: a plugin of the name
// must be there, and the platforms that need a display server need one that takes this
// client; the others (offscreen, minimal, vnc ...) are left to Qt.
bool platform_can_start() {
    std::string platforms = env("QT_QPA_PLATFORM");
    if (platforms.empty()) {
        // Qt's own choice: Wayland in a Wayland session, else X.
        platforms = env("XDG_SESSION_TYPE") == "wayland" ? "wayland;xcb" : "xcb";
    }
    // Qt tries a list separated by semicolons in turn, each name without regard to case.
    std::size_t start = 0;
    while (start <= platforms.size()) {
        const std::size_t end = std::min(platforms.find(';', start), platforms.size());
        const std::string name = platforms.substr(start, end - start);
        // "offscreen:size=..." has options.
        const std::string plugin =
            QString::fromStdString(name.substr(0, name.find(':'))).toLower().toStdString();
        if (!plugin.empty() && platform_plugin_found(QString::fromStdString(plugin)) &&
            (plugin == "xcb"                   ? x_display_answers()
             : plugin.rfind("wayland", 0) == 0 ? wayland_display_answers()
                                               : true)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

} // namespace

// -1 also where the dialog cannot be shown and ending the caller's process is no answer:
// a caller without a Qt application and no display to make one on; a Qt application
// without widgets; a thread other than the application's.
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
        if (!platform_can_start()) {
            std::fprintf(stderr, "ZLOCSEL: no display for the language dialog\n");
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
