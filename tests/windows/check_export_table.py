#!/usr/bin/env python3
"""check_export_table.py DEF DLL [ALLOWED_IMPORTS]
   check_export_table.py --program EXE ALLOWED_IMPORTS...

Reads the export and import directories from the PE headers of DLL itself
and fails unless:
- the DLL's name and its exports are those of the module-definition file DEF:
  every name, in alphabetical order (the loader searches the name table by
  bisection), ordinal base 1 and each name at the ordinal DEF gives it, and
  no export by ordinal alone;
- every export is code of the DLL: a non-zero address inside an executable
  section, not a forwarder to another DLL;
- the DLL imports no MinGW runtime DLL (libgcc*, libstdc++*, libwinpthread*);
- with ALLOWED_IMPORTS (lines "DLL function [x86|x64]"), every import is a
  function of that list, by name, for the DLL's architecture: no other DLL,
  no other function and no import by ordinal.
With --program, EXE is a program: it needs no MinGW runtime DLL and imports
only functions of the union of the lists. On success it prints one line:
the exports, then the imported DLLs.
"""

import collections
import re
import struct
import sys

RUNTIME_DLL = re.compile(r"lib(gcc|stdc\+\+|winpthread)", re.IGNORECASE)
MACHINES = {0x014C: ("x86", 0x10B), 0x8664: ("x64", 0x20B)}  # machine: name, optional header magic
EXPORT_DIRECTORY, IMPORT_DIRECTORY = 0, 1
SECTION_EXECUTABLE = 0x20000000
Section = collections.namedtuple("Section", "name address size raw_size raw_offset characteristics")


class Failure(Exception):
    pass


def read_def(path):
    """The LIBRARY name and the exports of a .def file as {name: ordinal};
    a decorated name (pencrypt@16) is exported undecorated (--kill-at)."""
    library, exports, in_exports = None, {}, False
    with open(path, encoding="ascii") as lines:
        for number, line in enumerate(lines, 1):
            line = line.split(";", 1)[0].strip()
            if not line:
                continue
            words = line.split()
            if words[0] == "LIBRARY" and len(words) == 2:
                library, in_exports = words[1], False
            elif words == ["EXPORTS"]:
                in_exports = True
            else:
                entry = re.fullmatch(r"([A-Za-z_]\w*)(?:@\d+)?\s+@(\d+)", line)
                if not in_exports or not entry:
                    raise Failure(f"{path}:{number}: not understood: {line}")
                name, ordinal = entry[1], int(entry[2])
                if name in exports or ordinal in exports.values():
                    raise Failure(f"{path}:{number}: {name} @{ordinal} repeats a name or ordinal")
                exports[name] = ordinal
    if library is None or not exports:
        raise Failure(f"{path}: no LIBRARY line or no exports")
    return library, exports


