/*
 * Swaps the single QTranslator that gives Qt's own texts their language, keeping a file-wide
 * pointer to it so that the next call can take it out.
 */
#include "platform/ui/qt_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace zm::platform {

namespace {

QTranslator* installed = nullptr;

} // namespace

bool use_qt_language(int language) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return false;
    // The old translation goes before the new one loads, so a failed load leaves English, not the
    // previous language.
    if (installed != nullptr) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    // Qt's source texts are English, so 1 needs no translator and counts as success.
    if (language != 0 && language != 2)
        return true;
    const QLocale locale(language == 0 ? QLocale::German : QLocale::French);
    auto* translator = new QTranslator(app);
    // "qt" is the catalogue that pulls in the base, the print support and the others.
    if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

} // namespace zm::platform
