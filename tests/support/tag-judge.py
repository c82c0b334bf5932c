# Prints the tags of an MP3 (ID3v2) or MP4 file as mutagen reads them, one line per frame or
# item, sorted: "KEY value". Binary data is shown by its SHA-256. Usage: tag-judge.py FILE
import hashlib
import sys

import mutagen
from mutagen import id3
from mutagen.mp4 import MP4


def sha(data):
    return hashlib.sha256(bytes(data)).hexdigest()


def id3_line(frame):
    fid = frame.FrameID
    if fid == "APIC":
        return "APIC mime=%s type=%d desc=%s data=%s" % (frame.mime, frame.type, frame.desc, sha(frame.data))
    if fid in ("COMM", "USLT"):
        return "%s desc=%s lang=%s text=%r" % (fid, frame.desc, frame.lang, str(frame.text if fid == "USLT" else frame))
    if fid in ("TXXX", "WXXX"):
        return "%s desc=%s %s" % (fid, frame.desc, frame.url if fid == "WXXX" else str(frame))
    if fid == "PRIV":
        return "PRIV owner=%s data=%s" % (frame.owner, frame.data.hex())
    if fid == "UFID":
        return "UFID owner=%s data=%s" % (frame.owner, frame.data.hex())
    if fid == "POPM":
        return "POPM email=%s rating=%d count=%d" % (frame.email, frame.rating, frame.count)
    if fid.startswith("W"):
        return "%s %s" % (fid, frame.url)
    if fid.startswith("T"):
        return "%s %s" % (fid, str(frame))
    return "%s %s" % (fid, sha(frame._writeData()))


path = sys.argv[1]
lines = []
if path.endswith(".mp3"):
    tag = id3.ID3(path, load_v1=False)
    lines.append("VERSION 2.%d" % tag.version[1])
    lines += [id3_line(f) for f in tag.values()]
else:
    for key, values in MP4(path).tags.items():
        for v in values:
            if key == "covr":
                lines.append("covr format=%d data=%s" % (v.imageformat, sha(v)))
            elif isinstance(v, bytes):
                lines.append("%s %s" % (key, v.decode("utf-8", "replace")))
            else:
                lines.append("%s %r" % (key, v))
print("\n".join(sorted(lines)))
