#!/usr/bin/python3
"""The third-party code in graylark.exe and graylark_msi.dll, found from
their links, not assumed.

Every input of a link (each object file and archive member in the linker's
map, and each header that the program's own objects were compiled with) is
attributed to the project itself or to one of the components below, through
the Debian package that installed it (dpkg -S). An input that belongs to no
listed component stops the run and is named: a new library must be looked
at, and its notice added here, before it can ship.

  third_party.py attribute --root DIR --link PROGRAM=BUILD [--map FILE] ...
      prints, for each link, one line per component found:
      PROGRAM, COMPONENT, ITS NAME IN THE NOTICES, PACKAGE, VERSION, SPDX EXPRESSION
      (separated by tabs)
  third_party.py release --root DIR --link PROGRAM=BUILD ... --stage DIR
      --version V --time SECONDS --creator-name NAME --creator-email EMAIL
      writes STAGE/THIRD-PARTY-NOTICES.txt and STAGE/graylark-V.cdx.json
      (CycloneDX 1.6), with the SHA-512 of each STAGE/PROGRAM as it is
      there, signed or not.

PROGRAM is the program's path in the archive, ARCH/FILE (x86/graylark.exe,
x86/graylark_msi.dll); a bare ARCH stands for ARCH/graylark.exe. BUILD is a
Ninja build folder: the map is BUILD/<FILE without its extension>.map unless
--map names another one (relative to BUILD), and Ninja's records give the
sources and headers of the project's own objects. Everything that is written
depends only on the build, the installed packages and the arguments, so the
same commit gives the same bytes.
"""
import argparse
import datetime
import hashlib
import json
import os
import re
import subprocess
import sys
import textwrap
import urllib.parse
import uuid

import debian.copyright

# --- What may be linked in, and what it is ------------------------------------------

# Where the notices come from: a DEP-5 copyright file's stanzas (read with
# python3-debian), or, for a free-form file (which that library does not
# read), the passages from a line that starts with the first text to the
# line that starts with the second, with the SPDX expression that those
# passages state.
class Dep5:
    """The stanzas whose Files field names one of FILES (a pattern as the
    file spells it), and those with a pattern in one of FOLDERS, unless all
    such patterns are in one of UNLESS. A folder takes in every stanza that
    a new release adds under it: a member of an archive is not named by the
    file it was built from, so the notice covers all that the archive's
    source holds."""

    def __init__(self, *files, folders=(), unless=()):
        self.files, self.folders, self.unless = files, folders, unless

    def takes(self, stanza):
        if any(f in stanza.files for f in self.files):
            return True
        inside = [f for f in stanza.files if f.startswith(self.folders)] if self.folders else []
        return bool(inside) and not (self.unless and all(f.startswith(self.unless) for f in inside))


class Passages:
    def __init__(self, spdx, *bounds):
        self.spdx = spdx
        self.bounds = bounds


MINGW_DEV = r"mingw-w64-(i686|x86-64)-dev"
GCC = Passages("GPL-3.0-or-later WITH GCC-exception-3.1",
               ("GCC is Copyright", "The libbacktrace library"),
               ("GCC RUNTIME LIBRARY EXCEPTION", "libquadmath/"))

