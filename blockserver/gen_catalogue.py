#!/usr/bin/env python3
"""Compiles the block catalogue sources (catalogue/*.cat) into one C++ data file per build.

The .cat format is described in catalogue/README.md. Everything a build needs to describe
its block types (rows, templates, limit records, text tables, palette texts, number ranges)
comes from here; the block server's code reads nothing else.

Usage: gen_catalogue.py --catalogue DIR --build NAME --out FILE
"""
import argparse
import pathlib
import shlex
import struct
import sys

LANGS = ("de", "en", "fr")  # language index 0, 1, 2
MAX_TEXT = 68               # callers hand 70-byte buffers
TEXT_FIELD_CHARS = 16
FIRST_TYPE_TEXT = 92        # entries 1..91 belong to the device block
MENU_TEXTS = 260            # the device's own menu texts close every table (fewer in small X builds)
OFF = -32000
ENUMERATED = -31000
FIXED_FUNCTIONS = range(130, 150)

PALETTE = [
    # (English, German, French); entry 0 is empty, 1..26 groups, 27..31 the groups 101..105
    ("Scaling and computing 1", "Skalieren und Rechnen 1", "Échelonner et calculer 1"),
    ("Scaling and computing 2", "Skalieren und Rechnen 2", "Échelonner et calculer 2"),
    ("Non-linear functions", "Nichtlineare Funktionen", "Fonctions non lineaire"),
    ("Trigonom. functions 1", "Trigonom.Funktionen 1", "Fonctions trigonométrique 1"),
    ("Trigonom. functions 2", "Trigonom.Funktionen 2", "Fonctions trigonométrique 2"),
    ("Logical functions 1", "Logische Funktionen 1", "Fonctions logique 1"),
    ("Logical functions 2", "Logische Funktionen 2", "Fonctions logique 2"),
    ("Logical functions 3", "Logische Funktionen 3", "Fonctions logique 3"),
    ("Signal processing", "Signalumformer", "Transmetteur de signal"),
    ("Timing functions 1", "Zeitfunktionen 1", "Fonctions time 1"),
    ("Timing functions 2", "Zeitfunktionen 2", "Fonctions time 2"),
    ("Selection and storage 1", "Auswählen und Speichern 1", "Choisir et enregistrer 1"),
    ("Selection and storage 2", "Auswählen und Speichern 2", "Choisir et enregistrer 2"),
    ("Selection and storage 3", "Auswählen und Speichern 3", "Choisir et enregistrer 3"),
    ("Limits and limit values 1", "Grenzwertm.u.Begrenzung 1", "Valeur limite 1"),
    ("Limits and limit values 2", "Grenzwertm.u.Begrenzung 2", "Valeur limite 2"),
    ("Display and operation 1", "Visualisierungsfunktion 1", "Fonction de visualisation 1"),
    ("Display and operation 2", "Visualisierungsfunktion 2", "Fonction de visualisation 2"),
    ("Interface 1", "Kommunikations-Funktionen 1", "Fonctions communication 1"),
    ("Interface 2", "Kommunikations-Funktionen 2", "Fonctions communication 2"),
    ("CAN-Functions 1", "CAN-Funktionen 1", "CAN-Fonctions 1"),
    ("CAN-Functions 2", "CAN-Funktionen 2", "CAN-Fonctions 2"),
    ("CAN-Functions 3", "CAN-Funktionen 3", "CAN-Fonctions 3"),
    ("Programmers", "Programmgeber", "Programmateur"),
    ("Controllers", "Regler u.Controlfunktionen", "Fonction régulateur"),
    ("Datalogger", "Datalogger", "Enregistreur de données"),
    ("Process inputs", "Prozesseingänge", "Entrée de processus"),
    ("Process outputs", "Prozessausgänge", "Sorties de processus"),
    ("Digital I/O", "Digitale I/O", "E/S numérique"),
    ("Supplementary functions 1", "Zusatzfunktionen 1", "Fonctions supplémentaire 1"),
    ("Supplementary functions 2", "Zusatzfunktionen 2", "Fonctions supplémentaire 2"),
]
NUMBERED_GROUPS = 26

