# files of metadata/containers
