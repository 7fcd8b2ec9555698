// The application delegate's devices and networks: the device listeners and their
// identity, pairing, revoking, saving the paired devices and trusting networks.
#include "agent/AppDelegate.hpp"

#include <algorithm>

#include "agent/pairing/TLSIdentity.hpp"
#include "core/base/Text.hpp"
#include "core/pairing/PairingLink.hpp"
#include "platform/common/TlsCredentials.hpp"

namespace panelwick {

void AppDelegate::updateDeviceListeners() {
    const std::string host = NetworkWatcher::hostName();
    auto& scheduler = platform_.scheduler;

    // Made once; a failure is tried again at once for another name and, for the same name,
    // on a report some minutes later (the key store or the name may have been mended).
    if (!identity_) {
        const auto now = scheduler.monotonic();
        const bool again = identityTriedAt_ && now - *identityTriedAt_ >= identityRetry;
        if (identityTriedFor_ != host || again) {
            identityTriedFor_ = host;
            identityTriedAt_ = now;
            identity_ = TLSIdentity::loadOrCreate(platform_.keys, access_, platform_.random, host, scheduler.now(),
                                                  whileAlive([this](const std::string& note) { log(note); }));
            identityPin_ = identity_ ? TLSIdentity::pin(identity_->leaf()) : std::nullopt;
        }
    }

    std::vector<std::string> before, after;
    if (server_) {
        const auto targets = network_->trustedTargets();
        before = server_->deviceListenerKeys();
        // A listener admits peers by the mask it was made with, so one whose interface
        // changed its mask is made anew.
        std::vector<ListenTarget> unchanged;
        for (const auto& target : targets) {
            auto known = listenerMasks_.find(target.name + " " + target.address);
            if (known == listenerMasks_.end() || known->second == target.mask) unchanged.push_back(target);
        }
        if (unchanged.size() != targets.size()) server_->listenForDevices(unchanged, identity_, host);
        server_->listenForDevices(targets, identity_, host);
        listenerMasks_.clear();
        for (const auto& target : targets) listenerMasks_[target.name + " " + target.address] = target.mask;
        after = server_->deviceListenerKeys();
    }

    const auto summary = network_->summary();
    if (summary != lastNetworkSummary_) {
        lastNetworkSummary_ = summary;
        log("Networks: " + summary);
    }
    if (after == before) return;
    if (after.empty()) {
        log("Not listening for devices");
        return;
    }
    const auto port = server_->deviceListenerPort(after.front()).value_or(devicePort());
    log("Listening for devices on " + text::joined(after, ", ") + " at https://" + host + ":" + std::to_string(port) + "/");
}

void AppDelegate::startPairing() {
    auto& scheduler = platform_.scheduler;
    const std::string code = pairing_.begin(scheduler.monotonic(), platform_.random);
    const std::string host = NetworkWatcher::hostName();
    const std::string address = "https://" + host + ":" + std::to_string(devicePort()) + "/";
    // Without a pin the square carries only the address.
    const std::string link =
        identityPin_ ? PairingLink{host, devicePort(), *identityPin_, pairing_.ticket(scheduler.monotonic())}.text()
                     : address;
    pairingBegan_ = scheduler.monotonic();
    pairingWindow_->show({code, address, link});
    showWindowPage("pairing");
}

void AppDelegate::expirePairing() {
    if (pairingWindow_->shown() && !pairing_.isPairing(platform_.scheduler.monotonic())) pairingWindow_->close();
    retryDeviceSave();
}

std::optional<std::string> AppDelegate::redeem(const std::string& code, const std::string& name) {
    auto& scheduler = platform_.scheduler;
    auto redeemed = pairing_.redeem(code, name, scheduler.monotonic(), scheduler.now(), platform_.random);
    if (!redeemed) {
        recordRefusal();
        return std::nullopt;
    }
    saveDevices();
    pairingWindow_->close();
    record(redeemed->device.name + " (" + redeemed->device.id + ")", "pair", "ok");
    return redeemed->token;
}

void AppDelegate::revoke(const std::string& deviceID) {
    const auto& devices = pairing_.devices();
    const auto it = std::find_if(devices.begin(), devices.end(), [&](const Device& d) { return d.id == deviceID; });
    if (it == devices.end()) return;
    const std::string what = "revoke " + it->name + " (" + it->id + ")";
    // Gone from the pairing state at once, so no session of this run admits it again,
    // whether or not the file can be written now.
    pairing_.revoke(deviceID);
    saveDevices();
    if (server_) server_->disconnect(deviceID);
    record(thisComputer, what, "ok");
}

void AppDelegate::saveDevices() {
    if (access_.saveDevices(pairing_.devices())) {
        devicesUnsaved_ = false;
        return;
    }
    // The store has reported it; the list is written again later, less often each time.
    devicesUnsaved_ = true;
    deviceSaveDelay_ = firstDeviceSaveDelay;
    nextDeviceSave_ = platform_.scheduler.monotonic() + deviceSaveDelay_;
}

void AppDelegate::retryDeviceSave() {
    if (!devicesUnsaved_ || platform_.scheduler.monotonic() < nextDeviceSave_) return;
    if (access_.saveDevices(pairing_.devices())) {
        devicesUnsaved_ = false;
        log("Paired devices saved to " + access_.devicesPath());
        return;
    }
    deviceSaveDelay_ = std::min(deviceSaveDelay_ * 2, lastDeviceSaveDelay);
    nextDeviceSave_ = platform_.scheduler.monotonic() + deviceSaveDelay_;
}

void AppDelegate::recordRefusal() {
    // A flood of wrong codes must not fill the disk: a few lines a minute, and a count of
    // the others with the next line written.
    const auto now = platform_.scheduler.monotonic();
    if (!refusalWindowStart_ || now - *refusalWindowStart_ >= refusalWindow) {
        refusalWindowStart_ = now;
        refusalsInWindow_ = 0;
    }
    if (refusalsInWindow_ >= refusalsPerWindow) {
        ++refusalsUnrecorded_;
        return;
    }
    ++refusalsInWindow_;
    std::string outcome = "refused";
    if (refusalsUnrecorded_ > 0) {
        outcome += " (and " + std::to_string(refusalsUnrecorded_) + " more before, not recorded)";
        refusalsUnrecorded_ = 0;
    }
    record("unpaired", "pair", outcome);
}

void AppDelegate::trustNetwork() {
    network_->trustCurrentNetworks();
    record(thisComputer, "trust network", "ok");
}

void AppDelegate::forgetNetworks() {
    network_->forgetAllNetworks();
    record(thisComputer, "forget all networks", "ok");
}

}  // namespace panelwick
