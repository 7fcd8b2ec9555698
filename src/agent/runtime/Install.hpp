// The first-run copy of the default configuration into the support folder.
#pragma once

#include <string>

#include "platform/runtime/Bundle.hpp"
#include "platform/runtime/Paths.hpp"

namespace panelwick::Install {

// "<support folder>/panelwick.yaml". When nothing is at that path, the bundle's default
// configuration is copied there first. Never fails: a failed copy shows when the
// caller reads the file. Whatever is at the path already is never touched.
std::string userConfig(const Paths&, const Bundle&);

// The bundle's resources folder.
std::string resources(const Bundle&);

}  // namespace panelwick::Install
