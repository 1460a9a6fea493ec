# files of metadata/tags/id3v1
