#!/usr/bin/python3
"""Checks a release archive's bill of materials: against the CycloneDX 1.6
JSON schema, for the fields that BSI TR-03183-2 requires of an SBOM and of
each of its components, and against the files beside it.

  check_sbom.py --schemas DIR --unpacked DIR --version V --time SECONDS
                --components FILE SBOM

DIR of --schemas holds bom-1.6.SNAPSHOT.schema.json and the schemas that it
refers to (as the npm package @cyclonedx/cyclonedx-library ships them).
--unpacked is the unpacked archive: the SHA-512 of each program (the exes
and the custom action's DLL) must be that of its file there. --components
is the output of
`third_party.py attribute`: every component that it names must be in the
SBOM, with its package's version. Prints one line per problem; the status
is 1 when there is any.
"""
import argparse
import datetime
import hashlib
import json
import os
import sys

import jsonschema

try:
    import referencing
    import referencing.jsonschema
except ImportError:  # jsonschema before 4.18 (Debian 12)
    referencing = None

PROGRAMS = ("x86/graylark.exe", "x64/graylark.exe", "x86/graylark_msi.dll")
# bsi:component:filename is the program's own file name.
FILE_PROPERTIES = {"bsi:component:executable": "executable",
                   "bsi:component:archive": "no archive", "bsi:component:structured": "unstructured"}


def schema_problems(bom, folder):
    store = {}
    for name in os.listdir(folder):
        if name.endswith(".schema.json"):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                schema = json.load(f)
            # Known by its own $id and by the file name that bom-1.6 refers to.
            store[schema["$id"]] = schema
            store["http://cyclonedx.org/schema/" + name] = schema
    schema = store["http://cyclonedx.org/schema/bom-1.6.schema.json"]
    if referencing:
        # jsonschema 4.18 and later (Debian 13) resolve through a registry;
        # their RefResolver no longer finds a fragment of another schema.
        registry = referencing.Registry().with_resources(
            (uri, referencing.Resource.from_contents(s, default_specification=referencing.jsonschema.DRAFT7))
            for uri, s in store.items())
        references = dict(registry=registry)
    else:
        references = dict(resolver=jsonschema.RefResolver.from_schema(schema, store=store))
    validator = jsonschema.Draft7Validator(schema, format_checker=jsonschema.FormatChecker(), **references)
    return [f"schema: {'/'.join(map(str, e.absolute_path)) or '(top)'}: {e.message}"
            for e in sorted(validator.iter_errors(bom), key=lambda e: list(map(str, e.absolute_path)))]


def creator_problems(where, entity):
    """A creator needs a name and an email address or a URL."""
    if not isinstance(entity, dict) or not entity.get("name"):
        return [f"{where}: no creator's name"]
    if not entity.get("url") and not any(c.get("email") for c in entity.get("contact", [])):
        return [f"{where}: no creator's email address or URL"]
    return []


def concluded(component):
    return [l for l in component.get("licenses", [])
            if l.get("acknowledgement", l.get("license", {}).get("acknowledgement")) == "concluded"]