COMPONENTS = {
    "mingw-w64-crt": dict(
        name="mingw-w64 runtime",
        part="mingw-w64-crt: the start-up code and run-time support that every program"
             " gets, and the import libraries of the Windows DLLs that it calls",
        # Its archives are built from mingw-w64-crt/, all but the profiler's
        # (profile/, GPL), which LINK_RULES refuses.
        notice=Dep5("*", folders=("mingw-w64-crt/",), unless=("mingw-w64-crt/profile/",))),
    "winpthreads": dict(
        name="winpthreads",
        part="mingw-w64-libraries/winpthreads: the POSIX threads library under"
             " GCC's C++ runtime",
        # Its tests and build scripts are not in the library.
        notice=Dep5(folders=("mingw-w64-libraries/winpthreads/",),
                    unless=("mingw-w64-libraries/winpthreads/tests_pthread/",
                            "mingw-w64-libraries/winpthreads/build-aux/"))),
    "libgcc": dict(
        name="libgcc", creator="GCC",
        part="libgcc: GCC's low-level run-time library (start-up helpers, exception"
             " unwinding, thread-local storage, integer arithmetic)",
        notice=GCC),
    "libstdc++": dict(
        name="libstdc++", creator="GCC",
        part="libstdc++-v3: the C++ library's run-time support (operator new, exceptions,"
             " type information) and the templates of its headers",
        notice=GCC),
    "fast_float": dict(
        name="fast_float",
        part="the fast_float headers, compiled into the program's reading of the"
             " display memory's size",
        notice=Dep5("*")),
}

# Archives and objects, by the package that installed them (a regular
# expression for the whole name) and the installed path (searched): the
# archive decides, whatever its members are called, since a release of the
# runtime may rename them all. First match wins; a component of None is
# refused, with the reason.
LINK_RULES = [
    ("winpthreads", MINGW_DEV, r"/lib/lib(win)?pthread(\.dll)?\.a$"),
    (None, MINGW_DEV, r"/lib/(libgmon\.a|gcrt\d\.o)$", "the profiler's, under the GPL"),
    ("mingw-w64-crt", MINGW_DEV, r"/lib/[^/]+\.(a|o)$"),
    ("libgcc", r"gcc-mingw-w64-(i686|x86-64)-posix", r"/(libgcc|libgcc_eh)\.a$|/crt(begin|end)\.o$"),
    ("libstdc++", r"g\+\+-mingw-w64-(i686|x86-64)-posix", r"/libstdc\+\+\.a$"),
]

# Headers that the program's own objects were compiled with. None: the
# Windows API's declarations, which bring no code of a library of their own.
HEADER_RULES = [
    ("fast_float", r"libfast-float-dev", r"^/usr/include/fast_float/"),
    ("libstdc++", r"g\+\+-mingw-w64-(i686|x86-64)-posix", r"/include/c\+\+/"),
    ("libgcc", r"gcc-mingw-w64-(i686|x86-64)-posix", r"/include(-fixed)?/"),
    (None, r"mingw-w64-common", r"^/usr/share/mingw-w64/include/"),
]

# Inputs that the linker makes itself (its import tables and thunks).
LINKER_OWN = {"dll stuff", "linker stubs"}

# DEP-5 licence names, as the chosen stanzas spell them, in SPDX terms; a
# LicenseRef- where SPDX lists no licence of that text.
DEP5_SPDX = {
    "ZPL-2.1": "ZPL-2.1",
    "public-domain": "LicenseRef-scancode-public-domain",
    "expat": "MIT",
    "Expat": "MIT",
    "BSD-3-clause": "BSD-3-Clause",
    "BSD-3-clause-Lockless": "BSD-3-Clause",
    "BSD-2-clause-NetBSD": "BSD-2-Clause",
    "ISC": "ISC",
    "Apache": "Apache-2.0",
    # Parts of mingw-w64-crt: gdtoa, the Sun maths, the mingw printf family.
    "Lucent": "LicenseRef-Lucent-gdtoa",
    "David-Gay": "LicenseRef-David-Gay-gdtoa",
    "Permissive-Sun": "SunPro",
    "Keith-Marshall": "LicenseRef-Keith-Marshall",
}

SUPPLIER = {"name": "Debian", "url": ["https://www.debian.org/"]}

# The programs that the archive ships, by file name: the name of each one's
# component in the bill of materials and its description.
PRODUCTS = {
    "graylark.exe": ("graylark-{arch}", "Graylark, the Norvane Graphics System Diagnostic Tool,"
                     " for {arch} Windows"),
    "graylark_msi.dll": ("graylark_msi-{arch}", "Graylark's Windows Installer custom action, which"
                         " runs graylark.exe from a package and stores its exit code in a property,"
                         " for {arch} Windows"),
}


