/*
 * Covers how a host name becomes a .local name, and what a watcher with no links reports after
 * being started and told to trust.
 */
#include <gtest/gtest.h>

#include "agent/NetworkWatcher.hpp"

namespace panelwick {
namespace {

TEST(NetworkWatcher, HostNameIsLowerCaseDotLocal) {
    struct Case {
        const char* system;
        const char* want;
    };
    // An existing suffix is recognised in either case and not doubled, another domain still gets
    // .local appended, and an empty name becomes localhost.
    const Case cases[] = {
        {"Studio", "studio.local"},
        {"studio.local", "studio.local"},
        {"Studio.LOCAL", "studio.local"},
        {"box.example.org", "box.example.org.local"},
        {"", "localhost.local"},
    };
    for (const auto& k : cases) EXPECT_EQ(NetworkWatcher::hostName(k.system), k.want) << k.system;
    EXPECT_TRUE(NetworkWatcher::hostName().ends_with(".local"));
}

TEST(NetworkWatcher, IdleItSeesAndTrustsNothing) {
    NetworkWatcher network;
    network.start();
    network.trustCurrentNetworks();
    EXPECT_TRUE(network.trustedTargets().empty());
    EXPECT_TRUE(network.links().empty());
    EXPECT_TRUE(network.trusted().empty());
    EXPECT_TRUE(network.untrustedRouters().empty());
}

}  // namespace
}  // namespace panelwick
