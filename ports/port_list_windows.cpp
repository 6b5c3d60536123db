#include "host/catalog.h"
#include "ports/port_options.h"

// Windows: no port of its own yet; the built-in simulator is always there
// and takes no listing, as on Linux.

namespace ports {

using host::tool_text;

PortListing list_ports() {
    PortListing listing;
    listing.notes.push_back(
        tool_text("on Windows only the built-in simulator: --port sim or --port sim:PATH"));
    return listing;
}

}  // namespace ports
