// One change-feed answer as the facade hands it out: the core's answer, its texts checked to be UTF-8.
#pragma once

#include "quarro/client/files/DavChanges.hpp"

namespace quarro::bridge {

using QuarroDavChanges = client::files::TDavChanges;

}  // namespace quarro::bridge
