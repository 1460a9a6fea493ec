# files of metadata/tags/id3v2
