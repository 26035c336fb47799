#!/usr/bin/python3
"""validate_result.py SCHEMA FILE...: each FILE is one JSON output of the
result format (a record, an array of records or {"a": record, "b": record});
prints what does not hold and exits 1 when any file fails."""
import json
import sys

from jsonschema import Draft202012Validator

schema = json.load(open(sys.argv[1], encoding="utf-8"))
whole = Draft202012Validator(schema)
# The record alone, for messages that name the key at fault rather than the oneOf.
record = Draft202012Validator(dict({k: v for k, v in schema.items() if k != "oneOf"}, **{"$ref": "#/$defs/record"}))
failed = False
for name in sys.argv[2:]:
    doc = json.load(open(name, encoding="utf-8"))
    if whole.is_valid(doc):
        continue
    failed = True
    records = doc if isinstance(doc, list) else list(doc.values()) if set(doc) == {"a", "b"} else [doc]
    for r in records:
        for e in sorted(record.iter_errors(r), key=str)[:5]:
            print("%s: %s: %s" % (name, "/".join(map(str, e.absolute_path)), e.message))
    print("%s: not a valid output of the result format" % name)
sys.exit(1 if failed else 0)
