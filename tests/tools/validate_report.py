#!/usr/bin/env python3
"""Checks a scan report against its JSON Schema: every line strict UTF-8 and one JSON object that the
schema accepts, each line ended by a line feed, and exactly one summary, the last line. With --fleet, a
fleet's merged report instead: every record but the last names its image (pexa.image), each image's
records end with its own summary (or with none, for a scan that never finished), and the last line is
the one fleet summary (pexa.fleet), which lists every image once. Prints what is wrong, a line each, and
exits 1 when anything is; 0 when the report is whole and valid."""

import json
import sys

import jsonschema


def reject_constant(name):
    raise ValueError(f"{name} is not JSON")


def fleet_problems(records):
    """What is wrong with the order of a merged report's records (each a dict, or None when unreadable)."""
    problems = []
    if not records or records[-1] is None or "fleet" not in records[-1].get("pexa", {}):
        return ["the last line is not the fleet summary"]
    images_in_order = []
    ended = set()
    for number, record in enumerate(records[:-1], start=1):
        if record is None:
            continue
        pexa = record.get("pexa", {})
        if "fleet" in pexa:
            problems.append(f"line {number}: a fleet summary before the last line")
            continue
        image = pexa.get("image")
        if image is None:
            problems.append(f"line {number}: the record names no image")
            continue
        if image in ended:
            problems.append(f"line {number}: a record of {image!r} after its summary")
        if not images_in_order or images_in_order[-1] != image:
            if image in images_in_order:
                problems.append(f"line {number}: the records of {image!r} are not together")
            images_in_order.append(image)
        if pexa.get("finding") == "summary":
            ended.add(image)
    listed = [task["image"] for task in records[-1]["pexa"]["fleet"].get("tasks", [])]
    if len(set(listed)) != len(listed):
        problems.append("the fleet summary lists an image twice")
    for image in images_in_order:
        if image not in listed:
            problems.append(f"the fleet summary does not list {image!r}")
    fleet = records[-1]["pexa"]["fleet"]
    counted = {outcome: sum(1 for task in fleet.get("tasks", []) if task["outcome"] == outcome)
               for outcome in ("clean", "threats", "failed")}
    if (fleet.get("images"), fleet.get("clean"), fleet.get("with_threats"), fleet.get("failed")) != (
            len(listed), counted["clean"], counted["threats"], counted["failed"]):
        problems.append("the fleet summary's counts do not match its tasks")
    return problems


def main(schema_path, report_path, fleet=False):
    with open(schema_path, encoding="utf-8") as handle:
        schema = json.load(handle)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    with open(report_path, "rb") as handle:
        data = handle.read()
    problems = []
    if not data.endswith(b"\n"):
        problems.append("the report does not end with a line feed")
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    if not lines:
        problems.append("the report is empty")
    findings = []
    for number, raw in enumerate(lines, start=1):
        try:
            record = json.loads(raw.decode("utf-8"), parse_constant=reject_constant)
        except (UnicodeDecodeError, ValueError) as error:
            problems.append(f"line {number}: {error}")
            findings.append(None)
            continue
        for error in validator.iter_errors(record):
            where = "/".join(str(part) for part in error.absolute_path)
            problems.append(f"line {number}: /{where}: {error.message}")
        findings.append(record if isinstance(record, dict) else None)
    if fleet:
        problems.extend(fleet_problems(findings))
        findings = []
    summaries = [i for i, record in enumerate(findings)
                 if record is not None and record.get("pexa", {}).get("finding") == "summary"]
    if findings and summaries != [len(findings) - 1]:
        problems.append(f"the summary must be the last line and the only one (summaries at lines "
                        f"{[i + 1 for i in summaries]} of {len(findings)})")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    arguments = sys.argv[1:]
    as_fleet = arguments[:1] == ["--fleet"]
    if as_fleet:
        arguments = arguments[1:]
    if len(arguments) != 2:
        print("usage: validate_report.py [--fleet] SCHEMA REPORT", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(arguments[0], arguments[1], as_fleet))