class Unattributed(Exception):
    pass


# --- Reading the link ---------------------------------------------------------------

MEMBER = re.compile(r"^(?P<archive>[^\s(][^(]*)\((?P<member>[^()]+)\)")


def read_map(path):
    """The inputs of a GNU ld map: (file, member or None, referrer or None)."""
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    inputs = []
    header = "Archive member included to satisfy reference by file (symbol)"
    if header in lines:
        i = lines.index(header) + 2
        while i < len(lines) and lines[i].strip():
            m = MEMBER.match(lines[i])
            if not m:
                raise SystemExit(f"{path}:{i + 1}: not an archive member: {lines[i]}")
            rest = lines[i][m.end():].strip()
            if not rest:
                i += 1
                rest = lines[i].strip()
            # The referrer, before its symbol in parentheses.
            inputs.append((m["archive"], m["member"], rest.split(" (", 1)[0]))
            i += 1
    for line in lines:
        if line.startswith("LOAD ") and not line.endswith(".a"):
            inputs.append((line[5:], None, None))
    return inputs


_owners = {}


def owners(paths):
    """The package that installed each path, from one dpkg -S for those not yet known."""
    new = sorted({p for p in paths if p not in _owners})
    if new:
        out = subprocess.run(["dpkg", "-S", *new], capture_output=True, text=True).stdout
        for line in out.splitlines():
            if line.startswith("diversion ") or ": " not in line:
                continue
            packages, path = line.split(": ", 1)
            _owners[path] = packages.split(", ")[0].split(":")[0]
        for p in new:
            _owners.setdefault(p, None)
    return {p: _owners[p] for p in paths}


def ninja(build, *args):
    return subprocess.run(["ninja", "-C", build, *args], capture_output=True, text=True,
                          check=True).stdout


def explicit_inputs(build, targets):
    """Each target's explicit inputs, from ninja -t query."""
    inputs, target, on = {}, None, False
    for line in ninja(build, "-t", "query", *targets).splitlines():
        if not line.startswith(" "):
            target, on = line.rstrip(":"), False
            inputs[target] = []
        elif line.startswith("  input:"):
            on = True
        elif line.startswith("  outputs:"):
            on = False
        elif on and not line.strip().startswith("|"):
            inputs[target].append(line.strip())
    return inputs


def recorded_deps(build, objects):
    """Each object's recorded dependencies (its source, then its headers)."""
    deps, target = {}, None
    for line in ninja(build, "-t", "deps", *objects).splitlines():
        if line and not line.startswith(" "):
            target = line.split(":", 1)[0]
            deps[target] = [] if "(VALID)" in line else None
        elif line.strip() and deps.get(target) is not None:
            deps[target].append(line.strip())
    return deps


def under(path, folder):
    return os.path.commonpath([path, folder]) == folder