def field_problems(bom, args):
    problems = []
    meta = bom.get("metadata", {})
    problems += creator_problems("metadata.manufacturer", meta.get("manufacturer"))
    want = datetime.datetime.fromtimestamp(int(args.time), datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    if meta.get("timestamp") != want:
        problems.append(f"metadata.timestamp {meta.get('timestamp')!r}, expected the commit's time {want}")
    components = {c.get("bom-ref"): c for c in bom.get("components", [])}
    for program in PROGRAMS:
        c = components.get(program)
        if c is None:
            problems.append(f"{program}: not a component")
            continue
        if not c.get("name"):
            problems.append(f"{program}: no name")
        if c.get("version") != args.version:
            problems.append(f"{program}: version {c.get('version')!r}, expected {args.version}")
        problems += creator_problems(f"{program}: manufacturer", c.get("manufacturer"))
        properties = {p["name"]: p["value"] for p in c.get("properties", [])}
        for name, value in {**FILE_PROPERTIES, "bsi:component:filename": program.split("/")[-1]}.items():
            if properties.get(name) != value:
                problems.append(f"{program}: {name} is {properties.get(name)!r}, expected {value!r}")
        with open(os.path.join(args.unpacked, program), "rb") as f:
            digest = hashlib.sha512(f.read()).hexdigest()
        distribution = [r for r in c.get("externalReferences", []) if r.get("type") == "distribution"]
        for where, hashes in [("hashes", c.get("hashes", []))] + [
                ("externalReferences[distribution].hashes", r.get("hashes", [])) for r in distribution or [{}]]:
            sha512 = [h.get("content") for h in hashes if h.get("alg") == "SHA-512"]
            if not sha512:
                problems.append(f"{program}: no SHA-512 in {where}")
            elif sha512 != [digest]:
                problems.append(f"{program}: the SHA-512 in {where} does not match the file in the archive")
        if [l.get("license", {}).get("id") for l in concluded(c)] != ["MIT"]:
            problems.append(f"{program}: its distribution licence is not MIT, acknowledged as concluded")
    libraries = [c for c in components.values() if c.get("type") == "library"]
    graph = {d.get("ref"): d.get("dependsOn", []) for d in bom.get("dependencies", [])}
    for c in libraries:
        where = c.get("bom-ref")
        problems += creator_problems(f"{where}: manufacturer", c.get("manufacturer"))
        if not c.get("supplier", {}).get("name"):
            problems.append(f"{where}: no supplier")
        if not c.get("version"):
            problems.append(f"{where}: no version")
        if not [l.get("expression") for l in concluded(c) if l.get("expression")]:
            problems.append(f"{where}: no distribution licence (an SPDX expression, concluded)")
        if not c.get("purl", "").startswith("pkg:deb/debian/"):
            problems.append(f"{where}: no Debian package URL")
    # The link's components, each with its package's version and licence.
    with open(args.components, encoding="utf-8") as f:
        for line in f:
            program, name, _, package, version, spdx = line.rstrip("\n").split("\t")
            match = [c for c in libraries if c.get("bom-ref") == f"{package}:{name}"]
            if not match:
                problems.append(f"{program}: {name} ({package}) is not a component")
            elif match[0].get("version") != version or not concluded(match[0]) or \
                    concluded(match[0])[0].get("expression") != spdx:
                problems.append(f"{program}: {name} is not at {version} under {spdx}")
            elif f"{package}:{name}" not in closure(graph, program):
                problems.append(f"{program}: {name} is not among the dependencies of {program}")
    # Every component in the graph, and the graph declared complete.
    refs = set(components) | {meta.get("component", {}).get("bom-ref")}
    for r in sorted(refs - set(graph)):
        problems.append(f"{r}: not in the dependencies")
    for r, on in sorted(graph.items()):
        for o in on:
            if o not in refs:
                problems.append(f"{r}: depends on {o}, which is no component")
    complete = {r for c in bom.get("compositions", []) if c.get("aggregate") == "complete"
                for r in c.get("dependencies", [])}
    for r in sorted(refs - complete):
        problems.append(f"{r}: no composition says that its dependencies are complete")
    return problems


def closure(graph, start):
    """Every ref that START depends on, directly or not."""
    seen, todo = set(), [start]
    while todo:
        for o in graph.get(todo.pop(), []):
            if o not in seen:
                seen.add(o)
                todo.append(o)
    return seen


def main():
    parser = argparse.ArgumentParser()
    for option in ("--schemas", "--unpacked", "--version", "--time", "--components"):
        parser.add_argument(option, required=True)
    parser.add_argument("sbom")
    args = parser.parse_args()
    with open(args.sbom, encoding="utf-8") as f:
        bom = json.load(f)
    problems = schema_problems(bom, args.schemas) + field_problems(bom, args)
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
