#pragma once
// SIGTERM, the request to end that log-out and shutdown send, turned into a readable descriptor so an
// event loop can act on it outside the signal handler.

namespace pexa::platform {

// Installs the handler once per process; the descriptor becomes readable at every SIGTERM. -1 when the
// handler cannot be installed (the default action, ending the process, then stays).
int TerminationDescriptor();

// Reads what the handler wrote, so the descriptor is quiet until the next signal.
void DrainTerminationDescriptor();

}  // namespace pexa::platform
