# Prints, as JSON, what the mutagen tagger (Debian python3-mutagen) reads from
# the end of a file: the APEv2 tag ({key: [values]} for text items, {key:
# base64} for binary ones) and the ID3v1 tag in the last 128 bytes ({frame
# key: [texts]}), each null when absent. Run with /usr/bin/python3; used only
# as an independent test oracle.
import base64
import json
import sys

import mutagen.apev2
import mutagen.id3


def read_ape(path):
    try:
        tag = mutagen.apev2.APEv2(path)
    except mutagen.apev2.APENoHeaderError:
        return None
    items = {}
    for key, value in tag.items():
        if value.kind == mutagen.apev2.BINARY:
            items[key] = base64.b64encode(bytes(value)).decode('ascii')
        else:
            items[key] = list(value)
    return items


def read_id3v1(path):
    with open(path, 'rb') as f:
        data = f.read()
    frames = mutagen.id3.ParseID3v1(data[-128:]) if len(data) >= 128 else None
    if frames is None:
        return None
    return {key: [str(t) for t in frame.text] for key, frame in frames.items()}


path = sys.argv[1]
json.dump({'ape': read_ape(path), 'id3v1': read_id3v1(path)}, sys.stdout)
