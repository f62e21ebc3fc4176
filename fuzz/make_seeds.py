#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/.

The seeds are real examples: configuration files as operators write them,
the lines a control sends and race direction receives (sheets, comments,
messages and acknowledgements, and their awkward cases), what a TNC prints in
terminal mode, what terminals send for keys, and AGW frames as Direwolf,
crnode and the programs exchange them. Targets whose input starts with a
split byte (agw_decoder, agw_backend, keyparser, server, station) get each
stream with a few different splits; crnode's input is records (node_fuzz.cpp).

Run it again after changing a seed; files it did not write are left alone.
Seeds are written only for targets that exist (fuzz/<target>_fuzz.cpp).
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

SPLITS = [0, 1, 7, 200]  # whole, byte by byte, small pieces, large pieces


def write(target, name, data):
    if not os.path.exists(os.path.join(HERE, target + "_fuzz.cpp")):
        return  # no such target (yet)
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def write_split(target, name, stream, splits=SPLITS):
    if isinstance(stream, str):
        stream = stream.encode("latin-1")
    for s in splits:
        write(target, "%s.split%d" % (name, s), bytes([s]) + stream)


# --- configuration files ----------------------------------------------------

CONFIG = {
    "crpost-start.cfg": "NOMINATIVO I1ABC\r\nSTAZIONE PARTENZA\r\nPROVA 3\r\n"
                        "PONTE I1RLY\r\nNET NET\r\nDIREZIONE I1DIR\r\n",
    "crpost-finish-lf.cfg": "nominativo i1xyz\nstazione arrivo\nprova 12 km\n"
                            "net NET\ndirezione I1DIR\n",
    "crbase.cfg": "DIREZIONE I1DIR\r\nPONTE I1RLY\r\nNET NET\r\n",
    "crbase-station-file.cfg": "NOMINATIVO I1ABC\r\nSTAZIONE ARRIVO\r\nPROVA 3\r\n"
                               "DIREZIONE I1DIR\r\nNET NET\r\n",
    "two-blanks.cfg": "STAZIONE  PARTENZA\r\nPROVA  7\r\n",
    "comment-after-value.cfg": "NET NET ; the node on the hill\r\nPONTE I1RLY  relay\r\n",
    "twice.cfg": "NOMINATIVO I1AAA\r\nNOMINATIVO I1BBB\r\nSTAZIONE PARTENZA\r\n"
                 "STAZIONE BOH\r\n",
    "odd-lines.cfg": "\r\n\r\nNOBLANK\r\n PROVA 4\r\nPROVA\r\n\rNET X\rDIREZIONE I1DIR",
    "prova-digits-word.cfg": "PROVA 12 abc\r\n",
    "prova-letter.cfg": "PROVA A12\r\n",
    "prova-tenths.cfg": "PROVA 2.6\r\n",
    "prova-too-big.cfg": "PROVA 40000\r\n",
    "prova-halves.cfg": "PROVA 2.5\r\nPROVA 3.5\r\nPROVA -2.5\r\n",
    "prova-exponents.cfg": "PROVA 1E3\r\nPROVA 1d2\r\nPROVA 15e-1\r\nPROVA 1E\r\nPROVA 1E+\r\n",
    "prova-limits.cfg": "PROVA 32767\r\nPROVA -32768\r\nPROVA 32767.5\r\n"
                        "PROVA -32768.5\r\nPROVA 32768\r\n",
    "prova-signs.cfg": "PROVA -3\r\nPROVA +4\r\nPROVA -\r\nPROVA .5\r\nPROVA -.\r\n",
    "cp437.cfg": "NOMINATIVO \x85\x8a\r\nNET N\x00T\r\nDIREZIONE \xdb\xb1\r\n",
}
NUMBER_TEXTS = {
    "stage-empty": "",
    "stage-zero": " 0",
    "stage-blank-between": "1 2",
    "stage-tab": "\t7",
    "stage-partenza": "PARTENZA ",
    "stage-exponent": "1.5e1",
}


# --- lines as race direction receives them (without CR) ---------------------