def attribute(root, program, build, map_name):
    """The components of one link: {component: package}, and which refers to which.
    PROGRAM (ARCH/FILE) names the link in what it reports."""
    root, build = os.path.realpath(root), os.path.realpath(build)
    map_path = os.path.join(build, map_name)
    if not os.path.isfile(map_path):
        raise Unattributed(f"{program}: no linker map {map_path}")
    inputs = read_map(map_path)
    real = {f: os.path.realpath(os.path.join(build, f)) for f, _, _ in inputs if f not in LINKER_OWN}
    owners([r for r in real.values() if not under(r, build)])
    problems, found, refers = [], {}, set()
    own_objects = []

    def of(path, member):
        """'project', a component's name, or a problem."""
        if path in LINKER_OWN:
            return "project"
        r = real.get(path) or os.path.realpath(os.path.join(build, path))
        # A module-definition file of the project's (a DLL's exports).
        if member is None and r.endswith(".def") and under(r, root) and not under(r, build):
            return "project"
        if under(r, build):
            if member is None and r.endswith((".obj", ".res")) or (member or "").endswith(".obj"):
                own_objects.append((path, member))
                return "project"
            raise Unattributed(f"{program}: {path}{f'({member})' if member else ''}: in the build"
                               " folder but not an object of the project's own build")
        package = owners([r])[r]
        if package is None:
            raise Unattributed(f"{program}: {r}{f'({member})' if member else ''}: installed by no package")
        for component, pkg, file, *why in LINK_RULES:
            if re.fullmatch(pkg, package) and re.search(file, r):
                if component is None:
                    raise Unattributed(f"{program}: {r}{f'({member})' if member else ''} (package {package}):"
                                       f" refused, {why[0]}")
                found[component] = package
                return component
        raise Unattributed(f"{program}: {r}{f'({member})' if member else ''} (package {package}):"
                           " belongs to no listed component")

    for path, member, referrer in inputs:
        try:
            to = of(path, member)
            if referrer:
                m = MEMBER.match(referrer)
                src = of(m["archive"], m["member"]) if m else of(referrer, None)
                if src != to:
                    refers.add((src, to))
            elif to != "project":
                refers.add(("project", to))  # put on the command line by the compiler driver
        except Unattributed as e:
            problems.append(str(e))

    # The project's own objects: built by this build from sources under the
    # root, and with headers that are the project's, a listed component's or
    # the Windows API's.
    if own_objects:
        archives = sorted({p for p, m in own_objects if m})
        members = explicit_inputs(build, archives) if archives else {}
        objects = set()
        for path, member in own_objects:
            if member is None:
                objects.add(path)
                continue
            candidates = [o for o in members.get(path, []) if os.path.basename(o) == member]
            if len(candidates) != 1:
                problems.append(f"{program}: {path}({member}): not built by this build")
            else:
                objects.update(candidates)
        sources = explicit_inputs(build, sorted(objects))
        compiled = sorted(o for o in objects if o.endswith(".obj"))
        deps = recorded_deps(build, compiled) if compiled else {}
        headers = set()
        for o in sorted(objects):
            source = os.path.realpath(os.path.join(build, (sources.get(o) or ["?"])[0]))
            if not under(source, root) or under(source, build):
                problems.append(f"{program}: {o}: built from {source}, not from the project's sources")
            if o in compiled:
                if deps.get(o) is None:
                    problems.append(f"{program}: {o}: Ninja has no record of its headers")
                else:
                    headers.update(os.path.realpath(os.path.join(build, d)) for d in deps[o][1:])
        foreign = sorted(h for h in headers if not under(h, root))
        for h, package in owners(foreign).items():
            for component, pkg, path in HEADER_RULES:
                if package and re.fullmatch(pkg, package) and re.search(path, h):
                    if component:
                        found[component] = package
                        refers.add(("project", component))
                    break
            else:
                problems.append(f"{program}: header {h} (package {package}): belongs to no listed component")
    if problems:
        raise Unattributed("\n".join(dict.fromkeys(problems)))
    return found, {(a, b) for a, b in refers if b != "project"}


# --- Packages and their copyright files ---------------------------------------------

def package_info(packages):
    fields = ["Package", "Version", "Architecture", "Maintainer", "Homepage"]
    out = subprocess.run(["dpkg-query", "-W", "-f=" + "\\t".join(f"${{{f}}}" for f in fields) + "\\n",
                          *sorted(packages)], capture_output=True, text=True, check=True).stdout
    return {row[0]: dict(zip(fields, row)) for row in (line.split("\t") for line in out.splitlines())}


def spdx_of(names):
    """A DEP-5 licence field ('Expat or Apache') as an SPDX expression."""
    out = []
    for word in names.split():
        if word.lower() in ("or", "and"):
            out.append(word.upper())
        elif word in DEP5_SPDX:
            out.append(DEP5_SPDX[word])
        else:
            raise SystemExit(f"no SPDX name for the licence '{word}': add it to DEP5_SPDX")
    return " ".join(out)


