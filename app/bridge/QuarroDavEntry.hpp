// One listing row as the facade hands it out: the core's row, its texts checked to be UTF-8.
#pragma once

#include "quarro/client/files/DavEntry.hpp"

namespace quarro::bridge {

using QuarroDavEntry = client::files::TDavEntry;

}  // namespace quarro::bridge