LINES = {
    "finish-stage3-sheet12": "I1ABC> @A[ 3[ 12[101[10.25.3[[[[[[[[",
    "start-five-cars": "I1ABC> @P[ 3[ 12[101[[102[[103[[104[[105[",
    "start-empty": "I1ABC> @P[ 1[ 1[[[[[[[[[[",
    "finish-bracket-in-car": "I1ABC> @A[ 3[ 12[10[1[10.25.3[[[[[[[[",
    "start-bracket-in-car": "I1ABC> @P[ 3[ 12[10[1[[102[[103[[[[[",
    "finish-too-few": "I1ABC> @A[ 3[ 12[101",
    "finish-too-many": "I1ABC> @A[ 3[ 12[1[2[3[4[5[6[7[8[9[10[11[12[13",
    "start-negative-number": "I1ABC> @P[ 3[-5[[[[[[[[[[",
    "no-origin": "> @P[ 3[ 1[[[[[[[[[[",
    "lower-case-p": "I1ABC> @p[ 3[ 1[[[[[[[[[[",
    "comment": "I1ABC> %strada chiusa al km 3",
    "comment-empty": "I1ABC> %",
    "comment-twice": "I1ABC> %nota> %ancora",
    "message": "I1ABC> ciao direzione",
    "message-percent": "I1ABC> %non un messaggio",
    "message-sheet-like": "I1ABC> @P[ciao",
    "never-message": "I1ABC> x> %y",
    "only-at-start": "> soltanto",
    "finish-time5-message": "I1ABC> @A[ 3[ 12[101[10.25.3[[[[[[[[x> messaggio",
    "connected": "(1) CONNECTED to NET",
    "not-connected": "*** I1DIR not connected",
    "ack": "I1DIR> RICEVUTO FOGLIO N.  12",
    "high-bytes": "I1ABC> \x85\xdb\xb1\xff",
}
# A sheet as fields separated by LF: origin, race direction, role/stage/number
# bytes, cars and times 1-5, comment, message.
ROUND_TRIP = {
    "compose-finish": "I1ABC\nI1DIR\n\x02\x03\x00\x0c\x00\n101\n10.25.3\n\n\n\n\n\n\n\n\n"
                      "buca al km 2\nciao",
    "compose-start": "I1XYZ\nI1DIR\n\x01\x01\x00\x01\x00\n7\n\n8\n\n9\n\n10\n\n11\n\n\n",
    "compose-negative": "I1ABC\nI1DIR\n\x01\xfd\xff\xfb\xff\n\n\n\n\n\n\n\n\n\n\n\n",
}


# --- text a control or race direction receives --------------------------------

CR = "\r"
RECEIVED = {
    "link-setup": "(1) CONNECTED to I1RLY\r(1) CONNECTED to NET\r",
    "ack": "I1DIR> RICEVUTO FOGLIO N.  12\r",
    "ack-crlf": "I1DIR> RICEVUTO FOGLIO N. -3\r\n",
    "notices": "*** TNC LOST\r*** TNC RESTORED\r(1) LINK FAILURE with NET\r"
               "(1) BUSY fm NET\rCHANNEL NOT CONNECTED\rINVALID CALLSIGN\r"
               "(1) DISCONNECTED fm NET\r",
    "other-station": "I1XYZ> ci sei?\rI1XYZ> %nota\r",
    "long-line": "I1XYZ> " + "0123456789" * 25 + CR,
    "controls": "a\tb\x08c\x08\x08\x08d\ne\x07f\x0bg\x0ch\x1c\x1d\x1e\x1fi\x00\x01\x1b\r",
    "terminal-escapes": "\x1b[2J\x1b[H\x1b]0;titolo\x07\x1b[31mrosso\x1b[0m\r",
    "cp437": "\x85\x8a\x97 \xdb\xb1\xb0\xff\r",
    "backspace-col1": "\x08\x08x\r\x08y",
    "node-help": "Commands: s CALL text, C CALL, U, B\r",
}
SERVER_STREAMS = {
    "sheet-finish": "I1ABC> @A[ 3[ 12[101[10.25.3[[[[[[[[\r",
    "sheet-start-crlf": "I1ABC> @P[ 3[ 12[101[[102[[103[[[[[\r\n",
    "comment-message-sheet": "I1ABC> %buca al km 2\rI1ABC> ciao\r"
                             "I1ABC> @A[ 3[ 12[101[10.25.3[[[[[[[[\r",
    "two-sheets": "I1ABC> @P[ 3[ 1[7[[8[[[[[[[[\rI1XYZ> @A[ 3[ 2[7[10.1.1[[[[[[[[\r",
    "shorter-second-sheet": "I1ABC> @A[ 3[ 1[1[2[3[4[5[6[7[8[9[10\rI1XYZ> @A[ 4[ 2\r",
    "controls-in-line": "I1A\x00BC> @A[\t 3[ 12[1\n01[10.25.3[[[[[[[[\r",
    "cr-alone": "\r\r\n\r",
    "comment-empty": "I1ABC> %\r",
    "only-at-start": "> soltanto\r",
    "message-percent": "I1ABC> %non un messaggio\r",
    "message-sheet-like": "I1ABC> @P[ciao\r",
    "time5-message": "I1ABC> @A[ 3[ 12[101[10.25.3[[[[[[[[x> messaggio\r",
    "no-origin": "> @P[ 3[ 1[[[[[[[[[[\r",
    "unended": "I1ABC> @A[ 3[ 12[101[10.25.3[[[[[[[[",
    "link-setup": "(1) CONNECTED to I1RLY\r(1) CONNECTED to NET\r*** TNC LOST\r",
}


