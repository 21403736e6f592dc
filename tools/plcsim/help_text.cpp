/*
 * Supplies the program's command-line description in two lengths, both built from two constant
 * texts, so the usage lines exist once and cannot differ between a complaint and the full help.
 * Neither function keeps state, and each call returns a new string. Callers print the result
 * through %s or fputs, so a percent sign in the texts needs no doubling.
 */
#include "help_text.h"

#include <string>

namespace plcsim {
namespace {

// Kept apart from kOptions so that a complaint about one bad option stays at five lines of usage.
// The last line ends in a line feed because callers add none: Usage() in plcsim.cpp prints the
// problem, a line feed and then this text as it stands.
constexpr char kSynopsis[] =
    "usage: plcsim [--address A] [--port P] [--seconds N] [--stop-on-eof]\n"
    "              [--areas PE,PA,MK,TM,CT|none] [--db N:SIZE]... [--values FILE]\n"
    "              [--stopped | --mode MODE] [--leds LED[:flash],...] [--cycle LAST,MAX]\n"
    "              [--free-connections N] [--diagnostics ID@AGE,...]\n"
    "       plcsim --help\n";

// Begins with an empty line because HelpText() joins it straight to the synopsis. The figures are
// typed in by hand and must be changed together with the code: port 10102 and 600 seconds are
// defaults in Options, 256 and 512 bytes are kAreaBytes and kTimerCounterBytes, and the limits of
// 7 LEDs and 10 events are enforced in canned_answers.cpp. The sample values are exact: 40 30 00
// 00 is 1.375 * 2 = 2.75 as a REAL, 03 4A is 3 * 256 + 74 = 842, and 08 has only bit 3 set, hence
// I0.3.
constexpr char kOptions[] =
    "\n"
    "A simulated S7 controller (Snap7's server) for trying profiles and for the\n"
    "tests. It accepts any rack, slot, TSAP pair and connection type, so S7-300,\n"
    "S7-400, S7-1200, S7-1500 and LOGO! profiles all connect; it answers a PDU of\n"
    "480 bytes, the clock, the system status lists and the block list as a\n"
    "315-2 PN/DP (order code 6ES7 315-2EH14-0AB0), and area reads of what it\n"
    "serves. It prints \"plcsim listening on ADDRESS:PORT\" once it listens.\n"
    "\n"
    "Where and how long:\n"
    "  --address A   the IPv4 address to listen on (127.0.0.1)\n"
    "  --port P      the port to listen on, 1-65535 (10102; 102 needs root)\n"
    "  --seconds N   ends by itself after N seconds, 1-86400 (600); SIGTERM or\n"
    "                SIGINT (Ctrl-C) end it sooner\n"
    "  --stop-on-eof also ends when its standard input closes, so that it never\n"
    "                outlives the program that started it with a pipe; without\n"
    "                it, a closed or absent standard input (</dev/null, a\n"
    "                background job of a script) is ignored\n"
    "\n"
    "Memory:\n"
    "  --areas LIST  the areas served: inputs PE, outputs PA, flags MK (256 bytes\n"
    "                each; the default is PE,PA,MK), timers TM and counters CT\n"
    "                (512 bytes each), joined by commas, or none. The inputs\n"
    "                count up from 0 (byte n holds n), everything else is 0.\n"
    "  --db N:SIZE   serves data block N (1-65535) of SIZE bytes (1-65535), zeros;\n"
    "                may be repeated. A LOGO!'s V memory is DB1.\n"
    "  --values FILE sets contents from a file of lines\n"
    "                \"<area> <byte offset> <hex bytes>\": the area PE, PA, MK, TM,\n"
    "                CT or DBn (served by --areas or --db), the offset in decimal,\n"
    "                the bytes as pairs of hex digits with or without blanks\n"
    "                between them, big-endian as the controller keeps them. Blank\n"
    "                lines and lines starting with # are skipped.\n"
    "                  DB10 0 40 30 00 00   the REAL 2.75 at DB10.DBD0\n"
    "                  DB10 4 00 36         the INT 54 at DB10.DBW4\n"
    "                  DB10 6 01            DB10.DBX6.0 set\n"
    "                  MK 20 03 4A          the word 842 at MW20\n"
    "                  PE 0 08              input I0.3 (E0.3) set\n"
    "                Timer or counter n is served from the two bytes at n / 2\n"
    "                (rounded down) of its area, not at 2 n: \"TM 6 10 50\" sets\n"
    "                T12 (and T13) to the S5TIME 0x1050, 5 s; \"CT 1 00 42\" sets\n"
    "                Z3 (C3) to 42.\n"
    "\n"
    "Health, as the system status lists tell it (only what is given changes):\n"
    "  --stopped     the same as --mode STOP\n"
    "  --mode MODE   the operating mode: RUN (the default), STOP, STARTUP, HOLD,\n"
    "                DEFECT, or the whole mode byte as 0xNN (the previous mode in\n"
    "                the high four bits, the current one in the low four).\n"
    "                Snap7's client reports only 0x08 as RUN and 0x00 as unknown;\n"
    "                every other byte reads as STOP.\n"
    "  --leds LIST   the fault LEDs lit (SF, INTF, EXTF, BAF, BUS1F, BUS2F, BUS3F,\n"
    "                REDF, IFM1F, IFM2F), \":flash\" for flashing instead, at most\n"
    "                7, joined by commas; \"none\" for all off. RUN and STOP\n"
    "                follow the mode.\n"
    "  --cycle LAST,MAX\n"
    "                OB1's last and longest cycle in ms (0-32767)\n"
    "  --free-connections N\n"
    "                the free connection resources (0-65535)\n"
    "  --diagnostics LIST\n"
    "                the newest diagnostic buffer entries, newest first, at most\n"
    "                10: an event ID in hex and the age of its stamp in seconds,\n"
    "                or with the suffix m or h; a negative age lies ahead of the\n"
    "                clock. \"4302@90,4301@2h\" stamps event 4302 90 s and event\n"
    "                4301 two hours before the start. The older recorded entries\n"
    "                follow.\n"
    "\n"
    "  --help, -h    prints this text and ends\n"
    "\n"
    "A bad option ends it at once with exit code 2 and the reason on standard\n"
    "error; a port it cannot listen on, with exit code 1.\n"
    "\n"
    "Example: a stopped CPU with a lit SF LED and a data block of sample values\n"
    "  plcsim --port 10102 --stopped --leds SF --db 10:16 --values values.txt\n"
    "and a profile with \"IP-Addr....: 127.0.0.1:10102\" checks against it.\n";

}  // namespace

// The array converts to a string of its full length, as it holds no zero byte before its end.
std::string Synopsis() { return kSynopsis; }

// One operand has to be a std::string, since two character arrays cannot be joined with +. The
// synopsis comes first, so --help opens with the same lines that a complaint shows.
std::string HelpText() { return std::string(kSynopsis) + kOptions; }

}  // namespace plcsim
