# Prints, as JSON, what the mutagen tagger (Debian python3-mutagen) reads from
# a FLAC or Ogg file: the file type mutagen opens it as, the Vorbis comment's
# vendor string and fields (names as stored, in order), and the pictures
# (FLAC PICTURE blocks, or METADATA_BLOCK_PICTURE fields in Ogg), images in
# base64. For FLAC also the metadata blocks as [type, length] pairs.
# Run with /usr/bin/python3; used only as an independent test oracle.
import base64
import json
import sys

import mutagen
import mutagen.flac


def picture_json(p):
    return {'type': int(p.type), 'mime': p.mime, 'desc': p.desc, 'width': p.width, 'height': p.height,
            'depth': p.depth, 'colors': p.colors, 'data': base64.b64encode(p.data).decode('ascii')}


def main(path):
    f = mutagen.File(path)
    if f is None:
        print(json.dumps(None))
        return
    tags = f.tags
    out = {'type': type(f).__name__, 'vendor': None, 'fields': [], 'pictures': []}
    if tags is not None:
        out['vendor'] = tags.vendor
        out['fields'] = [[k, v] for k, v in tags]
    if isinstance(f, mutagen.flac.FLAC):
        out['pictures'] = [picture_json(p) for p in f.pictures]
        out['blocks'] = [[b.code, len(b.write())] for b in f.metadata_blocks]
    else:
        for k, v in out['fields']:
            if k.upper() == 'METADATA_BLOCK_PICTURE':
                out['pictures'].append(picture_json(mutagen.flac.Picture(base64.b64decode(v))))
    print(json.dumps(out))


main(sys.argv[1])