# --- what a terminal sends for keys ------------------------------------------

ESC = "\x1b"
KEYS = {
    "typing": "101\r10.25.3\r",
    "arrows-xterm": ESC + "[A" + ESC + "[B" + ESC + "[C" + ESC + "[D",
    "arrows-application": ESC + "OA" + ESC + "OB" + ESC + "OC" + ESC + "OD",
    "home-end": ESC + "[H" + ESC + "[F" + ESC + "[1~" + ESC + "[4~" + ESC + "OH" + ESC + "OF",
    "edit-keys": ESC + "[2~" + ESC + "[3~" + ESC + "[5~" + ESC + "[6~",
    "function-keys": ESC + "OP" + ESC + "OQ" + ESC + "OR" + ESC + "OS" + ESC + "[15~" +
                     ESC + "[17~" + ESC + "[18~" + ESC + "[19~" + ESC + "[20~" + ESC + "[21~",
    "linux-console-f": ESC + "[[A" + ESC + "[[B" + ESC + "[[E",
    "modifiers": ESC + "[1;5C" + ESC + "[1;2D" + ESC + "[3;3~" + ESC + "[1;9A" + ESC + "[Z",
    "csi-u": ESC + "[120;3u" + ESC + "[97;5u" + ESC + "[27;5;120~",
    "alt-x": ESC + "x" + ESC + "X",
    "alt-keys": ESC + "a" + ESC + "1" + ESC + "\x7f" + ESC + "\r",
    "esc-alone": ESC,
    "esc-esc": ESC + ESC + "[A",
    "utf8": "\xc3\xa0\xc3\xa8\xc3\xa9\xc3\xb9 \xe2\x82\xac \xe2\x96\x88 \xf0\x9f\x98\x80",
    "utf8-broken": "\xc3" + "a" + "\xe2\x82" + "\xff\xfe" + "\xed\xa0\x80",
    "controls": "\x00\x01\x08\x09\x0d\x1a\x7f",
    "bracketed-paste": ESC + "[200~incollato" + ESC + "[201~",
    "mouse-focus": ESC + "[<0;10;5M" + ESC + "[M !!" + ESC + "[I" + ESC + "[O",
    "private-and-intermediate": ESC + "[?1;2c" + ESC + "[ q" + ESC + "[>0;95;0c",
    "runaway": ESC + "[" + "1;" * 40 + "A",
    "cut-off": "ab" + ESC + "[1;",
    "edit-field": "12" + ESC + "[D" + ESC + "[D" + "9\x7f" + ESC + "[3~" + ESC + "[C" * 9 + "7\r",
}


# --- AGW frames -----------------------------------------------------------------

def frame(kind, data=b"", call_from="", call_to="", port=0, pid=0, user=0):
    if isinstance(data, str):
        data = data.encode("latin-1")

    def call(c):
        b = c.encode("latin-1")[:10]
        return b + b"\0" * (10 - len(b))

    return (bytes([port, 0, 0, 0, ord(kind), 0, pid, 0]) + call(call_from) + call(call_to) +
            struct.pack("<II", len(data), user) + data)


