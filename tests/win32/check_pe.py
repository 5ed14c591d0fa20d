"""Reads a built Windows program or installer back with pefile and compares
it field by field with what it must be.

    check_pe.py program EXE MACHINE STAFF_BMP RELEASE FILE_VERSION
    check_pe.py installer EXE MACHINE
MACHINE is i386 or amd64; RELEASE ("1.00") and FILE_VERSION ("1.0.0.0") are
the project's, as CMake derives them from project(VERSION).
"""
import sys

import pefile

MACHINES = {"i386": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"],
            "amd64": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]}
# What an installer may take from the system without shipping a DLL.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "advapi32.dll",
               "shell32.dll", "ole32.dll", "comctl32.dll", "version.dll"}
# What the tuner imports, as the README promises: every other DLL it needs
# (WINMM, oleacc) is loaded by name from the system folder when first used.
PROGRAM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll"}

RT_ICON, RT_BITMAP, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 2, 14, 16, 24
IDB_TAB_STAFF = 100

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def resources(pe):
    """{type id: {name id: bytes}} of the first language of each."""
    found = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            data = name.directory.entries[0].data.struct
            found.setdefault(kind.id, {})[name.id] = pe.get_data(data.OffsetToData, data.Size)
    return found


def version_strings(pe):
    tables = {}
    translations = []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                tables[table.LangID.decode()] = {k.decode(): v.decode() for k, v in table.entries.items()}
        elif info.Key == b"VarFileInfo":
            for var in info.Var:
                translations.append(var.entry[b"Translation"])
    return tables, translations


def check_common(pe, machine):
    check(pe.FILE_HEADER.Machine == MACHINES[machine],
          f"machine {pe.FILE_HEADER.Machine:#x}, expected {machine}")
    check(pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"],
          f"subsystem {pe.OPTIONAL_HEADER.Subsystem}, expected a GUI program")
    imports = {entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])}
    check(imports and imports <= SYSTEM_DLLS, f"imports beyond the system's DLLs: {sorted(imports - SYSTEM_DLLS)}")
    return imports


def check_program(path, machine, staff_bmp, release, file_version):
    pe = pefile.PE(path)
    imports = check_common(pe, machine)
    check(imports == PROGRAM_DLLS, f"imports {sorted(imports)}, expected exactly {sorted(PROGRAM_DLLS)}")
    # The sound call is looked up by name on the first tone, not imported.
    check("winmm.dll" not in imports, "WINMM.DLL is imported at load time")
    with open(path, "rb") as f:
        check(b"sndPlaySoundA\0" in f.read(), "the name sndPlaySoundA is not in the program")

    fixed = pe.VS_FIXEDFILEINFO[0]
    major, minor, patch, tweak = (int(part) for part in file_version.split("."))
    version = ((major << 16) | minor, (patch << 16) | tweak)
    check((fixed.FileVersionMS, fixed.FileVersionLS) == version, f"file version is not {file_version}")
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == version, f"product version is not {file_version}")
    check(fixed.FileType == 1, f"file type {fixed.FileType}, expected an application (1)")
    check(fixed.FileOS == 4, f"operating system {fixed.FileOS:#x}, expected 32-bit Windows (4)")
    check(fixed.FileFlags & fixed.FileFlagsMask == 0, "file flags set (debug, pre-release...)")
    tables, translations = version_strings(pe)
    check(list(tables) == ["040904B0"], f"string tables {list(tables)}, expected only 040904B0")
    expected = {"ProductName": "FretloomTuner", "FileVersion": release, "ProductVersion": release,
                "InternalName": "Fretloom Tuner", "OriginalFilename": "Fretloom Tuner.exe",
                "FileDescription": "Fretloom Tuner"}
    check(tables.get("040904B0") == expected, f"version strings {tables.get('040904B0')}, expected {expected}")
    check(translations == ["0x0409 0x04b0"], f"translations {translations}, expected 0x0409 with 1200")

    found = resources(pe)
    with open(staff_bmp, "rb") as f:
        bmp = f.read()
    # A bitmap resource is the file without its 14-byte file header.
    check(found.get(RT_BITMAP, {}).get(IDB_TAB_STAFF) == bmp[14:], "the staff bitmap resource differs from assets/")
    manifest = found.get(RT_MANIFEST, {}).get(1, b"").decode("utf-8", "replace")
    check("<dpiAware" in manifest and ">true</dpiAware>" in manifest, "the manifest does not declare DPI awareness")
    check('level="asInvoker"' in manifest, "the manifest does not run the program as the user")
    check(RT_ICON not in found and RT_GROUP_ICON not in found, "the program carries an icon of its own")


def check_installer(path, machine):
    pe = pefile.PE(path)
    check_common(pe, machine)
    tables, _ = version_strings(pe)
    check(any(t.get("ProductName") == "FretloomTuner" for t in tables.values()),
          "the installer does not name the product")


def main():
    kind, path, machine = sys.argv[1:4]
    if kind == "program":
        check_program(path, machine, *sys.argv[4:7])
    else:
        check_installer(path, machine)
    for failure in failures:
        print(f"{path}: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
