#pragma once
// Waiting for a network transfer on the GUI thread: a nested event loop keeps the windows painting and
// answering until the transfer ends, or until the program is quitting — then the transfer is aborted and
// its worker joined before the caller goes on. Every program uses this one loop and this one flag.

namespace pexa::net {
class Transfer;
}

namespace pexa::qt {

// Starts the transfer and runs the nested loop until it has ended. Afterwards the transfer has ended
// (Done, Failed, or Aborted when the program began quitting meanwhile).
void RunNested(net::Transfer& transfer);

// The program is going away (its window closed, "Exit", the session ends): running nested loops end and
// their transfers are aborted; later ones abort at once.
void BeginQuitting();
[[nodiscard]] bool Quitting();

// For a program that starts afresh after quitting (a test that closed its window, say).
void ResetQuitting();

}  // namespace pexa::qt
