"""What the development servers share: how they say where they listen, and how they end."""

import os
import signal


def end_at_sigterm(before=None):
    """Ends the process at once on SIGTERM, whatever the serving loop is doing.

    An exit raised inside the loop can be caught on its way out, and then the server lingers with its
    sockets closed while whoever waits for it waits forever. Every log line is already written and closed.
    """

    def stop(_signum, _frame):
        if before is not None:
            before()
        os._exit(0)

    signal.signal(signal.SIGTERM, stop)


def announce_port(port, port_file):
    """Writes the port to `port_file` (when given), whole, and prints it."""
    if port_file:
        temporary = port_file + ".tmp"
        with open(temporary, "w", encoding="ascii") as out:
            out.write(f"{port}\n")
        os.replace(temporary, port_file)  # readers never see half a number
    print(port, flush=True)
