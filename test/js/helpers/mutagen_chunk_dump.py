# Prints, as JSON, the ID3v2 tag that the mutagen tagger (Debian
# python3-mutagen) reads from the ID3 chunk of a WAV or AIFF file, through
# mutagen.wave and mutagen.aiff: {"frames": [...]} or null without a tag.
# Usage: mutagen_chunk_dump.py wav|aiff FILE. Run with /usr/bin/python3; used
# only as an independent test oracle.
import base64
import json
import sys

import mutagen.aiff
import mutagen.wave


def frame_json(frame):
    out = {'id': frame.FrameID, 'key': frame.HashKey}
    for name in ('desc', 'mime', 'lang'):
        if hasattr(frame, name):
            out[name] = str(getattr(frame, name))
    if hasattr(frame, 'type'):
        out['type'] = int(frame.type)
    if hasattr(frame, 'text'):
        out['text'] = [str(v) for v in frame.text]
    if hasattr(frame, 'data'):
        out['data'] = base64.b64encode(frame.data).decode('ascii')
    return out


kind, path = sys.argv[1], sys.argv[2]
audio = (mutagen.wave.WAVE if kind == 'wav' else mutagen.aiff.AIFF)(path)
tags = audio.tags
json.dump(None if tags is None else {'frames': [frame_json(f) for f in tags.values()]}, sys.stdout)