class Image:
    """A PE file's headers and sections, read from its bytes."""

    def __init__(self, path):
        with open(path, "rb") as file:
            self.data = file.read()
        if self.data[:2] != b"MZ":
            raise Failure("not a PE file (no MZ signature)")
        (pe,) = self.unpack("<I", 0x3C)
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise Failure(f"not a PE file (no PE signature at e_lfanew {pe:#x})")
        machine, sections, _, _, _, optional_size, _ = self.unpack("<HHIIIHH", pe + 4)
        if machine not in MACHINES:
            raise Failure(f"machine {machine:#06x} is neither x86 nor x64")
        self.machine, magic = MACHINES[machine]
        optional = pe + 24
        if self.unpack("<H", optional)[0] != magic:
            raise Failure(f"optional header magic is not {magic:#x} for {self.machine}")
        # PE32 and PE32+ differ in the offset of NumberOfRvaAndSizes (the
        # wider ImageBase and stack and heap sizes); the directories follow it.
        count_at = optional + (92 if magic == 0x10B else 108)
        (count,) = self.unpack("<I", count_at)
        if count_at + 4 + 8 * count > optional + optional_size:
            raise Failure(f"{count} data directories overrun the optional header")
        self.directories = [self.unpack("<II", count_at + 4 + 8 * i) for i in range(count)]
        self.sections = []
        for i in range(sections):
            name, virtual_size, address, raw_size, raw_offset = self.unpack(
                "<8sIIII", optional + optional_size + 40 * i)
            (characteristics,) = self.unpack("<I", optional + optional_size + 40 * i + 36)
            self.sections.append(Section(name.rstrip(b"\0").decode("ascii", "replace"), address,
                                         max(virtual_size, raw_size), raw_size, raw_offset,
                                         characteristics))

    def unpack(self, layout, offset):
        if offset < 0 or offset + struct.calcsize(layout) > len(self.data):
            raise Failure(f"{struct.calcsize(layout)} bytes at {offset:#x} lie past the file's end")
        return struct.unpack_from(layout, self.data, offset)

    def section_of(self, rva):
        for section in self.sections:
            if section.address <= rva < section.address + section.size:
                return section
        return None

    def offset(self, rva):
        """The file offset of an address relative to the image base."""
        section = self.section_of(rva)
        if section is None or rva - section.address >= section.raw_size:
            raise Failure(f"address {rva:#x} is in no section's file data")
        return section.raw_offset + rva - section.address

    def at(self, layout, rva):
        return self.unpack(layout, self.offset(rva))

    def string(self, rva):
        start = self.offset(rva)
        end = self.data.find(b"\0", start)
        if end < 0:
            raise Failure(f"the string at {rva:#x} is not terminated")
        return self.data[start:end].decode("ascii", "replace")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def exports(self):
        """The DLL's name, the ordinal base, [(name, (ordinal, address))] in
        the name table's order, [(ordinal, address)] of the non-zero addresses
        that no name points to, and the export directory's address range (an
        export address inside it is a forwarder's text, not code)."""
        start, size = self.directory(EXPORT_DIRECTORY)
        if start == 0:
            raise Failure("the DLL has no export directory")
        name, base, functions, names, address_table, name_table, ordinal_table = self.at(
            "<12xIIIIIII", start)
        addresses = [self.at("<I", address_table + 4 * i)[0] for i in range(functions)]
        exports = []
        for i in range(names):
            export = self.string(self.at("<I", name_table + 4 * i)[0])
            (index,) = self.at("<H", ordinal_table + 2 * i)
            if index >= functions:
                raise Failure(f"export {export}: ordinal index {index} past {functions} addresses")
            exports.append((export, (base + index, addresses[index])))
        named = {ordinal - base for _, (ordinal, _) in exports}
        unnamed = [(base + i, address) for i, address in enumerate(addresses)
                   if i not in named and address != 0]
        return self.string(name), base, exports, unnamed, (start, start + size)

    def imports(self):
        """{DLL name: [function names, or #ordinal]} of the import directory."""
        entry, _ = self.directory(IMPORT_DIRECTORY)
        wide = self.machine == "x64"
        step, by_ordinal = (8, 1 << 63) if wide else (4, 1 << 31)
        imports = {}
        while entry:  # descriptors up to one of zeros
            lookup, _, _, name, address_table = self.at("<IIIII", entry)
            if (lookup, name, address_table) == (0, 0, 0):
                break
            thunk = lookup or address_table
            functions = []
            while True:
                (value,) = self.at("<Q" if wide else "<I", thunk)
                if value == 0:
                    break
                functions.append(f"#{value & 0xFFFF}" if value & by_ordinal
                                 else self.string((value & 0x7FFFFFFF) + 2))  # after the hint
                thunk += step
            imports[self.string(name)] = functions
            entry += 20
        return imports


