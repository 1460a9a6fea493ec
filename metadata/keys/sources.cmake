# files of metadata/keys