def text_of(paragraph):
    """A paragraph of a copyright file as the file has it, to the letter
    (the library keeps the original text), without its final newline."""
    return paragraph.dump().rstrip("\n")


COMMON = re.compile(r"/usr/share/common-licenses/([A-Za-z0-9.+-]+)")


def notice(package, how):
    """The copyright file's texts that cover the component, with every
    /usr/share/common-licenses/ text that they point to, and its SPDX expression."""
    path = f"/usr/share/doc/{package}/copyright"
    with open(path, encoding="utf-8") as f:
        text = f.read()
    parts, expressions, upstream = [], [], None
    if isinstance(how, Dep5):
        try:
            copyright = debian.copyright.Copyright(text.splitlines(keepends=True))
        except debian.copyright.Error as e:
            raise SystemExit(f"{path}: {e}")
        upstream = copyright.header.upstream_name
        standalone = {p.license.synopsis: p for p in copyright.all_license_paragraphs()}
        stanzas = [p for p in copyright.all_files_paragraphs() if how.takes(p)]
        for first in how.files:
            if sum(first in p.files for p in stanzas) != 1:
                raise SystemExit(f"{path}: no single stanza that names '{first}'")
        if not stanzas:
            raise SystemExit(f"{path}: no stanza in {', '.join(how.folders)}")
        for stanza in stanzas:
            parts.append(text_of(stanza))
            licence = stanza.license
            if not licence.text.strip():
                for name in re.split(r"\s+(?:or|and)\s+", licence.synopsis):
                    if name not in standalone:
                        raise SystemExit(f"{path}: no text of the licence '{name}'")
                    if text_of(standalone[name]) not in parts:
                        parts.append(text_of(standalone[name]))
            expression = spdx_of(licence.synopsis)
            expressions.append(f"({expression})" if " " in expression and len(stanzas) > 1 else expression)
        selected = "the stanzas " + ", ".join(f'"Files: {p.files[0]}"' for p in stanzas)
    else:
        lines = text.splitlines()
        for start, end in how.bounds:
            begin = next((i for i, line in enumerate(lines) if line.startswith(start)), None)
            stop = next((i for i in range(begin or 0, len(lines)) if lines[i].startswith(end)), None)
            if begin is None or stop is None:
                raise SystemExit(f"{path}: no passage from '{start}' to '{end}'")
            parts.append("\n".join(lines[begin:stop]).strip("\n"))
        expressions.append(how.spdx)
        selected = "the passages " + ", ".join(f'from "{s}" to before "{e}"' for s, e in how.bounds)
    seen = set()
    for name in COMMON.findall("\n".join(parts)):
        licence = os.path.realpath(f"/usr/share/common-licenses/{name.rstrip('.')}")
        if licence not in seen:
            seen.add(licence)
            with open(licence, encoding="utf-8") as f:
                parts.append(f"{licence}:\n\n{f.read().strip()}")
    unique = list(dict.fromkeys(expressions))
    return dict(file=path, selected=selected, texts=parts, spdx=" AND ".join(unique), upstream=upstream)


# --- Putting it together -------------------------------------------------------------

def program_of(name):
    """A link's program, ARCH/FILE, from its name in --link."""
    return name if "/" in name else f"{name}/graylark.exe"


def gather(args):
    links = []
    for link in args.link:
        name, build = link.split("=", 1)
        links.append((program_of(name), build))
    problems, found = [], {}
    for program, build in links:
        map_name = args.map or os.path.splitext(os.path.basename(program))[0] + ".map"
        try:
            found[program] = attribute(args.root, program, build, map_name)
        except Unattributed as e:
            problems.append(str(e))
    if problems:
        print("\n".join(problems), file=sys.stderr)
        sys.exit(1)
    info = package_info({p for components, _ in found.values() for p in components.values()})
    notices = {}
    for components, _ in found.values():
        for component, package in components.items():
            if (component, package) not in notices:
                notices[component, package] = notice(package, COMPONENTS[component]["notice"])
    return found, info, notices