PIN_KINDS = ("ai", "di", "ao", "do")
VALUE_KINDS = ("fp", "sp", "fc", "sc")
PLACEHOLDER_NAMES = {"ai": "X %d", "di": "DI %d", "ao": "Y %d", "do": "DO %d",
                     "fp": "FP %d", "sp": "SP %d", "fc": "FC %d", "sc": "SC %d"}


class CatalogueError(Exception):
    pass


def fail(where, message):
    raise CatalogueError(f"{where}: {message}")


def parse_ranges(text, where):
    if text == "none":
        return []
    pairs = []
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        try:
            lo_n = int(lo)
            hi_n = int(hi) if hi else lo_n
        except ValueError:
            fail(where, f"bad number range '{part}'")
        if lo_n < 1 or hi_n < lo_n:
            fail(where, f"bad number range '{part}'")
        pairs.append((lo_n, hi_n))
    return pairs


def parse_number_list(text, where):
    out = set()
    for lo, hi in parse_ranges(text, where) if text else []:
        out.update(range(lo, hi + 1))
    return out


class Texts:
    """One catalogue text in the three languages."""

    def __init__(self, by_lang):
        self.by_lang = by_lang

    @staticmethod
    def from_fields(positional, keyed, where):
        if positional is not None:
            if any(k in keyed for k in LANGS):
                fail(where, "give either one text for all languages or en=/de=/fr=")
            return Texts({lang: positional for lang in LANGS})
        if "en" not in keyed:
            fail(where, "text needs en=")
        return Texts({lang: keyed.get(lang, keyed["en"]) for lang in LANGS})


class Value:
    def __init__(self, kind, texts, attrs, where):
        self.kind = kind
        self.texts = texts
        self.where = where
        self.choices = []
        is_float = kind in ("fp", "fc")
        try:
            if is_float:
                self.default = float(attrs.get("default", "0"))
                self.min = float(attrs.get("min", "-29999"))
                self.max = float(attrs.get("max", "999999"))
                self.decimals = int(attrs.get("dec", "3"))
            else:
                self.default = int(attrs.get("default", "0"))
                mn = attrs.get("min", "0")
                self.min = ENUMERATED if mn == "enum" else int(mn)
                self.max = ENUMERATED if mn == "enum" else int(attrs.get("max", "32767"))
                self.decimals = 0
        except ValueError as exc:
            fail(where, f"bad number: {exc}")
        if not is_float and not (-32768 <= self.min <= 32767 and -32768 <= self.max <= 32767
                                 and -32768 <= self.default <= 32767):
            fail(where, "short value out of 16 bits")
        self.min_fn = attrs.get("minfn")
        self.max_fn = attrs.get("maxfn")
        self.first_fn = attrs.get("firstfn")
        self.next_fn = attrs.get("nextfn")
        if (self.first_fn or self.next_fn) and (is_float or self.min != ENUMERATED):
            fail(where, "firstfn/nextfn belong to enumerated short values (min=enum)")
        if not is_float and self.min == ENUMERATED and (self.min_fn or self.max_fn):
            fail(where, "an enumerated value has firstfn/nextfn, not minfn/maxfn")


