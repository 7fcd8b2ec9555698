// Whether the desktop's settings schemas are installed, asked so that a later install is seen.
#pragma once

#include <initializer_list>

namespace panelwick {

// True when GLib's settings hold every one of these schemas. GLib reads its default schema
// source once per process, so the folders it reads are looked at afresh first and the default
// is asked only once they hold them all: schemas installed after a first miss are found.
bool settingsSchemasInstalled(std::initializer_list<const char*> ids);

}  // namespace panelwick
