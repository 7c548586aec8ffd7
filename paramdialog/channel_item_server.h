#pragma once
// The dialogs' requests through the library's channel client to the server process. Each
// request is a round trip, so the count of them is what an opening costs.
#include <cstdint>
#include <memory>

#include "devlibserver/channel_client.h"
#include "paramdialog/item_server.h"

namespace zm::paramdialog {

class ChannelItemServer final : public ItemServer {
public:
    // Holds the client: a host's ZM84Shutdown while the dialog runs lets go of the library's
    // hold, not of this one.
    explicit ChannelItemServer(std::shared_ptr<devlib::ChannelClient> c) : client_(std::move(c)) {}
    std::int32_t request(std::int32_t code, std::int32_t argument = 0) override {
        ++requests_;
        return client_->request(code, argument);
    }
    std::uint8_t* data() override { return client_->data(); }
    std::size_t data_size() const override {
        const std::int32_t n = client_->data_size();
        return static_cast<std::size_t>(n > 0 && n <= DEVLIB_DATA_SIZE ? n : std::int32_t{DEVLIB_DATA_SIZE});
    }
    bool answered() const override { return client_->last_failure() == devlib::ClientFailure::none; }
    long requests() const { return requests_; }

private:
    std::shared_ptr<devlib::ChannelClient> client_;
    long requests_ = 0;
};

} // namespace zm::paramdialog
