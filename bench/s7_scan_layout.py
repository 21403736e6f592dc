#!/usr/bin/env python3
"""Writes the probe's layout for GNU ld (cmake/s7_scan_layout.ld) from a traced S7 scan.

    s7_scan_layout.py LINK_MAP TRACE... > cmake/s7_scan_layout.ld

LINK_MAP is the probe's link map (-Map), TRACE the memory trace of one or more
S7 scans of that very program by Valgrind's Lackey (--trace-mem=yes). Every
input section of the program's code and constants that a scan touched is
listed, in the order the program has it now, in an output section of its own
ahead of the rest: the scan then touches a few contiguous 64 KiB windows of
the program instead of most of them (each window costs a page fault and
resident memory). The other constants, mbedTLS's among them, go after the
tables of the exception handling, whose start every run reads. A section the list names that a later build no longer has is
ignored by the linker: a stale list costs speed, never correctness.
"""
import bisect
import re
import sys

# Where each of the program's output sections of code and constants goes: the
# linker's own (.text, .rodata) and the ones this layout makes.
def placed_in(output):
    if output is None:
        return None
    if output == ".text" or output.startswith(".text."):
        return ".text.s7scan"
    if output == ".rodata" or output.startswith(".rodata."):
        return ".rodata.s7scan"
    return None


# glibc picks one of several copies of its string functions for the processor
# at start-up, and Valgrind's processor is not the one the program runs on:
# for a function of these families all copies are listed.
IFUNC_FAMILY = re.compile(r"^((?:mem|str|stp|wcs|wmem|rawmem)[a-z0-9_]*)-[a-z0-9_-]+\.o$")

# What a scan touches that the trace cannot show: the start-up code that reads
# the kernel's vDSO (Valgrind gives the program none), and constants only the
# kernel reads (the empty path of fstat, the path of the program itself).
NATIVE_ONLY = {
    ".text.s7scan": ["*libc.a:dl-object.o(.text)", "*libc.a:dl-lookup.o(.text)", "*libc.a:dl-setup_hash.o(.text)",
                     "*libc.a:dl-vdso.o(.text)"],
    ".rodata.s7scan": ["*libc.a:fstat64.o(.rodata.str1.1)", "*libc.a:dl-origin.o(.rodata.str1.1)"],
}


def input_sections(map_path):
    """(output section, input section, address, size, file) of the link map."""
    sections = []
    output = None
    pending = None
    started = False
    with open(map_path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if line.startswith("Linker script and memory map"):
                started = True
                continue
            if not started:
                continue
            heading = re.match(r"^(\.\S+)(?:\s+0x[0-9a-f]+\s+0x[0-9a-f]+)?\s*$", line)
            if heading:
                output = heading.group(1)
                continue
            # An input section's name, address, size and file on one line, or
            # a long name alone on its line and the rest on the next.
            name = re.match(r"^ (\S+)$", line)
            entry = re.match(r"^ (\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
            if entry and (entry.group(1) or pending):
                sections.append((output, entry.group(1) or pending, int(entry.group(2), 16), int(entry.group(3), 16),
                                 entry.group(4)))
            pending = name.group(1) if name else None
    return sections


def touched_addresses(trace_paths):
    addresses = set()
    for path in trace_paths:
        with open(path, encoding="utf-8", errors="replace") as lines:
            for line in lines:
                fields = line.split()
                if len(fields) == 2 and fields[0] in ("I", "L", "S", "M"):
                    try:
                        addresses.add(int(fields[1].split(",")[0], 16))
                    except ValueError:
                        pass
    return sorted(addresses)


def pattern(file_name, section):
    """The linker script's input section description of one input section."""
    base = file_name.split("/")[-1]
    member = re.match(r"^(lib[^()]*\.a)\((.*)\)$", base)
    if not member:
        return "*/%s(%s)" % (base, section) if "/" in file_name else "%s(%s)" % (base, section)
    archive, name = member.groups()
    family = IFUNC_FAMILY.match(name) if archive == "libc.a" else None
    if family:
        return "*libc.a:%s-*.o(.text .text.*)" % family.group(1) if section.startswith(".text") else \
               "*libc.a:%s-*.o(.rodata .rodata.*)" % family.group(1)
    return "*%s:%s(%s)" % (archive, name, section)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    addresses = touched_addresses(sys.argv[2:])
    sections = sorted((s for s in input_sections(sys.argv[1]) if placed_in(s[0]) and s[3] > 0), key=lambda s: s[2])

    def touched(address, size):
        first = bisect.bisect_left(addresses, address)
        return first < len(addresses) and addresses[first] < address + size

    # The linker keeps one copy of equal strings and constants (sections of
    # the names below) and may keep it in another file's section than the one
    # that uses it: which section a scan reads them in changes with the layout.
    # A file whose code a scan runs has all of them placed with it.
    merged = re.compile(r"^\.rodata(\..*)?\.(str|cst)[0-9.]+$")
    running = {file_name for output, _, address, size, file_name in sections
               if placed_in(output) == ".text.s7scan" and touched(address, size)}
    placed = {".text.s7scan": [], ".rodata.s7scan": []}
    for output, section, address, size, file_name in sections:
        if not touched(address, size) and not (file_name in running and merged.match(section)):
            continue
        description = pattern(file_name, section)
        if description not in placed[placed_in(output)]:
            placed[placed_in(output)].append(description)
    for output, descriptions in NATIVE_ONLY.items():
        placed[output] += [description for description in descriptions if description not in placed[output]]

    print("/* The probe's layout on Linux, written by bench/make_s7_scan_layout.sh: the code")
    print("   and constants an S7 scan touches, ahead of the rest; the other constants (mbedTLS's")
    print("   among them) after the exception tables. Added to GNU ld's own script (INSERT). */")
    # The constants start a segment of their own, as in the linker's script:
    # inserted before .rodata they come before its start.
    starts = {".text.s7scan": "",
              ".rodata.s7scan": "  . = SEGMENT_START(\"rodata-segment\", ALIGN(CONSTANT (MAXPAGESIZE))"
                                " + (. & (CONSTANT (MAXPAGESIZE) - 1)));\n"}
    for output, before in ((".text.s7scan", ".text"), (".rodata.s7scan", ".rodata")):
        print("SECTIONS\n{\n%s  %s :\n  {" % (starts[output], output))
        for description in placed[output]:
            print("    " + description)
        print("  }\n}\nINSERT BEFORE %s;" % before)
    # The other constants (mbedTLS's among them) go after the tables of the
    # exception handling, whose start every run reads.
    print("SECTIONS\n{\n  .rodata.rest :\n  {\n    *(.rodata .rodata.* .gnu.linkonce.r.*)\n  }\n}")
    print("INSERT AFTER .gcc_except_table;")


if __name__ == "__main__":
    main()
