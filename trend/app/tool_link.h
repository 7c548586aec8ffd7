#pragma once
// The main window's link to the engineering tool: the DDE client, pumped when its socket
// is readable and once a second for its time-out.
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

#include "trend/app/main_window.h"
#include "trend/core/dde_client.h"

namespace zm::trend {

class DdeToolLink final : public QObject, public ToolLink {
public:
    DdeToolLink(MainWindow& window, DdeClient& client);

    bool connected() const override { return client_.connected(); }
    std::string server_name() const override { return client_.server_name(); }
    void trend_dde_ensure_connection() override;
    void request(const std::string& item) override;
    void upload_all() override { client_.upload_all(); }
    void load_set(int set) override { client_.load_set(set); }
    void terminate_all() override;
    int load_counter() const override { return client_.load_counter; }

private:
    void watch();
    void pump();

    MainWindow& window_;
    DdeClient& client_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer timer_;
};

} // namespace zm::trend
