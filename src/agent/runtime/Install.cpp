#include "agent/runtime/Install.hpp"

#include "platform/common/Files.hpp"

namespace panelwick::Install {

std::string userConfig(const Paths& paths, const Bundle& bundle) {
    const auto folder = paths.supportFolder();
    const auto file = folder + "/panelwick.yaml";
    // A symlink the user put there, even a dangling one, is theirs.
    if (files::linkStatus(file).exists()) return file;
    files::makeFolders(folder, 0700);
    if (auto text = files::read(resources(bundle) + "/panelwick.yaml")) files::createAtomically(file, *text, 0600);
    return file;
}

std::string resources(const Bundle& bundle) { return bundle.resources(); }

}  // namespace panelwick::Install
