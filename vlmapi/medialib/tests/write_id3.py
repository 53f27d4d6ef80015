#!/usr/bin/python3
# Writes ID3 tags into an audio file with python3-mutagen, as the media-library tests describe
# them in one JSON argument:
#   {"path": file, "v2": 3 or 4 (or 0: no ID3v2 tag), "v1": 0 (none) or 2 (ID3v1.1 from the frames),
#    "frames": [[id, encoding, ...], ...]}
# Text frames: [id, encoding, text]; COMM/USLT: [id, encoding, description, text];
# APIC: ["APIC", encoding, mime, picture type, description, image file].
import json
import sys

from mutagen.id3 import APIC, COMM, ID3, USLT, Frames, delete


def main():
    request = json.loads(sys.argv[1])
    tags = ID3()
    for frame in request["frames"]:
        fid, enc = frame[0], frame[1]
        if fid == "COMM":
            tags.add(COMM(encoding=enc, lang="eng", desc=frame[2], text=frame[3]))
        elif fid == "USLT":
            tags.add(USLT(encoding=enc, lang="eng", desc=frame[2], text=frame[3]))
        elif fid == "APIC":
            with open(frame[5], "rb") as f:
                data = f.read()
            tags.add(APIC(encoding=enc, mime=frame[2], type=frame[3], desc=frame[4], data=data))
        else:
            tags.add(Frames[fid](encoding=enc, text=frame[2]))
    v2 = request.get("v2", 4)
    v1 = request.get("v1", 0)
    if v2 == 3:
        tags.update_to_v23()
    tags.save(request["path"], v2_version=3 if v2 == 3 else 4, v1=v1, padding=lambda info: request.get("padding", 64))
    if v2 == 0:
        delete(request["path"], delete_v1=False, delete_v2=True)


main()
