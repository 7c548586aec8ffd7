// ZMTOOL: the engineering tool.
#include <QApplication>
#include <QScreen>
#include <QSessionManager>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "include/zlocsel.h"
#include "platform/dde/endpoint.h"
#include "platform/ui/qt_cursor.h"
#include "platform/ui/dialog_owner.h"
#include "platform/ui/qt_dialogs.h"
#include "platform/ui/qt_prompt.h"
#include "platform/ui/strings.h"
#include "tool/app/pictures.h"
#include "tool/app/startup.h"
#include "tool/sheet/qt/sheet_window.h"
#include "tool/shell/tool_io.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("ZMTOOL");
    // Sockets of killed programs would otherwise stay in the runtime folder for good.
    zm::platform::dde::sweep_abandoned_endpoints();
    app.setQuitOnLastWindowClosed(false);
    app.setWindowIcon(zm::editor::program_icon());

    // The command line as one string, as the program always took it: a path with blanks
    // may arrive in pieces. An empty name stays visible as "" so that it can be told.
    std::string command_line;
    for (int i = 1; i < argc; ++i) {
        command_line += (i > 1 ? " " : "") + std::string(*argv[i] != 0 ? argv[i] : "\"\"");
    }

    const char* quit = std::getenv("ZMTOOL_QUIT_AFTER_START");
    const bool quit_after_start = quit != nullptr && *quit != 0;
    zm::platform::QtPrompt screen_prompt;
    // With nobody at the screen (ZMTOOL_QUIT_AFTER_START), boxes go to stderr.
    zm::editor::ConsolePrompt stderr_prompt(stderr);
    zm::platform::Prompt& prompt =
        quit_after_start ? static_cast<zm::platform::Prompt&>(stderr_prompt) : screen_prompt;
    zm::platform::QtFileDialogs files(nullptr);
    zm::platform::QtDialogs dialogs(nullptr, zm::editor::named_icon);
    zm::platform::SystemDesktop desktop;
    zm::editor::ToolEngineeringIo io(prompt);
    zm::platform::QtCursors cursors;
    zm::editor::Shell shell({prompt, files, dialogs, desktop, io, &cursors}, {});
    shell.set_language_chooser([](int& language) {
        std::int32_t chosen = language;
        const std::int32_t r = LanguageSelectDialog(nullptr, zm::platform::dialog_owner(), &chosen, 7);
        language = chosen;
        return r > 0 ? 1 : 0;
    });
    // A desktop log-off asks to save first; Cancel keeps the session.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [&shell](QSessionManager& manager) {
        if (!shell.session_end(manager.allowsInteraction())) {
            manager.cancel();
        }
    });

    auto window = zm::editor::start_zmtool(shell, command_line, !quit_after_start);
    // A start that ended (its box said why) is a failure to whoever started the program.
    if (!window) {
        return 1;
    }
    // ZMTOOL_SCREENSHOT=file.png: grab the screen once the window has settled, then end
    // (the screenshot scripts run this under Xvfb). ZMTOOL_SCREENSHOT_COMMAND=N carries out
    // command N first, on the block numbered ZMTOOL_SCREENSHOT_BLOCK when one is named, so
    // a picture can show the connection diagram or a block's parameter dialog.
    if (const char* shot = std::getenv("ZMTOOL_SCREENSHOT"); shot && *shot) {
        const std::string file = shot;
        QTimer::singleShot(2500, [&window, file] {
            if (QScreen* s = QGuiApplication::primaryScreen()) {
                s->grabWindow(0).save(QString::fromStdString(file));
            }
            // A dialog the command opened ends first; its loop then hands back to the window's.
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modal->close();
                QTimer::singleShot(0, [&window] { window->end_program(0); });
                return;
            }
            window->end_program(0);
        });
        const char* command = std::getenv("ZMTOOL_SCREENSHOT_COMMAND");
        const char* block = std::getenv("ZMTOOL_SCREENSHOT_BLOCK");
        if (command != nullptr && *command != 0) {
            const int number = std::atoi(command);
            const int block_number = block != nullptr ? std::atoi(block) : 0;
            QTimer::singleShot(1000, [&window, &shell, number, block_number] {
                auto& tables = shell.model().tables;
                for (int row = 0; block_number > 0 && row < tables.block_count; ++row) {
                    if (tables.row(row).block_number == block_number && window->sheet_window() != nullptr) {
                        window->sheet_window()->editor().block_selected = true;
                        tables.current_block_row = row;
                    }
                }
                window->post_command(number);
            });
        }
    }
    // ZMTOOL_QUIT_AFTER_START=1: say what the start opened, then end (a check without a
    // display). The first command was posted before this, so it has run by then.
    if (quit_after_start) {
        QTimer::singleShot(0, [&window, &shell] {
            const auto& m = shell.model();
            std::printf("ZMTOOL started: %s, %d blocks, %d connections\n", shell.file_name().c_str(),
                        m.tables.block_count, m.tables.connection_count);
            std::fflush(stdout);
            // The settings are written as at a user's end, so they keep what the start opened.
            shell.session_end(false);
            window->end_program(0);
        });
    }
    return app.exec();
}
