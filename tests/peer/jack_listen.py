#!/usr/bin/env python3
"""jack_listen: mido over python3-rtmidi records what passes a JACK MIDI port.

    jack_listen.py NAME FORWARD_TO OUTFILE

Makes the JACK client NAME with the MIDI input port "in", prints the port's
name ("NAME:in"), writes every message that comes there, one a line in hex
as mido parsed it, into OUTFILE, and passes it on to the JACK port
FORWARD_TO ("d10sim:in"), until standard input ends. Placed between a
program and a synthesizer, it reads what the program sends independently of
the suite: mido parses the bytes, python-rtmidi is the JACK client.
"""

import sys
import time

import mido


def main():
    name, forward_to, out_path = sys.argv[1], sys.argv[2], sys.argv[3]
    backend = mido.Backend("mido.backends.rtmidi/UNIX_JACK")
    onward = backend.open_output(forward_to)
    with open(out_path, "w") as out:
        def came(message):
            out.write(message.hex() + "\n")
            out.flush()
            onward.send(message)

        port = backend.open_input("in", virtual=True, client_name=name, callback=came)
        print(name + ":in", flush=True)
        sys.stdin.read()
        time.sleep(0.2)
        port.close()
        onward.close()


if __name__ == "__main__":
    main()