class BlockType:
    def __init__(self, number, ident, where):
        self.number = number
        self.ident = ident
        self.where = where
        self.row = None
        self.name = None
        self.entries = {}
        self.pins = {k: [] for k in PIN_KINDS}
        self.pin_lines = {k: [] for k in PIN_KINDS}  # per pin: the lines that have it, or None
        self.values = {k: [] for k in VALUE_KINDS}
        self.text_fields = []  # (Texts, default)
        self.extras = []       # device-block texts after its values (Value-like, with choices)
        self.init_locals = None
        self.reserved = None
        self.last_value = None

    def finish(self):
        where = self.where
        if self.row is None:
            fail(where, "type has no row line")
        if self.name is None:
            fail(where, "type has no name line")
        counts = self.row["pins"] + self.row["values"]
        ai, di, ao, do, fp, sp, fc, sc, tx = counts
        wanted = dict(zip(PIN_KINDS + VALUE_KINDS, (ai, di, ao, do, fp, sp, fc, sc)))
        for kind, n in wanted.items():
            have = self.pins.get(kind) if kind in PIN_KINDS else self.values.get(kind)
            if have and len(have) != n:
                fail(where, f"{kind}: {len(have)} entries but the row says {n}")
            if not have:  # not yet described: numbered names and neutral limits
                for i in range(n):
                    texts = Texts({lang: PLACEHOLDER_NAMES[kind] % (i + 1) for lang in LANGS})
                    if kind in PIN_KINDS:
                        self.pins[kind].append(texts)
                    else:
                        self.values[kind].append(Value(kind, texts, {}, where))
        if self.text_fields and len(self.text_fields) != tx:
            fail(where, f"text: {len(self.text_fields)} entries but the row says {tx}")
        if not self.text_fields:
            for i in range(tx):
                name = "title" if i == 0 else f"text {i}"
                default = self.ident if i == 0 else ""
                self.text_fields.append((Texts({lang: name for lang in LANGS}), default))
        if self.row["notemplate"]:
            return
        g = len(self.init_locals or [])
        base = (17 + 2 * ao + do + 2 * ai + 2 * di + 4 * fp + 2 * sp + 4 * fc + 2 * sc + 8 * tx + g)
        h = self.row["words"] - base
        if self.reserved is not None and self.reserved != h:
            fail(where, f"reserved={self.reserved} but words={self.row['words']} leaves {h}")
        if h < 0:
            fail(where, f"words={self.row['words']} is smaller than the {base} words the counts need")
        self.reserved = h

    def all_values(self):
        for k in VALUE_KINDS:
            yield from self.values[k]

    def text_entries(self):
        """The type's entries in text-table order: (Texts or marker count)."""
        out = [self.name]
        for kind in PIN_KINDS:
            out.extend(self.pins[kind])
        for kind in VALUE_KINDS:
            for v in self.values[kind]:
                out.append(v.texts)
                if v.choices:
                    out.append(len(v.choices))
                    out.extend(v.choices)
        for extra in self.extras:
            out.append(extra.texts)
            if extra.choices:
                out.append(len(extra.choices))
                out.extend(extra.choices)
        out.extend(t for t, _ in self.text_fields)
        return out


def tokenize(line, where):
    try:
        return shlex.split(line, comments=True, posix=True)
    except ValueError as exc:
        fail(where, str(exc))


def split_fields(tokens):
    positional, keyed, flags = [], {}, []
    for tok in tokens:
        key, eq, val = tok.partition("=")
        if eq and key.isidentifier():
            keyed[key] = val
        elif positional or keyed:
            flags.append(tok)
        else:
            positional.append(tok)
    return positional, keyed, flags


def parse_file(path, types):
    current = None
    for lineno, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        where = f"{path.name}:{lineno}"
        tokens = tokenize(raw, where)
        if not tokens:
            continue
        word, rest = tokens[0], tokens[1:]
        if word == "type":
            if current:
                current.finish()
            if len(rest) != 2:
                fail(where, "type <number> <identifier>")
            number = int(rest[0])
            if not 0 <= number <= 255 or number in FIXED_FUNCTIONS:
                fail(where, f"type number {number} is not a catalogue type")
            if number in types:
                fail(where, f"type {number} is defined twice")
            current = BlockType(number, rest[1], where)
            types[number] = current
            continue
        if current is None:
            fail(where, f"'{word}' outside a type")
        positional, keyed, flags = split_fields(rest)
        if word == "row":
            try:
                pins = [int(x) for x in keyed["pins"].split(",")]
                values = [int(x) for x in keyed["values"].split(",")]
                row = {
                    "group": int(keyed["group"]), "pins": pins, "values": values,
                    "words": int(keyed["words"]), "ranges": parse_ranges(keyed["ranges"], where),
                    "res": int(keyed["res"]), "cost": int(keyed["cost"]),
                    "notemplate": "notemplate" in positional + flags,
                }
            except (KeyError, ValueError) as exc:
                fail(where, f"row needs group, pins, values, words, ranges, res, cost ({exc})")
            if len(pins) != 4 or len(values) != 5:
                fail(where, "pins has four counts and values five")
            current.row = row
        elif word == "name":
            current.name = Texts.from_fields(positional[0] if positional else None, keyed, where)
        elif word == "entries":
            current.entries = {k: keyed[k] for k in ("calc", "init", "write") if k in keyed}
        elif word in PIN_KINDS:
            current.pins[word].append(Texts.from_fields(positional[0] if positional else None, keyed, where))
            current.pin_lines[word].append(keyed["lines"].split(",") if "lines" in keyed else None)
            current.last_value = None
        elif word in VALUE_KINDS:
            texts = Texts.from_fields(positional[0] if positional else None, keyed, where)
            value = Value(word, texts, keyed, where)
            current.values[word].append(value)
            current.last_value = value
        elif word == "choice":
            if current.last_value is None:
                fail(where, "choice without a value before it")
            current.last_value.choices.append(
                Texts.from_fields(positional[0] if positional else None, keyed, where))
        elif word == "extra":
            if current.row is None or not current.row["notemplate"]:
                fail(where, "extra texts belong to the device block only")
            texts = Texts.from_fields(positional[0] if positional else None, keyed, where)
            extra = Value("sc", texts, {}, where)
            current.extras.append(extra)
            current.last_value = extra
        elif word == "text":
            texts = Texts.from_fields(positional[0] if positional else None, keyed, where)
            current.text_fields.append((texts, keyed.get("default", "")))
            current.last_value = None
        elif word == "locals":
            if "init" in keyed:
                current.init_locals = [int(x) for x in keyed["init"].split(",") if x]
            if "zeros" in keyed:
                current.init_locals = [0] * int(keyed["zeros"])
            if "reserved" in keyed:
                current.reserved = int(keyed["reserved"])
        else:
            fail(where, f"unknown line '{word}'")
    if current:
        current.finish()


