# Prints, as JSON, what the mutagen tagger (Debian python3-mutagen) reads from
# an MP4 file: every item of its list (texts as texts, number pairs as pairs,
# freeform values and covers in base64 with the cover format) and the audio
# length, or null tags when the file has no item list. Run with /usr/bin/python3;
# used only as an independent test oracle.
import base64
import json
import sys

from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm


def value_json(value):
    if isinstance(value, MP4Cover):
        fmt = {MP4Cover.FORMAT_JPEG: 'jpeg', MP4Cover.FORMAT_PNG: 'png'}.get(value.imageformat, value.imageformat)
        return {'cover': base64.b64encode(bytes(value)).decode('ascii'), 'format': fmt}
    if isinstance(value, MP4FreeForm):
        return {'freeform': bytes(value).decode('utf-8', 'replace'), 'dataformat': value.dataformat}
    if isinstance(value, tuple):
        return list(value)
    if isinstance(value, bool):
        return value
    return value if isinstance(value, (int, str)) else repr(value)


f = MP4(sys.argv[1])
tags = None
if f.tags is not None:
    tags = {key: [value_json(v) for v in values] if isinstance(values, list) else value_json(values)
            for key, values in f.tags.items()}
json.dump({'length': f.info.length, 'tags': tags}, sys.stdout)