G_TEXT = ("1;Port1 first soundcard mono;" + "".join(
    "Port%d INVALID CHANNEL;" % n for n in range(2, 7)) + "\0")

# What a TNC (Direwolf, or crnode as one) sends to a client.
FROM_TNC = {
    "version": frame("R", struct.pack("<ii", 2005, 127)),
    "ports": frame("G", G_TEXT),
    "caps": frame("g", bytes([0, 1, 25, 4, 200, 4, 7, 0]) + struct.pack("<I", 1)),
    "registered": frame("X", b"\x01", "I1ABC"),
    "register-refused": frame("X", b"\x00", "I1ABC"),
    "connected-with": frame("C", "*** CONNECTED With Station NET\r\0", "NET", "I1ABC"),
    "connected-to": frame("C", "*** CONNECTED To Station I1ABC\r\0", "I1ABC", "I1DIR"),
    "data-ack": frame("D", "I1DIR> RICEVUTO FOGLIO N.  12\r", "NET", "I1ABC", pid=0xF0),
    "data-answer": frame("D", "answer\r", "TEST2", "TEST1", pid=0xF0),
    "outstanding": frame("Y", struct.pack("<I", 5), "I1ABC", "NET"),
    "outstanding-none": frame("Y", struct.pack("<I", 0), "I1ABC", "NET"),
    "port-queue": frame("y", struct.pack("<I", 0)),
    "disconnected": frame("d", "*** DISCONNECTED From Station NET\r\0", "NET", "I1ABC"),
    "retryout": frame("d", "*** DISCONNECTED RETRYOUT With NET\r\0", "NET", "I1ABC"),
    "monitor-i": frame("I", " 1:Fm TEST1 To TEST2 <I S0 R0 pid=0xF0 Len=9 P=0 >[13:15:53]\r"
                            "line one\r\r\0", "TEST1", "TEST2"),
    "monitor-t": frame("T", " 1:Fm TEST1 To TEST2 <SABME P>[13:15:50]\r\0", "TEST1", "TEST2"),
    "ssid-calls": frame("D", "x\r", "I1ABC-15", "NET-1", pid=0xF0),
    "full-call-field": frame("D", "y\r", "ABCDEFGHIJ", "KLMNOPQRST", pid=0xF0),
    "segmented-601": frame("D", ("0123456789" * 61)[:601], "TEST2", "TEST1", pid=0xF0),
    "empty-data": frame("D", "", "NET", "I1ABC", pid=0xF0),
}
# What a client (the programs' agw: backend) sends to a TNC or crnode.
FROM_CLIENT = {
    "ask-version": frame("R"),
    "ask-ports": frame("G"),
    "register": frame("X", "", "I1ABC"),
    "unregister": frame("x", "", "I1ABC"),
    "connect": frame("C", "", "I1ABC", "NET"),
    "connect-relay": frame("C", "", "I1ABC", "I1RLY"),
    "send-line": frame("D", "s I1DIR @A[ 3[ 12[101[10.25.3[[[[[[[[\r", "I1ABC", "NET", pid=0xF0),
    "send-via-relay": frame("D", "C NET\r", "I1ABC", "I1RLY", pid=0xF0),
    "ask-outstanding": frame("Y", "", "I1ABC", "NET"),
    "disconnect": frame("d", "", "I1ABC", "NET"),
    "monitor-on": frame("m"),
}
BAD_FRAMES = {
    "absurd-length": frame("D", "", "NET", "I1ABC")[:28] + struct.pack("<II", 0xFFFFFFFF, 0),
    "kind-not-letter": frame("?", "x"),
    "kind-nul": frame("\0", ""),
    "half-header": frame("D", "hello\r", "NET", "I1ABC")[:20],
    "half-data": frame("D", "hello there\r", "NET", "I1ABC")[:40],
}


def session_from_tnc():
    return b"".join(FROM_TNC[k] for k in (
        "version", "registered", "connected-with", "data-ack", "outstanding",
        "outstanding-none", "disconnected"))