def read_allowed(path):
    """{dll name in lower case: {function: architectures}} of the list."""
    allowed = {}
    with open(path, encoding="ascii") as lines:
        for number, line in enumerate(lines, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if len(words) not in (2, 3) or (len(words) == 3 and words[2] not in ("x86", "x64")):
                raise Failure(f"{path}:{number}: not understood: {line.strip()}")
            machines = {words[2]} if len(words) == 3 else {"x86", "x64"}
            allowed.setdefault(words[0].lower(), {}).setdefault(words[1], set()).update(machines)
    return allowed


def import_problems(imports, allowed, machine):
    problems = []
    for dll, functions in imports.items():
        names = allowed.get(dll.lower())
        if names is None:
            problems.append(f"imports from {dll}, which is not allowed ({' '.join(functions)})")
            continue
        for function in functions:
            if function.startswith("#"):
                problems.append(f"imports {dll} ordinal {function[1:]}, not a function by name")
            elif machine not in names.get(function, ()):
                problems.append(f"imports {dll} {function}, which old Windows ({machine}) lacks")
    return problems


def check(def_path, dll_path, allowed_path=None):
    library, expected = read_def(def_path)
    try:
        image = Image(dll_path)
        name, base, exports, unnamed, export_range = image.exports()
        imports = image.imports()
        forwards = {export: image.string(address) for export, (_, address) in exports
                    if export_range[0] <= address < export_range[1]}
    except Failure as failure:
        raise Failure(f"{dll_path}: {failure}") from None
    problems = []
    if name != library:
        problems.append(f"the export directory names the DLL {name}, the .def {library}")
    if base != 1:
        problems.append(f"the ordinal base is {base}, not 1")
    want = sorted(expected.items())
    got = [(export, ordinal) for export, (ordinal, _) in exports]
    if got != want:
        problems.append("exports (name @ordinal) in the name table:\n  "
                        + " ".join(f"{n}@{o}" for n, o in got) + "\nexpected:\n  "
                        + " ".join(f"{n}@{o}" for n, o in want))
    for ordinal, address in unnamed:
        problems.append(f"ordinal {ordinal} is exported without a name (address {address:#x})")
    for export, (ordinal, address) in exports:
        section = image.section_of(address)
        if address == 0:
            problems.append(f"{export}: address 0")
        elif export in forwards:
            problems.append(f"{export}: forwarded to {forwards[export]}")
        elif section is None or not section.characteristics & SECTION_EXECUTABLE:
            where = f"section {section.name}, not executable" if section else "no section"
            problems.append(f"{export}: address {address:#x} is in {where}")
    for dll, functions in imports.items():
        if RUNTIME_DLL.search(dll):
            problems.append(f"the DLL needs a MinGW runtime DLL: {dll} ({' '.join(functions)})")
    if allowed_path is not None:
        problems += import_problems(imports, read_allowed(allowed_path), image.machine)
    if problems:
        raise Failure(f"{dll_path} ({image.machine}):\n" + "\n".join(problems))
    print(f"{name} ({image.machine}): exports: {' '.join(n for n, _ in exports)}; imports: "
          + ", ".join(f"{dll} ({len(functions)} functions)" for dll, functions in imports.items()))


def check_program(exe_path, *allowed_paths):
    try:
        image = Image(exe_path)
        imports = image.imports()
    except Failure as failure:
        raise Failure(f"{exe_path}: {failure}") from None
    allowed = {}
    for path in allowed_paths:
        for dll, names in read_allowed(path).items():
            for function, machines in names.items():
                allowed.setdefault(dll, {}).setdefault(function, set()).update(machines)
    problems = [f"the program needs a MinGW runtime DLL: {dll}" for dll in imports
                if RUNTIME_DLL.search(dll)]
    problems += import_problems(imports, allowed, image.machine)
    if problems:
        raise Failure(f"{exe_path} ({image.machine}):\n" + "\n".join(problems))
    print(f"{exe_path} ({image.machine}): imports: "
          + ", ".join(f"{dll} ({len(functions)} functions)" for dll, functions in imports.items()))


def main(arguments):
    if len(arguments) >= 3 and arguments[0] == "--program":
        try:
            check_program(*arguments[1:])
        except (Failure, OSError, UnicodeDecodeError) as failure:
            print(f"check_export_table: {failure}", file=sys.stderr)
            return 1
        return 0
    if len(arguments) not in (2, 3):
        print(__doc__.split("\n", 1)[0], file=sys.stderr)
        return 2
    try:
        check(*arguments)
    except (Failure, OSError, UnicodeDecodeError) as failure:
        print(f"check_export_table: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
