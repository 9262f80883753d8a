#pragma once
// A PhoneLink over its real transports (its own WebSocket listener and the relay through Http),
// and the peers that reach it: the Python phone of tests/peers/phone_peer.py, and the raw
// WebSocket client of tests/peers/ws_raw_peer.py for what no well-behaved phone sends.
#include <gtest/gtest.h>

#include <string>

#include "PhoneLinkFixture.hpp"
#include "../support/LinePeer.hpp"
#include "../support/Memory.hpp"

namespace tarvish::test {

inline const std::string peersDir = std::string(TARVISH_SOURCE_DIR) + "/tests/peers/";

// The real host and the real HTTP client; the messages stood in, or the given ones. What must
// outlive a run is kept in the rig's folder, so restart() is a restart of the application's link.
struct RealLink : LinkRig {
    std::optional<std::string> service;
    std::shared_ptr<PhoneMessages> state;
    std::shared_ptr<PhoneHost> realHost;

    explicit RealLink(std::optional<std::string> serviceBase, std::shared_ptr<PhoneMessages> messagesOf = nullptr)
        : service(std::move(serviceBase)), state(std::move(messagesOf)) {
        make();
    }
    void make() {
        realHost = PhoneHost::standard();
        PhoneLink::Parts parts;
        parts.host = realHost;
        parts.keyStore = [s = store] { return s; };
        parts.serviceBase = [s = service] { return s; };
        parts.http = PhoneRelay::workerHttp();
        parts.messages = state ? state : messages;
        parts.defaults = &defaults;
        parts.computerName = [] { return std::string("Test Box"); };
        parts.outbox = &outbox;
        parts.stateFolder = dir / "phone";
        link = std::make_unique<PhoneLink>(std::move(parts));
        link->start();
        MainQueue::runUntil([&] { return link->running(); }, 10);
    }
    // The application ends and starts again: the same key, the same folder.
    void restart() {
        link.reset();
        realHost.reset();
        MainQueue::drain();
        make();
    }
    std::string pairingLink() {
        std::optional<std::string> url;
        link->pairingURL([&](std::optional<std::string> u) { url = u; });
        MainQueue::runUntil([&] { return url.has_value(); }, 10);
        return url.value_or("");
    }
    std::string port() const { return std::to_string(link->port()); }
};

inline std::unique_ptr<LinePeer> phone(const std::string& link, const std::string& mode, const std::string& where) {
    auto peer = std::make_unique<LinePeer>(std::vector<std::string>{"/usr/bin/python3", peersDir + "phone_peer.py", link, mode, where});
    EXPECT_TRUE(peer->started()) << peer->failure();
    EXPECT_TRUE(peer->waitEvent("connected")) << "the phone did not connect";
    return peer;
}

inline bool hasEvent(const LinePeer& peer, const std::string& ev) {
    for (const auto& e : peer.events())
        if (e.stringOr("ev") == ev) return true;
    return false;
}

}  // namespace tarvish::test
