"""Reads back what Lumora.exe carries for Windows, as JSON: subsystem, imported DLLs,
version resource, manifest and icon groups."""
import json
import struct
import sys

import pefile

RT_ICON, RT_VERSION, RT_GROUP_ICON, RT_MANIFEST = 3, 16, 14, 24


def resources(pe, kind):
    """(name, language, bytes) of every resource of one type."""
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != kind:
            continue
        for named in entry.directory.entries:
            name = str(named.name) if named.name else named.id
            for lang in named.directory.entries:
                data = lang.data.struct
                yield name, lang.id, pe.get_data(data.OffsetToData, data.Size)


def icon_groups(pe):
    icons = {name: data for name, _, data in resources(pe, RT_ICON)}
    groups = {}
    for name, _, data in resources(pe, RT_GROUP_ICON):
        count = struct.unpack_from('<HHH', data)[2]
        images = []
        for i in range(count):
            width, height, _, _, _, bits, size, ident = struct.unpack_from('<BBBBHHIH', data, 6 + 14 * i)
            images.append({'width': width or 256, 'height': height or 256, 'bits': bits,
                           'size': size, 'present': len(icons.get(ident, b'')) == size})
        groups[name] = images
    return groups


def version(pe):
    fixed = pe.VS_FIXEDFILEINFO[0]
    words = lambda ms, ls: [ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF]
    tables = {}
    for info in pe.FileInfo[0]:
        if info.Key == b'StringFileInfo':
            for table in info.StringTable:
                tables[table.LangID.decode()] = {k.decode(): v.decode() for k, v in table.entries.items()}
    return {'file': words(fixed.FileVersionMS, fixed.FileVersionLS),
            'product': words(fixed.ProductVersionMS, fixed.ProductVersionLS),
            'tables': tables, 'translations': translations(pe)}


def translations(pe):
    """The language and code page pairs of VarFileInfo, read from the raw resource
    (pefile keeps only the last pair)."""
    for _, _, data in resources(pe, RT_VERSION):
        key = 'Translation\0'.encode('utf-16-le')
        at = data.find(key)
        if at < 0:
            return []
        size = struct.unpack_from('<H', data, at - 4)[0]
        start = (at + len(key) + 3) & ~3
        pairs = struct.unpack_from(f'<{size // 2}H', data, start)
        return [[pairs[i], pairs[i + 1]] for i in range(0, len(pairs), 2)]
    return []


def main(path):
    pe = pefile.PE(path)
    print(json.dumps({
        'subsystem': pe.OPTIONAL_HEADER.Subsystem,
        'imports': sorted(entry.dll.decode().lower() for entry in pe.DIRECTORY_ENTRY_IMPORT),
        'version': version(pe),
        'manifests': [data.decode('utf-8') for _, _, data in resources(pe, RT_MANIFEST)],
        'icons': icon_groups(pe),
    }, ensure_ascii=False))


main(sys.argv[1])