def ref(component, package):
    return f"{package}:{component}"


def purl(p, codename):
    version = urllib.parse.quote(p["Version"], safe="")
    return f"pkg:deb/debian/{p['Package']}@{version}?arch={p['Architecture']}&distro={codename}"


def os_codename():
    with open("/etc/os-release", encoding="utf-8") as f:
        fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    return fields.get("VERSION_CODENAME", "").strip('"') or "unknown"


def shown(program):
    """A program's path as Windows writes it: x86\\graylark.exe."""
    return program.replace("/", "\\")


def write_notices(path, version, found, info, notices):
    order = list(COMPONENTS)
    # One section per component and text: the same texts for x86 and x64
    # (packages of the same source) are given once.
    sections = {}
    for program, (components, _) in found.items():
        for component, package in components.items():
            n = notices[component, package]
            key = (order.index(component), "\n\n".join(n["texts"]))
            sections.setdefault(key, (component, []))[1].append((program, package))
    programs = [shown(p) for p in found]
    out = [f"Graylark {version}: third-party notices", "",
           *textwrap.wrap(", ".join(programs[:-1]) + f" and {programs[-1]} are linked statically."
                          " Besides the program's own code (MIT, see LICENSE.txt), each holds code of"
                          " the components below, as the linker's map of that program and the records"
                          " of its build show.", 78),
           "For each component: the Debian package that built it, at its exact version,",
           "the part of that package that is in the program, and the texts of the",
           "package's copyright file that cover that part, as the file gives them (with",
           "the texts of the licences that it names).", ""]
    for (_, _), (component, uses) in sorted(sections.items()):
        for i, (program, package) in enumerate(uses):
            name = COMPONENTS[component]["name"] if i == 0 else ""
            out.append(f"  {name:<20} {shown(program)}: {package} {info[package]['Version']}")
    given = {}
    for (_, texts), (component, uses) in sorted(sections.items()):
        c, n = COMPONENTS[component], notices[component, uses[0][1]]
        out += ["", "=" * 78, c["name"], "=" * 78]
        for program, package in uses:
            out.append(f"In {shown(program)}: Debian package {package}, version {info[package]['Version']}")
        out += [f"Part: {c['part']}", f"Licence (SPDX): {n['spdx']}",
                f"From /usr/share/doc/{uses[0][1]}/copyright: {n['selected']}.", ""]
        if texts in given:
            out.append(f"The texts are those of {given[texts]}, above.")
        else:
            given[texts] = c["name"]
            out.append(texts)
    with open(path, "w", encoding="utf-8", newline="\r\n") as f:
        f.write("\n".join(out).rstrip("\n") + "\n")


