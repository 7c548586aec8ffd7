/*
 * Ties the DDE client to the window: the constructor gives the client hooks that call the window,
 * socket activity or the one-second timer runs pump(), which lets the client work and passes its
 * loading state on, and watch() then matches the notifier to the socket now in use.
 */
#include "trend/app/tool_link.h"

#include <QMessageBox>

namespace zm::trend {

DdeToolLink::DdeToolLink(MainWindow& window, DdeClient& client) : window_(window), client_(client) {
    client_.hooks.repaint = [this] { window_.repaint_all(); };
    client_.hooks.refill_list = [this] { window_.refill_list(); };
    client_.hooks.reload_menu = [this] {
        window_.set_loading(client_.loading);
        window_.reload_menu();
    };
    client_.hooks.language = [this](int language) { window_.set_language(language); };
    client_.hooks.warning = [this](const std::string& text) {
        QMessageBox::warning(&window_, "Client", QString::fromStdString(text));
    };
    connect(&timer_, &QTimer::timeout, this, [this] { pump(); });
    timer_.start(1000);
}

void DdeToolLink::watch() {
    if (!client_.connected()) {
        notifier_.reset();
        return;
    }
    // The same socket keeps its notifier; a connection on another descriptor needs a new one.
    if (notifier_ && notifier_->socket() == client_.fd()) return;
    notifier_ = std::make_unique<QSocketNotifier>(client_.fd(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { pump(); });
}

void DdeToolLink::pump() {
    client_.pump();
    window_.set_loading(client_.loading && window_.mode().from_tool);
    watch();
}

void DdeToolLink::trend_dde_ensure_connection() {
    client_.trend_dde_ensure_connection();
    watch();
}

void DdeToolLink::request(const std::string& item) {
    if (item == "b1x6x0") client_.start_full_load();
    else client_.trend_dde_request(item);
    watch();
}

void DdeToolLink::terminate_all() {
    // The notifier goes before the conversation ends, so that it does not outlive the socket it
    // watches.
    notifier_.reset();
    timer_.stop();
    client_.trend_dde_terminate_all();
}

} // namespace zm::trend
