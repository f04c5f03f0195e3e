#!/usr/bin/env python3
"""Writes the review-event fixtures under tests/fixtures/srs/review_events.

An independent writer of the batch and archive formats: ids are SHA-256 over compact JSON
(json.dumps with no spaces, UTF-8 kept), so the tests check that the program computes the same
ids byte for byte. Run from anywhere; the output is deterministic.
"""

import gzip
import hashlib
import json
import pathlib

OUT = pathlib.Path(__file__).resolve().parents[2] / "tests" / "fixtures" / "srs" / "review_events"


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def digest(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


EXAMPLE_EVENT = {
    "id": "lx2k9a1b",
    "path": "notes/Biology.md",
    "at": "2025-03-04T08:15:30.250Z",
    "due": "2025-03-08T08:15:30.250Z",
    "offset": 0,
    "model": "1.3",
    "state": [3.0, 0.0, 4.0],
}


def batch_v2():
    created_at = "2025-03-04T08:05:09.007123Z"
    date = "2025-03-04"
    payload = {"createdAt": created_at, "dailyFolderDate": date, "events": [EXAMPLE_EVENT]}
    batch_id = digest(compact(payload))
    document = {
        "schema": "mnemark.review-events",
        "version": 2,
        "batchId": batch_id,
        "createdAt": created_at,
        "dailyFolderDate": date,
        "events": [EXAMPLE_EVENT],
    }
    return batch_id, compact(document).encode("utf-8")


def batch_v1():
    # Older writers: a local time with an offset, events in the generic and the legacy form, a
    # non-ASCII path and a pretty-printed file. The id covers the values as they stand.
    created_at = "2024-11-05T10:20:30.5+01:00"
    date = "2024-11-05"
    events = [
        {
            "rating": "good",
            "previous": {"due": "2024-11-03T09:00:00.000Z", "model": "1.3", "state": [3, 0, 2]},
            "next": {"due": "2024-11-09T09:20:30.500Z", "model": "1.3", "state": [3, 0, 4]},
            "reviewedAt": "2024-11-05T09:20:30.500Z",
            "cardId": "k3p9",
            "filePath": "Zoologie/Käfer.md",
        },
        {
            "rating": 4,
            "reviewedAt": "2024-11-05T09:21:00Z",
            "nextInterval": 6,
            "nextEaseFactor": 2.6,
            "cardId": "k3pa",
            "filePath": "Zoologie\\Käfer.md",
        },
    ]
    payload = {"createdAt": created_at, "dailyFolderDate": date, "events": events}
    batch_id = digest(compact(payload))
    document = {
        "schema": "mnemark.review-events",
        "version": 1,
        "batchId": batch_id,
        "createdAt": created_at,
        "dailyFolderDate": date,
        "events": events,
    }
    return batch_id, (json.dumps(document, indent=2, ensure_ascii=False) + "\n").encode("utf-8")


def archive_v2():
    month = "2025-03"
    header = {"schema": "mnemark.review-events.archive", "version": 2, "uploadMonth": month}
    lines = compact(EXAMPLE_EVENT) + "\n"
    archive_id = digest(compact(header) + "\n" + lines)
    written = {"schema": "mnemark.review-events.archive", "version": 2, "archiveId": archive_id,
               "uploadMonth": month}
    text = compact(written) + "\n" + lines
    return archive_id, gzip.compress(text.encode("utf-8"), compresslevel=6, mtime=0)


def archive_v1():
    # Version 1 digests its event lines exactly as they stand: spaced JSON, CR LF line ends and
    # a blank line that does not count.
    month = "2024-12"
    events = [
        {"id": "a1", "path": "deck/one.md", "at": "2024-12-01T07:00:00.000Z",
         "due": "2024-12-04T07:00:00.000Z", "offset": None, "model": "1.3", "state": [3, 0, 3]},
        {"id": "a2", "path": "deck/two.md", "at": "2024-12-02T07:00:00.000Z",
         "due": "2024-12-03T07:00:00.000Z", "offset": -1, "model": "6.0",
         "state": [1, 0.5, 2.25, 7.0]},
    ]
    lines = [json.dumps(event, ensure_ascii=False) for event in events]
    header = {"schema": "mnemark.review-events.archive", "version": 1, "uploadMonth": month}
    archive_id = digest(compact(header) + "\n" + "".join(line + "\n" for line in lines))
    written = {"schema": "mnemark.review-events.archive", "version": 1, "archiveId": archive_id,
               "uploadMonth": month}
    text = compact(written) + "\r\n" + lines[0] + "\r\n\r\n" + lines[1] + "\r\n"
    return archive_id, gzip.compress(text.encode("utf-8"), compresslevel=6, mtime=0)


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    ids = {}
    for name, (content_id, data) in {
        "batch_v2.json": batch_v2(),
        "batch_v1.json": batch_v1(),
        "archive_v2.jsonl.gz": archive_v2(),
        "archive_v1.jsonl.gz": archive_v1(),
    }.items():
        (OUT / name).write_bytes(data)
        ids[name] = content_id
    (OUT / "ids.json").write_text(json.dumps(ids, indent=2) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
