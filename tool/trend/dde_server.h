#pragma once
// The tool's server for the trend program: block values and texts, the input list and
// input names of a trend block, the trend definitions and the list of trends in use, read
// and written as items "b<block>x<kind>x<index>" (or "bl..."). It answers one initiate per
// arming (dde_enable_initiate, before the trend program is started) for application
// "ZQ84_32" and topic "ZQ84".
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dde/server.h"

namespace zm::model {
struct Model;
} // namespace zm::model

namespace zm::trend {

inline constexpr const char* kApplication = "ZQ84_32";
inline constexpr const char* kTopic = "ZQ84";
inline constexpr int kMaxConversations = 10;
inline constexpr int kMaxAdviseLinks = 30;
// A trend block has up to 20 inputs on pins 7 to 26.
inline constexpr int kTrendInputs = 20;

struct DdeItem {
    int block = 0;
    int kind = 0;
    int index = 0;
};

// "b%dx%dx%d" or "bl%dx%dx%d" on the first 19 characters; all three numbers, and a block
// number of 1 or more.
std::optional<DdeItem> parse_dde_item(std::string_view name);

struct DdeServerServices {
    model::Model& model;
    // "EXIT": the main window goes, through the tool's normal shut-down.
    std::function<void()> exit_program;
};

class ToolDdeServer final : public platform::dde::ServerHandler {
public:
    explicit ToolDdeServer(DdeServerServices services);
    // The endpoint variable it set goes with it: it would name a socket nobody listens on.
    ~ToolDdeServer() override;

    // Arms the server for one initiate; it starts listening first when it is not, and the
    // endpoint goes into ZM84_DDE_ENDPOINT for the program started next. false when it
    // cannot listen.
    bool dde_enable_initiate(platform::OsError* error = nullptr);
    // Every conversation ends (at shut-down).
    void dde_terminate_all() { server_.terminate_all(); }
    // Another engineering came in (a file opened, a new one made): what the conversations
    // read of the trends was the one that went, so their trend pokes are refused until
    // they read the trends again.
    void another_engineering() { trend_readers_.clear(); }
    // For the event loop: readable when dispatch() has work.
    int fd() const { return server_.fd(); }
    void dispatch() { server_.dispatch(); }
    platform::dde::Server& server() { return server_; }

    // The answer texts of a request, in order: the first, then for block values the
    // further parts 22 values on while the block has them. Empty for an invalid item.
    std::vector<std::string> request_texts(const std::string& item);
    // Applies a poked value; true when taken. Whether the conversation may poke trend items
    // is on_poke's to say.
    bool dde_poke_value(const DdeItem& item, std::string_view data);

    bool on_request(platform::dde::Server& s, platform::dde::ConversationId c, const std::string& item,
                    std::uint16_t format) override;
    bool on_poke(platform::dde::Server& s, platform::dde::ConversationId c, const std::string& item,
                 const std::string& data, std::uint16_t format) override;
    void on_execute(platform::dde::Server& s, platform::dde::ConversationId c,
                    const std::string& command) override;
    bool on_advise(platform::dde::Server& s, platform::dde::ConversationId c, const std::string& item,
                   std::uint16_t format, std::uint16_t flags) override;
    bool on_unadvise(platform::dde::Server& s, platform::dde::ConversationId c,
                     const std::string& item) override;
    void on_close(platform::dde::Server& s, platform::dde::ConversationId c) override;

    struct AdviseLink {
        platform::dde::ConversationId conversation = 0;
        int key = 0; // the block number of the item
        std::uint16_t format = 0;
        std::uint16_t flags = 0;
    };
    const std::vector<AdviseLink>& advise_links() const { return links_; }

private:
    // The value text of one item (before an empty text becomes "--").
    std::string item_text(const DdeItem& item);
    std::string input_list(int row);
    std::string input_name(int row, int connection);
    void box(const std::string& text, const std::string& caption);
    bool has_read_trends(platform::dde::ConversationId c) const;

    DdeServerServices s_;
    platform::dde::Server server_;
    std::vector<AdviseLink> links_;
    // The input names the last input-list request built, "=net" or "-B..." (empty: unconnected).
    std::array<std::string, kTrendInputs + 1> input_names_{};
    // The conversations that have read a trend item: only their trend pokes are taken. Kept
    // through a read back from the device: that is the engineering the trend program records,
    // and what the user changes in it is the engineering's. Another engineering clears them
    // (another_engineering): the table a trend program holds would overwrite its trends.
    std::vector<platform::dde::ConversationId> trend_readers_;
};

} // namespace zm::trend
