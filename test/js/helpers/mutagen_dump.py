# Prints, as JSON, what the mutagen tagger (Debian python3-mutagen) reads from
# an audio file: the ID3v2 tag at its start exactly as stored (no v2.3 -> v2.4
# translation, no ID3v1 merged in) and the APEv2 tag, each null when absent.
# Run with /usr/bin/python3; used only as an independent test oracle.
import base64
import json
import sys

import mutagen.apev2
import mutagen.id3


def frame_json(frame):
    out = {'id': frame.FrameID, 'key': frame.HashKey}
    for name in ('encoding', 'lang', 'desc', 'mime', 'owner'):
        if hasattr(frame, name):
            value = getattr(frame, name)
            out[name] = int(value) if name == 'encoding' else str(value)
    if hasattr(frame, 'type'):
        out['type'] = int(frame.type)
    if hasattr(frame, 'text'):
        out['text'] = [str(v) for v in frame.text]
    if hasattr(frame, 'data'):
        out['data'] = base64.b64encode(frame.data).decode('ascii')
    return out


def read_id3(path):
    try:
        tag = mutagen.id3.ID3(path, translate=False, load_v1=False)
    except mutagen.id3.ID3NoHeaderError:
        return None
    return {
        'version': list(tag.version),
        'size': tag.size,
        'frames': [frame_json(f) for f in tag.values()],
    }


def read_ape(path):
    try:
        tag = mutagen.apev2.APEv2(path)
    except mutagen.apev2.APENoHeaderError:
        return None
    items = {}
    for key, value in tag.items():
        if value.kind == mutagen.apev2.BINARY:
            items[key] = {'kind': 'binary', 'data': base64.b64encode(bytes(value)).decode('ascii')}
        else:
            items[key] = {'kind': 'text', 'text': list(value)}
    return items


path = sys.argv[1]
json.dump({'id3': read_id3(path), 'ape': read_ape(path)}, sys.stdout)
