/* ZLOCSEL: the modal language selection dialog.
 *
 * LanguageSelectDialog(instance, parent, language, mask)
 *   instance  not used
 *   parent    the parent window (a QWidget*), or null
 *   language  in: the current language (0 German, 1 English, 2 French, 3 Italian,
 *             4 Spanish, 5 Dutch); out: the chosen one when the user picks a language
 *   mask      bit i set: language i is offered
 * Result: -1 when language is null; when the caller's Qt application is no QApplication
 * (a QCoreApplication or QGuiApplication has no widgets) or the call comes from another
 * thread than the application's; or when the caller runs no Qt application and either
 * calls from another thread than the process's main thread or has no display to show the
 * dialog on: Qt's platform does not start there, or it shows no window to a user (offscreen,
 * minimal, vkkhrdisplay). 1 when the user picked a language other than the current one; 0
 * otherwise (the same language, Escape, or the close box).
 */
#ifndef ZLOCSEL_H
#define ZLOCSEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((visibility("default"))) int32_t LanguageSelectDialog(void* instance, void* parent, int32_t* language,
                                                                    int32_t mask);

typedef int32_t (*zlocsel_dialog_fn)(void*, void*, int32_t*, int32_t);

#ifdef __cplusplus
}
#endif

#endif