def sha512(path):
    h = hashlib.sha512()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def write_sbom(path, args, found, info, notices):
    timestamp = datetime.datetime.fromtimestamp(int(args.time), datetime.timezone.utc)
    maker = {"name": args.creator_name, "contact": [{"name": args.creator_name, "email": args.creator_email}]}
    mit = [{"license": {"id": "MIT", "acknowledgement": "concluded"}}]
    codename = os_codename()
    components, dependencies = {}, {}
    for exe, (used, refers) in found.items():
        arch, file_name = exe.split("/", 1)
        if file_name not in PRODUCTS:
            raise SystemExit(f"{exe}: not a program that the archive ships")
        name, description = (text.format(arch=arch) for text in PRODUCTS[file_name])
        digest = [{"alg": "SHA-512", "content": sha512(os.path.join(args.stage, exe))}]
        components[exe] = {
            "type": "application", "bom-ref": exe, "name": name, "version": args.version,
            "description": description,
            "manufacturer": maker, "supplier": maker, "licenses": mit, "hashes": digest,
            "externalReferences": [{"type": "distribution", "url": exe, "hashes": digest}],
            "properties": [{"name": "bsi:component:archive", "value": "no archive"},
                           {"name": "bsi:component:executable", "value": "executable"},
                           {"name": "bsi:component:filename", "value": file_name},
                           {"name": "bsi:component:structured", "value": "unstructured"}]}
        refs = {"project": exe, **{c: ref(c, p) for c, p in used.items()}}
        dependencies.setdefault(exe, set())
        for component, package in used.items():
            p, c = info[package], COMPONENTS[component]
            if not p["Homepage"]:
                raise SystemExit(f"{package}: no Homepage, so no URL of its creator")
            r = refs[component]
            dependencies.setdefault(r, set())
            components[r] = {
                "type": "library", "bom-ref": r, "name": c["name"], "version": p["Version"],
                "description": c["part"], "purl": purl(p, codename),
                "manufacturer": {"name": c.get("creator") or notices[component, package]["upstream"],
                                 "url": [p["Homepage"]]},
                "supplier": {**SUPPLIER, "contact": [contact(p["Maintainer"])]},
                "licenses": [{"expression": notices[component, package]["spdx"], "acknowledgement": "concluded"}]}
        for a, b in refers:
            dependencies[refs[a]].add(refs[b])
    dependencies["graylark"] = set(found)
    bom = {
        "$schema": "http://cyclonedx.org/schema/bom-1.6.schema.json",
        "bomFormat": "CycloneDX", "specVersion": "1.6", "version": 1,
        "metadata": {
            "timestamp": timestamp.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "manufacturer": maker,
            "component": {"type": "application", "bom-ref": "graylark", "name": "graylark",
                          "version": args.version, "manufacturer": maker, "supplier": maker,
                          "licenses": mit,
                          "description": f"The release archive graylark-{args.version}.zip"}},
        "components": [components[r] for r in sorted(components)],
        "dependencies": [{"ref": r, "dependsOn": sorted(d)} for r, d in sorted(dependencies.items())],
        "compositions": [{"aggregate": "complete", "dependencies": sorted(dependencies)}],
    }
    # A serial number that the content decides: the same archive, the same number.
    content = json.dumps(bom, sort_keys=True).encode()
    bom["serialNumber"] = uuid.uuid5(uuid.NAMESPACE_URL, "graylark-sbom:" + hashlib.sha256(content).hexdigest()).urn
    with open(path, "w", encoding="utf-8") as f:
        json.dump(bom, f, indent=2, sort_keys=True)
        f.write("\n")


def contact(maintainer):
    m = re.fullmatch(r"(.*?)\s*<([^>]+)>", maintainer)
    return {"name": m[1], "email": m[2]} if m else {"name": maintainer}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("command", choices=["attribute", "release"])
    parser.add_argument("--root", required=True, help="the project's sources")
    parser.add_argument("--link", action="append", required=True, metavar="PROGRAM=BUILD")
    parser.add_argument("--map", help="the map, relative to BUILD (default: the program's name, .map)")
    for option in ("--stage", "--version", "--time", "--creator-name", "--creator-email"):
        parser.add_argument(option)
    args = parser.parse_args()
    found, info, notices = gather(args)
    if args.command == "attribute":
        for program, (components, _) in found.items():
            for component in COMPONENTS:
                if component in components:
                    p = components[component]
                    print("\t".join([program, component, COMPONENTS[component]["name"], p, info[p]["Version"],
                                     notices[component, p]["spdx"]]))
        return
    missing = [o for o in ("stage", "version", "time", "creator_name", "creator_email") if not getattr(args, o)]
    if missing:
        parser.error("release needs --" + ", --".join(m.replace("_", "-") for m in missing))
    write_notices(os.path.join(args.stage, "THIRD-PARTY-NOTICES.txt"), args.version, found, info, notices)
    write_sbom(os.path.join(args.stage, f"graylark-{args.version}.cdx.json"), args, found, info, notices)


if __name__ == "__main__":
    main()