def parse_builds(path):
    builds = {}
    for lineno, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        where = f"{path.name}:{lineno}"
        tokens = tokenize(raw, where)
        if not tokens:
            continue
        if tokens[0] != "build" or len(tokens) < 2:
            fail(where, "build <name> key=value ...")
        _, keyed, _ = split_fields(tokens[2:])
        builds[tokens[1]] = {
            "line": keyed["line"], "version": int(keyed["version"]), "texts": int(keyed["texts"]),
            "menu_offset": int(keyed["menu_offset"]), "accept": parse_ranges(keyed["accept"], where),
            "without": parse_number_list(keyed.get("without", ""), where),
            "languages": int(keyed.get("languages", "3")),
            "menu_texts": int(keyed.get("menu_texts", str(MENU_TEXTS))),
            "row_bytes": int(keyed.get("row", "48")),
            "last_block": int(keyed.get("blocks", "1950")),
            "hardware": [int(x) for x in keyed.get("hardware", "1,4,-1").split(",")],
            "names": dict(part.split(":", 1) for part in keyed["names"].split(",")) if keyed.get("names") else {},
        }
        b = builds[tokens[1]]
        if b["languages"] not in (2, 3) or b["row_bytes"] not in (48, 50) or len(b["hardware"]) != 3:
            fail(where, "languages is 2 or 3, row 48 or 50, hardware three bounds")
    return builds


def encode(text, where):
    try:
        data = text.encode("cp1252")
    except UnicodeEncodeError:
        fail(where, f"'{text}' has a character Windows-1252 cannot hold")
    return data


def c_string(data):
    out = []
    for b in data:
        if b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif 0x20 <= b < 0x7F and b != 0x3F:
            out.append(chr(b))
        else:
            out.append("\\%03o" % b)
    return '"' + "".join(out) + '"'


def float_words(value):
    lo, hi = struct.unpack("<hh", struct.pack("<f", value))
    return [lo, hi]


def text_words(data):
    data = data[:TEXT_FIELD_CHARS].ljust(TEXT_FIELD_CHARS, b" ")
    return list(struct.unpack("<8h", data))


def c_float(value):
    text = repr(float(struct.unpack("<f", struct.pack("<f", value))[0]))
    if "inf" in text or "nan" in text:
        raise CatalogueError(f"float {value} does not fit 32 bits")
    return text + "f"


def build_template(t):
    r = t.row
    ai, di, ao, do = r["pins"]
    w = [r["words"], t.number, ao, do, ai, di]
    for kind in ("fp", "sp", "fc", "sc"):
        vals = t.values[kind]
        w.append(len(vals))
        for v in vals:
            w.extend(float_words(v.default) if kind in ("fp", "fc") else [v.default])
    w.append(len(t.text_fields))
    for _, default in t.text_fields:
        w.extend(text_words(encode(default, t.where)))
    w.append(len(t.init_locals or []))
    w.extend(t.init_locals or [])
    w.append(t.reserved)
    return w


