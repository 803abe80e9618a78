#pragma once

namespace hosts {

// The line by which a later run recognises our integration in a user's start-up file, the
// same in Maya's userSetup.py and Houdini's houdini.env. A fixed interface: files integrated
// by earlier versions carry it.
constexpr char Marker[] = "#tolvan_installed";

} // namespace hosts
