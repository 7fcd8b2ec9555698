#include "platform/common/ConfigFile.hpp"

#include <cerrno>
#include <system_error>

#include "core/base/Text.hpp"
#include "platform/common/Files.hpp"

namespace panelwick::ConfigFile {

Config load(const std::string& path) {
    auto result = files::readFile(path);
    if (!result.ok()) throw std::system_error(result.error, std::generic_category(), path);
    if (!text::isValidUTF8(result.data)) throw std::system_error(EILSEQ, std::generic_category(), path);
    return ConfigLoader::parse(result.data);
}

}  // namespace panelwick::ConfigFile