def generate(catalogue_dir, build_name):
    builds = parse_builds(catalogue_dir / "builds.cfg")
    if build_name not in builds:
        raise CatalogueError(f"unknown build {build_name}")
    build = builds[build_name]
    types = {}
    for path in sorted(catalogue_dir.glob("*.cat")):
        parse_file(path, types)
    if 0 not in types:
        raise CatalogueError("the device block (type 0) is missing")
    present = {n: t for n, t in sorted(types.items()) if n not in build["without"]}
    for n_text, short in build["names"].items():
        n = int(n_text)
        if n not in present:
            raise CatalogueError(f"{build_name}: renames type {n}, which it does not have")
        t = present[n]
        t.name = Texts({lang: short + t.name.by_lang[lang][t.name.by_lang[lang].find("|"):]
                        if "|" in t.name.by_lang[lang] else short for lang in LANGS})
    # A pin marked with lines= exists only in the builds of those lines; the instance keeps its
    # size, the words of a dropped pin become reserved.
    pin_words = {"ai": 2, "di": 2, "ao": 2, "do": 1}
    for t in present.values():
        for i, kind in enumerate(PIN_KINDS):
            lines = t.pin_lines[kind]
            if not any(lines):
                continue
            keep = [n for n, allowed in enumerate(lines) if allowed is None or build["line"] in allowed]
            if len(keep) != len(t.pins[kind]) and keep != list(range(len(keep))):
                raise CatalogueError(f"{t.where}: only trailing {kind} pins may be left out by line")
            dropped = len(t.pins[kind]) - len(keep)
            t.pins[kind] = [t.pins[kind][n] for n in keep]
            t.row = dict(t.row, pins=list(t.row["pins"]))
            t.row["pins"][i] -= dropped
            t.reserved += pin_words[kind] * dropped
    # A smaller device numbers fewer blocks: each type keeps the part of its ranges that fits.
    last_block = build["last_block"]
    for n, t in present.items():
        clipped = [(a, min(b, last_block)) for a, b in t.row["ranges"] if a <= last_block]
        if t.row["ranges"] and not clipped:
            raise CatalogueError(f"{build_name}: no block number of type {n} fits 1..{last_block}")
        # A 50-byte row holds the first and the last block number of the type only.
        if build["row_bytes"] == 50 and clipped:
            clipped = [(clipped[0][0], clipped[-1][1])]
        t.build_ranges = clipped

    # Palette groups: a build numbers only the groups its types use, in catalogue order.
    used_groups = sorted({t.row["group"] for t in present.values() if 1 <= t.row["group"] <= NUMBERED_GROUPS})
    group_map = {g: i + 1 for i, g in enumerate(used_groups)}
    io_base = len(used_groups) + 1
    if 101 - io_base != build["menu_offset"]:
        raise CatalogueError(
            f"{build_name}: {len(used_groups)} palette groups give menu offset {101 - io_base}, "
            f"builds.cfg says {build['menu_offset']}")
    palette = [("", "", "")] + [PALETTE[g - 1] for g in used_groups] + PALETTE[NUMBERED_GROUPS:]
    for t in present.values():
        g = t.row["group"]
        if 1 <= g <= NUMBERED_GROUPS:
            t.build_group = group_map[g]
        elif 101 <= g <= 105 or g == 0:
            t.build_group = g
        else:
            raise CatalogueError(f"{t.where}: palette group {g}")

    # Text table: entry 0 "null", the device block from 1, the types from FIRST_TYPE_TEXT,
    # "End" and the menu texts at the end.
    size = build["texts"]
    menu_count = build["menu_texts"]
    end_index = size - menu_count - 1
    entries = [Texts({lang: "null" for lang in LANGS})]
    name_index = {}
    device = present[0]
    name_index[0] = 1
    entries.extend(device.text_entries())
    if len(entries) > FIRST_TYPE_TEXT:
        raise CatalogueError(f"device block texts reach entry {len(entries) - 1}, past {FIRST_TYPE_TEXT - 1}")
    while len(entries) < FIRST_TYPE_TEXT:
        entries.append(Texts({lang: "" for lang in LANGS}))
    for n, t in present.items():
        if n == 0:
            continue
        name_index[n] = len(entries)
        entries.extend(t.text_entries())
    if len(entries) > end_index:
        raise CatalogueError(f"{build_name}: type texts reach entry {len(entries) - 1}, past {end_index - 1}")
    while len(entries) < end_index:
        entries.append(Texts({lang: "" for lang in LANGS}))
    entries.append(Texts({"en": "End", "de": "Ende", "fr": "Fin"}))
    menu_path = catalogue_dir / "menu_texts.txt"
    menu = []
    if menu_path.exists():
        for lineno, raw in enumerate(menu_path.read_text(encoding="utf-8").splitlines(), 1):
            tokens = tokenize(raw, f"menu_texts.txt:{lineno}")
            if tokens:
                positional, keyed, _ = split_fields(tokens)
                menu.append(Texts.from_fields(positional[0] if positional else None, keyed,
                                              f"menu_texts.txt:{lineno}"))
    if len(menu) > MENU_TEXTS:
        raise CatalogueError(f"menu_texts.txt has {len(menu)} texts, at most {MENU_TEXTS}")
    while len(menu) < MENU_TEXTS:
        menu.append(Texts({lang: f"Menu {len(menu) + 1}" for lang in LANGS}))
    entries.extend(menu[:menu_count])
    assert len(entries) == size

    out = []
    emit = out.append
    emit("// Generated from blockserver/catalogue by gen_catalogue.py. Do not edit.")
    emit('#include "blockserver/core/catalogue.h"')
    emit("")
    # Callbacks and entry points are written with their block families; until a family is
    # built, its names stay unresolved (weak) and the record answers its stored bounds.
    # A name may stand for two callback forms (C++ overloads), e.g. a constant bound that
    # is also a next-choice callback.
    sigs = set()
    for t in present.values():
        for kind, name in t.entries.items():
            sigs.add((name, {"calc": "void {}()", "init": "void {}()",
                             "write": "uint8_t {}(const zm::blockserver::ParameterWriteMessage*, int16_t*)"}[kind]))
        for v in t.all_values():
            is_float = v.kind in ("fp", "fc")
            for fn, sig in ((v.min_fn, "float {}(int16_t)" if is_float else "int16_t {}(int16_t)"),
                            (v.max_fn, "float {}(int16_t)" if is_float else "int16_t {}(int16_t)"),
                            (v.first_fn, "int16_t {}(int16_t, int16_t)"),
                            (v.next_fn, "int16_t {}(int16_t, int16_t)")):
                if fn:
                    sigs.add((fn, sig))
    emit("namespace zm::blocks {")
    for name, sig in sorted(sigs):
        emit(f"[[gnu::weak]] {sig.format(name)};")
    emit("} // namespace zm::blocks")
    emit("")
    emit("namespace zm::blockserver {")
    emit("namespace {")
    emit("using namespace zm::blocks;")
    emit("")

    def ref(name):
        return f"&{name}" if name else "nullptr"

    range_lists = {}
    for n, t in present.items():
        key = tuple(t.build_ranges)
        if key not in range_lists:
            range_lists[key] = f"kRanges{len(range_lists)}"
            flat = ", ".join(f"{a}, {b}" for a, b in key)
            emit(f"const int16_t {range_lists[key]}[] = {{{flat + ', ' if flat else ''}0, 0}};")
    emit("")
    for n, t in present.items():
        if not t.row["notemplate"]:
            emit(f"const int16_t kTemplate{n}[] = {{{', '.join(map(str, build_template(t)))}}};")
        shorts = t.values["sp"] + t.values["sc"]
        floats = t.values["fp"] + t.values["fc"]
        if shorts:
            emit(f"const ShortLimitRecord kShort{n}[] = {{")
            for v in shorts:
                emit(f"    {{{v.min}, {v.max}, {ref(v.min_fn)}, {ref(v.max_fn)}, "
                     f"{ref(v.first_fn)}, {ref(v.next_fn)}}},")
            emit("};")
        if floats:
            emit(f"const FloatLimitRecord kFloat{n}[] = {{")
            for v in floats:
                emit(f"    {{{c_float(v.min)}, {c_float(v.max)}, {ref(v.min_fn)}, {ref(v.max_fn)}, {v.decimals}}},")
            emit("};")
    emit("")
    emit("const CatalogueRow kRows[256] = {")
    for n in range(256):
        t = present.get(n)
        if t is None:
            emit("    {},")
            continue
        ai, di, ao, do = t.row["pins"]
        fp, sp, fc, sc, tx = t.row["values"]
        shorts = t.values["sp"] + t.values["sc"]
        floats = t.values["fp"] + t.values["fc"]
        emit(f"    /* {n} {t.ident} */ {{{ref(t.entries.get('calc'))}, {ref(t.entries.get('init'))}, "
             f"{ref(t.entries.get('write'))}, {'nullptr' if t.row['notemplate'] else f'kTemplate{n}'}, "
             f"{{{f'kShort{n}' if shorts else 'nullptr'}, {f'kFloat{n}' if floats else 'nullptr'}}}, "
             f"{ai}, {di}, {ao}, {do}, {fp}, {sp}, {fc}, {sc}, {tx}, "
             f"{range_lists[tuple(t.build_ranges)]}, {t.row['res']}, {t.row['cost']}, {t.build_group}}},")
    emit("};")
    emit("")
    emit("const int16_t kTypeNameIndex[256] = {" +
         ", ".join(str(name_index.get(n, 0)) for n in range(256)) + "};")
    markers = []
    for i, e in enumerate(entries):
        markers.append(e if isinstance(e, int) else 0)
    emit("")
    emit(f"const int8_t kMarkers[{size}] = {{" + ",".join(map(str, markers)) + "};")
    for li, lang in enumerate(LANGS):
        emit(f"const char* const kTexts{li}[{size}] = {{")
        for i, e in enumerate(entries):
            if isinstance(e, int):
                emit("    nullptr,")
            else:
                data = encode(e.by_lang[lang], f"text entry {i}")
                if len(data) > MAX_TEXT:
                    raise CatalogueError(f"text entry {i} ({lang}) has {len(data)} characters, at most {MAX_TEXT}")
                emit(f"    {c_string(data)},")
        emit("};")
    for li, lang in enumerate(LANGS):
        col = {"en": 0, "de": 1, "fr": 2}[lang]
        emit(f"const char* const kPalette{li}[] = {{" +
             ", ".join(c_string(encode(p[col], "palette")) for p in palette) + "};")
    accept = ", ".join(f"{a}, {b}" for a, b in build["accept"])
    emit(f"const int16_t kAccept[] = {{{accept}, 0, 0}};")
    emit("")
    emit("const BuildData kBuild = {")
    emit(f'    "{build_name}", \'{build["line"]}\', {build["version"]},')
    emit("    kRows, kTypeNameIndex,")
    emit(f"    {size}, kMarkers, {{kTexts0, kTexts1, kTexts2}},")
    emit(f"    {len(palette)}, {{kPalette0, kPalette1, kPalette2}}, {build['menu_offset']},")
    emit(f"    kAccept, {end_index}, {len(present) - 1},")
    hw = ", ".join(map(str, build["hardware"]))
    emit(f"    {build['languages']}, {build['row_bytes']}, {last_block}, {{{hw}}},")
    emit("};")
    emit("} // namespace")
    emit("")
    emit(f"const BuildData& catalogue_{build_name}() {{ return kBuild; }}")
    emit("")
    emit("} // namespace zm::blockserver")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--catalogue", required=True, type=pathlib.Path)
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True, type=pathlib.Path)
    parser.add_argument("--select-out", type=pathlib.Path,
                        help="also write the one-line file that makes this catalogue the library's own")
    args = parser.parse_args()
    try:
        text = generate(args.catalogue, args.build)
    except CatalogueError as exc:
        print(f"catalogue error: {exc}", file=sys.stderr)
        return 1
    write_if_changed(args.out, text)
    if args.select_out:
        write_if_changed(args.select_out, (
            "// Generated by gen_catalogue.py. Do not edit.\n"
            '#include "blockserver/core/catalogue.h"\n\n'
            "namespace zm::blockserver {\n"
            f"const BuildData& build_data() {{ return catalogue_{args.build}(); }}\n"
            "} // namespace zm::blockserver\n"))
    return 0


def write_if_changed(path, text):
    if not path.exists() or path.read_text() != text:
        path.write_text(text)


if __name__ == "__main__":
    sys.exit(main())
