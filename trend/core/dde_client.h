#pragma once
// The trend program's side of the conversation with the engineering tool: the full load of
// the trend definitions at the start (the list of defined trends, the 400 trend items, then
// per set its L1READ block's title, input wiring and source names), the load of one set,
// and the upload of every trend item after a change. One operation is outstanding at a
// time; the next step starts from its answer. No Qt: the window pumps it when the
// conversation's socket is readable and checks its time-out.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/dde/client.h"
#include "trend/core/device_access.h"
#include "trend/core/trend_sets.h"

namespace zm::trend {

inline constexpr const char* kToolApplication = "ZQ84_32";
inline constexpr int kDdeTimeoutMs = 10000;
inline constexpr int kTrendItems = 400;
inline constexpr int kLoadStart = 120; // the load counter from the start until the trend list is in

struct DdeHooks {
    std::function<void()> repaint;
    std::function<void()> refill_list;
    std::function<void()> reload_menu;
    std::function<void(int)> language; // a trend header named the program's language
    std::function<void(const std::string&)> warning;
    // The tool took the last item of an upload.
    std::function<void()> uploaded;
};

class DdeClient {
public:
    DdeClient(TrendTables& tables, DeviceAccess& link, std::function<std::uint32_t()> tick_ms)
        : tables_(tables), link_(link), tick_(std::move(tick_ms)) {}

    DdeHooks hooks;
    bool from_tool = false;
    bool loading = true;
    int load_counter = 0;

    // Connects to the tool's endpoint (from the environment, or the one given) when no
    // conversation exists.
    void trend_dde_ensure_connection();
    void set_endpoint(std::string endpoint) { endpoint_ = std::move(endpoint); }
    bool connected() const { return client_.connected(); }
    std::string server_name() const { return client_.application(); }
    int fd() const { return client_.fd(); }

    bool trend_dde_request(const std::string& item);
    bool trend_dde_poke(const std::string& item, const std::string& data);
    // Handles what the tool has sent; then, past the deadline of an outstanding operation,
    // its time-out.
    void pump();

    // The whole load at the start: the trend list first.
    void start_full_load();
    // The one set's block data (the trend list or the tool strip chose it).
    void load_set(int set);
    // Every trend item in turn, from item 0 (later, when a transfer is outstanding).
    void upload_all();
    void trend_dde_terminate_all();

    bool busy() const { return pending_ != 0; }

    // A trend item's text into the tables (n = set x 20 + entry); false when it does not
    // parse. Headers also set the link, the language and the protocol.
    bool trend_parse_definition(int n, const std::string& text);

private:
    void acknowledge(bool positive, bool timed_out);
    void trend_apply_dde_data(const std::string& item, const std::string& data);
    void trend_dde_upload_item(int n);
    void load_next();
    void set_done(int set);
    void end_load();
    void request_source(int set, int from);
    void call(const std::function<void()>& f) {
        if (f) f();
    }

    TrendTables& tables_;
    DeviceAccess& link_;
    std::function<std::uint32_t()> tick_;
    platform::dde::Client client_;
    std::string endpoint_;
    int pending_ = 0; // 3 poke, 4 request
    std::string pending_item_;
    std::uint32_t deadline_ = 0;
    bool pending_upload_ = false;
    int inputs_[19] = {};
};

} // namespace zm::trend