def session_from_client():
    lines = ["s I1DIR %buca\r", "s I1DIR ciao\r", "s I1DIR @A[ 3[ 12[101[10.25.3[[[[[[[[\r"]
    return (FROM_CLIENT["ask-version"] + FROM_CLIENT["register"] + FROM_CLIENT["connect"] +
            b"".join(frame("D", l, "I1ABC", "NET", pid=0xF0) for l in lines) +
            FROM_CLIENT["ask-outstanding"] + FROM_CLIENT["disconnect"])


def main():
    for name, text in CONFIG.items():
        write("config", name, text)
    for name, text in NUMBER_TEXTS.items():
        write("config", name, text)

    for name, line in LINES.items():
        write("formats", name, line)
    for name, fields in ROUND_TRIP.items():
        write("formats", name, fields)

    for name, text in RECEIVED.items():
        write_split("station", name, text)
    for name, text in SERVER_STREAMS.items():
        write_split("server", name, text)
    for name, text in RECEIVED.items():
        write_split("server", "raw-" + name, text, [0, 3])

    for name, keys in KEYS.items():
        write_split("keyparser", name, keys)

    agw = {}
    agw.update({"tnc-" + k: v for k, v in FROM_TNC.items()})
    agw.update({"client-" + k: v for k, v in FROM_CLIENT.items()})
    agw.update({"bad-" + k: v for k, v in BAD_FRAMES.items()})
    agw["tnc-session"] = session_from_tnc()
    agw["client-session"] = session_from_client()
    agw["tnc-session-then-bad"] = session_from_tnc() + BAD_FRAMES["absurd-length"]
    for name, stream in agw.items():
        write_split("agw_decoder", name, stream, [0, 1, 37])

    # The agw: backend meets a TNC that has just answered its version query.
    tnc = {
        "link-up-and-talk": FROM_TNC["registered"] + FROM_TNC["connected-with"] +
                            FROM_TNC["data-ack"] + FROM_TNC["outstanding"] +
                            FROM_TNC["outstanding-none"] + FROM_TNC["disconnected"],
        "retryout": FROM_TNC["registered"] + FROM_TNC["retryout"],
        "refused-call": FROM_TNC["register-refused"],
        "incoming-connect": FROM_TNC["registered"] +
                            frame("C", "*** CONNECTED To Station I1XYZ\r\0", "I1XYZ", "I1ABC") +
                            frame("D", "ciao\r", "I1XYZ", "I1ABC", pid=0xF0),
        "second-caller": FROM_TNC["registered"] + FROM_TNC["connected-with"] +
                         frame("C", "*** CONNECTED To Station I1XYZ\r\0", "I1XYZ", "I1ABC"),
        "lower-case-calls": frame("X", b"\x01", "i1abc") +
                            frame("C", "*** CONNECTED With Station net\r\0", "net", "i1abc") +
                            frame("D", "x\r", "net", "i1abc", pid=0xF0),
        "monitor-noise": FROM_TNC["monitor-i"] + FROM_TNC["monitor-t"] + FROM_TNC["ports"] +
                         FROM_TNC["caps"] + FROM_TNC["port-queue"],
        "big-data": FROM_TNC["registered"] + FROM_TNC["connected-with"] +
                    frame("D", "x" * 4000 + "\r", "NET", "I1ABC", pid=0xF0),
        "then-garbage": FROM_TNC["registered"] + FROM_TNC["connected-with"] +
                        BAD_FRAMES["absurd-length"],
        "foreign-data": frame("D", "not for us\r", "I1XYZ", "I1ABC", pid=0xF0),
    }
    for name, stream in tnc.items():
        write_split("agw_backend", name, stream, [0, 1, 50])

    # crnode: records of tag (client), length, bytes; options byte first.
    def rec(client, data, flags=0):
        out = b""
        while True:
            piece, data = data[:255], data[255:]
            out += bytes([client | flags, len(piece)]) + piece
            if not data:
                return out

    def d(call_from, call_to, text):
        return frame("D", text, call_from, call_to, pid=0xF0)

    station = (FROM_CLIENT["ask-version"] + FROM_CLIENT["register"] + FROM_CLIENT["connect"])
    direction = (frame("R") + frame("X", "", "I1DIR") + frame("C", "", "I1DIR", "NET"))
    rally = (rec(1, direction) + rec(0, station) +
             rec(0, d("I1ABC", "NET", "s I1DIR %buca al km 2\r")) +
             rec(0, d("I1ABC", "NET", "s I1DIR @A[ 3[ 12[101[10.25.3[[[[[[[[\r")) +
             rec(1, d("I1DIR", "NET", "s I1ABC RICEVUTO FOGLIO N.  12\r")) +
             rec(0, FROM_CLIENT["ask-outstanding"]) + rec(0, FROM_CLIENT["disconnect"]))
    relay = (rec(2, frame("X", "", "I1RLY")) + rec(1, direction) +
             rec(0, frame("X", "", "I1ABC") + frame("C", "", "I1ABC", "I1RLY")) +
             rec(0, d("I1ABC", "I1RLY", "C NET\r")))
    session = (rec(0, station) +
               rec(0, d("I1ABC", "NET", "U\rC NODE2\rs NOBODY ciao\rhelp\rB\r")) +
               rec(0, FROM_CLIENT["connect"] + d("I1ABC", "NET", "c i1xyz\r")) +
               rec(2, frame("X", "", "I1XYZ")) + rec(0, d("I1ABC", "NET", "C I1XYZ\r")) +
               rec(2, d("I1XYZ", "I1ABC", "ciao\r")))
    # A station on the air reaches the node through the TNC (party 3).
    on_air = (rec(3, frame("X", b"\x01", "NET") + frame("X", b"\x01", "NODE2")) +
              rec(1, direction) +
              rec(3, frame("C", "*** CONNECTED To Station I1RAD\r\0", "I1RAD", "NET")) +
              rec(3, d("I1RAD", "NET", "s I1DIR @P[ 2[ 5[33[[[[[[[[[\r")) +
              rec(1, d("I1DIR", "NET", "s I1RAD RICEVUTO FOGLIO N.  5\r")) +
              rec(3, frame("Y", struct.pack("<I", 0), "NET", "I1RAD")) +
              rec(3, frame("d", "*** DISCONNECTED From Station I1RAD\r\0", "I1RAD", "NET")))
    node = {
        "radio-station": b"\0" + on_air,
        "radio-paced": b"\1" + on_air[:len(on_air) * 2 // 3] + rec(1, b"", 0x80) +
                       rec(3, b"", 0x40) + rec(3, b"", 0x40),
        "radio-refused-and-lost": b"\0" + rec(3, frame("X", b"\x00", "NET")) +
                                  rec(3, frame("C", "*** CONNECTED To Station I1RAD\r\0",
                                               "I1RAD", "NET")) +
                                  rec(3, BAD_FRAMES["absurd-length"]) +
                                  rec(3, frame("D", "x\r", "I1RAD", "NET", pid=0xF0)),
        "rally": b"\0" + rally,
        "rally-paced": b"\1" + rally + rec(0, b"", 0x40),
        "relay": b"\0" + relay,
        "sessions": b"\0" + session,
        "taken-call": b"\0" + rec(0, frame("X", "", "I1ABC")) + rec(1, frame("X", "", "I1ABC")) +
                      rec(0, b"", 0x80) + rec(1, frame("X", "", "I1ABC")),
        "direct-link": b"\0" + rec(0, frame("X", "", "I1ABC")) + rec(1, frame("X", "", "I1XYZ")) +
                       rec(0, frame("C", "", "I1ABC", "I1XYZ") + d("I1ABC", "I1XYZ", "ciao\r")),
        "gone-mid-link": b"\1" + rally[:len(rally) // 2] + rec(1, b"", 0x80) + rec(0, b"", 0x40),
        "garbage": b"\0" + rec(0, station) + rec(0, BAD_FRAMES["absurd-length"]) +
                   rec(0, FROM_CLIENT["register"]),
        "not-reading": b"\1" + rec(1, direction) + rec(0, station) +
                       rec(0, d("I1ABC", "NET", "U\r" * 100), 0x20) + rec(1, b"", 0x40),
    }
    for name, stream in node.items():
        write("node", name, stream)
    return 0


if __name__ == "__main__":
    sys.exit(main())
