// Reading the configuration file; Core's ConfigLoader::parse does the rest.
#pragma once

#include <string>

#include "core/config/Config.hpp"

namespace panelwick::ConfigFile {

// Reads a file and parses it. A file that cannot be read, or is not UTF-8 (EILSEQ),
// throws std::system_error whose what() is "<path>: <reason>"; a text that does not
// decode or validate throws ConfigError.
Config load(const std::string& path);

}  // namespace panelwick::ConfigFile
