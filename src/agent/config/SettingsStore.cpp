#include "agent/config/SettingsStore.hpp"

#include "platform/common/Files.hpp"

namespace panelwick {

SettingsStore::SettingsStore(const Paths& paths) : folder_(paths.supportFolder()) {}

std::string SettingsStore::url() const { return folder_ + "/settings.json"; }

MacSettings SettingsStore::load() const {
    auto bytes = files::read(url());
    if (!bytes) return {};
    return MacSettings::fromJSON(*bytes);
}

void SettingsStore::save(const MacSettings& settings) const {
    // The support folder also holds the agent's keys: private from the start.
    files::makeFolders(folder_, 0700);
    files::writeAtomically(url(), settings.json(), 0600);
}

}  // namespace panelwick
