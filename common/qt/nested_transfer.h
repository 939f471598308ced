#pragma once
// Waiting on the GUI thread for work done on a worker (a network transfer, a packing): a nested event
// loop keeps the windows painting and answering until the work ends, or until the program is quitting —
// then the work is aborted and its worker joined before the caller goes on. Every program uses this one
// loop and this one flag.

namespace pexa::common {
class BackgroundWork;
}

namespace pexa::qt {

// Starts the work and runs the nested loop until it has ended. Afterwards the work has ended (finished,
// or aborted when the program began quitting meanwhile). Fits where a WorkWait is asked for.
void RunNested(common::BackgroundWork& work);

// The program is going away (its window closed, "Exit", the session ends): running nested loops end and
// their transfers are aborted; later ones abort at once.
void BeginQuitting();
[[nodiscard]] bool Quitting();

// For a program that starts afresh after quitting (a test that closed its window, say).
void ResetQuitting();

}  // namespace pexa::qt
