#!/usr/bin/env python3
"""Checks a scan report against its JSON Schema: every line strict UTF-8 and one JSON object that the
schema accepts, each line ended by a line feed, and exactly one summary, the last line. Prints what is
wrong, a line each, and exits 1 when anything is; 0 when the report is whole and valid."""

import json
import sys

import jsonschema


def reject_constant(name):
    raise ValueError(f"{name} is not JSON")


def main(schema_path, report_path):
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
        findings.append(record.get("pexa", {}).get("finding") if isinstance(record, dict) else None)
    summaries = [i for i, finding in enumerate(findings) if finding == "summary"]
    if summaries != [len(findings) - 1]:
        problems.append(f"the summary must be the last line and the only one (summaries at lines "
                        f"{[i + 1 for i in summaries]} of {len(findings)})")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print("usage: validate_report.py SCHEMA REPORT", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
